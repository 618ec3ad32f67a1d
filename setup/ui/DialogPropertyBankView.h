// What an older-style dialog sees of the run's properties: a bank limited to the ids its
// declaration reads and writes, whose writes become outputs of the product context.
#pragma once

#include "InstallModelImpl/IDialogDeclaration.h"
#include "properties/IPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IProductContext;
class IPropertyResolver;

/// A property bank over the product context of the product sequence that shows a dialog.
/// Reads go to the context's property part, writes to its SetOutput; both only for the
/// ids the dialog's declaration lists:
/// - readable: every non-empty id when there is no read list; otherwise an id beginning
///   with "$", or an id whose name (the part after "$" of a scoped id) is a key of the
///   read list or the write list;
/// - writable: an id not beginning with "$" whose name is a key of the write list.
/// Keys are folded with ToLowerAscii, so ids match without regard to the case of A-Z.
///
/// Every read or write that passes its test goes to the id the resolver declares for the
/// id as given, at product scope; an id the resolver cannot place is used as given after
/// an Error line. Reads outside the lists are silent; refused writes are logged and
/// dropped, the caller is not told.
///
/// Owns copies of both lists, shares the context and the resolver. Never changes after
/// creation. Not synchronised: used by the UI thread while the engine thread waits.
class DialogPropertyBankView final : public IPropertyBank
{
  public:
    /// Property id (folded) -> the declaration's value text (may be null).
    typedef InstallModel::ReadPropertyMap ReadList;
    /// Property id (folded) -> the declaration's write entry.
    typedef InstallModel::WritePropertyMap WriteList;

    ~DialogPropertyBankView() override = default;

    /// Readable: the context's property of the resolved id. Otherwise null, unlogged.
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// Without a read list, the context's own list unchanged. With one, the keys of both
    /// lists for which getProperty finds a property: lower case, once each, ascending.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    /// Readable: the context's value of the resolved id. Otherwise "", unlogged.
    std::wstring getValue(const std::wstring& id) override;
    /// Writable: renames the caller's property to the resolved id, then hands its id and
    /// value to the context's SetOutput. Otherwise refused (see setValue). A null
    /// property fails an assertion.
    void setProperty(const boost::shared_ptr<Property>& property) override;
    /// Writable: the context's SetOutput with the resolved id. Otherwise the Error lines
    /// "DialogPropertyBankView: disallowing write to property.  Id: <id>" and either
    /// "Available write property ids: <keys joined by ", ">" or "There are no write
    /// properties in this view.", and nothing is written.
    void setValue(const std::wstring& id, const std::wstring& value) override;

  private:
    DialogPropertyBankView(const boost::shared_ptr<IProductContext>& target,
                           const boost::shared_ptr<IPropertyResolver>& resolver,
                           const boost::shared_ptr<ReadList>& readList,
                           const boost::shared_ptr<WriteList>& writeList);

    friend boost::shared_ptr<DialogPropertyBankView> CreateDialogPropertyBankView(
        const boost::shared_ptr<IProductContext>& target, const InstallModel::ReadPropertyMapPtr& readList,
        const InstallModel::WritePropertyMapPtr& writeList,
        const boost::shared_ptr<IPropertyResolver>& resolver);

    bool IsReadable(const std::wstring& id) const;
    bool IsWritable(const std::wstring& id) const;
    std::wstring Resolve(const std::wstring& id) const;
    void RefuseWrite(const std::wstring& id) const;

    boost::shared_ptr<IProductContext> m_target;
    boost::shared_ptr<IPropertyResolver> m_resolver;
    /// Null: every property may be read.
    boost::shared_ptr<ReadList> m_readList;
    boost::shared_ptr<WriteList> m_writeList;
};

/// A view over the target limited by the declaration's lists. Both lists are copied with
/// their keys folded by ToLowerAscii; of two keys that fold alike, the later one in the
/// source map's order wins. A null read list gives a view that reads every property. A
/// null target, write list or resolver fails an assertion.
boost::shared_ptr<DialogPropertyBankView> CreateDialogPropertyBankView(
    const boost::shared_ptr<IProductContext>& target, const InstallModel::ReadPropertyMapPtr& readList,
    const InstallModel::WritePropertyMapPtr& writeList, const boost::shared_ptr<IPropertyResolver>& resolver);
