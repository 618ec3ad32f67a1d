// The context of one older-style dialog run, and the factory that builds it from the
// dialog's declaration in the install model or in a standalone dialog file.
#pragma once

#include "InstallModelImpl/IDialogDeclaration.h"
#include "ui/IUIContext.h"
#include "velmora/sequencing/DialogDeclarationLookup.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class DialogPropertyBankView;
class IProductContext;
class IPropertyResolver;

/// The engine's IUIContext: reads and writes go through the dialog's view over the
/// product context of the sequence that shows the dialog, texts through that context,
/// attributes through the run's attribute provider. Every member is fixed at
/// construction; only the banks it points to change. The extra object is held for the
/// context's lifetime and used by none of its operations.
class UIContext final : public IUIContext
{
  public:
    /// The product context, view, validator bank and argument bank must not be null
    /// (assertions); the attribute provider and the extra object may be.
    UIContext(const boost::shared_ptr<IProductContext>& productContext,
              const boost::shared_ptr<DialogPropertyBankView>& view,
              const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
              const std::vector<std::wstring>& optionalWriteIds, const boost::shared_ptr<void>& extra,
              const boost::shared_ptr<ValidatorBank>& validatorBank,
              const boost::shared_ptr<IPropertyBank>& argumentBank);
    ~UIContext() override = default;

    /// The product context's ResolveString (its second text empty).
    std::wstring ResolveString(const std::wstring& text) override;
    /// The product context's feature tree.
    boost::shared_ptr<IFeatureInfo> GetContextObject() override;
    boost::shared_ptr<IPropertyBank> GetPropertyBank() override;
    /// An id the argument bank holds logs "Attempt to set throwaway property in UI
    /// context (it's immutable).  Id: <id>" at Error level and changes nothing.
    void SetPropertyValue(const std::wstring& id, const std::wstring& value) override;
    /// Null without an attribute provider.
    boost::shared_ptr<IPropertyAttributes> GetPropertyAttributes(const std::wstring& id) override;
    boost::shared_ptr<IPropertyAttributeProvider> GetPropertyAttributeProvider() override;
    std::vector<std::wstring> GetEmptyList() override;
    boost::shared_ptr<ValidatorBank> GetValidatorBank() override;
    /// The product context's disk cost (kilobytes per folder) in bytes, summed per key:
    /// the mount point holding the folder, with a trailing separator ("/", "/home/");
    /// the folder text itself when it is not an absolute path or its mount point cannot
    /// be told.
    std::map<std::wstring, std::int64_t> GetDiskCostByDrive() override;
    /// A copy.
    std::vector<std::wstring> GetOptionalWriteIds() override;

  private:
    boost::shared_ptr<IProductContext> m_productContext;
    boost::shared_ptr<DialogPropertyBankView> m_view;
    boost::shared_ptr<IPropertyAttributeProvider> m_attributeProvider;
    std::vector<std::wstring> m_optionalWriteIds;
    boost::shared_ptr<void> m_extra;
    boost::shared_ptr<ValidatorBank> m_validatorBank;
    boost::shared_ptr<IPropertyBank> m_argumentBank;
};

/// What CreateUIContext gives: the context and the declaration's write and layout lists
/// (shared, not copied). All three are null when no context could be built.
struct UIContextResult
{
    boost::shared_ptr<IUIContext> uiContext;
    InstallModel::WritePropertyMapPtr writeList;
    InstallModel::LayoutDataMapPtr layoutList;
};

/// Builds the context of one run of the dialog `dialogName`:
/// 1. the engine properties "$dialog.uitext.dir", "$dialog.file.dir",
///    "$framework.uitext.dir", "$product.uitext.dir" and "$product.shortname" must all
///    have values (ReportMissingProperty, in that order; the first empty one ends the
///    build);
/// 2. the declaration from the dialog table or else the dialog folder
///    ("$dialog.file.dir"), as FindDialogDeclaration finds it; none ends the build;
/// 3. the view over the product context (no read restriction when the declaration asks
///    for every property), one Validator per validator entry in order, the write list's
///    optional ids in ascending order (each logged "Optional write property: <id>"), and
///    last a RequiredPropertyValidator over the other write ids with the message
///    "#Validation.MissingFields#" resolved through the new context.
/// A null product context or argument bank fails an assertion.
UIContextResult CreateUIContext(const boost::shared_ptr<IProductContext>& productContext,
                                const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
                                const boost::shared_ptr<void>& extra, const std::wstring& dialogName,
                                const boost::shared_ptr<DialogDeclarationMap>& dialogTable,
                                const boost::shared_ptr<IPropertyResolver>& propertyResolver,
                                const boost::shared_ptr<IPropertyBank>& argumentBank);

/// True, after the Error line "Property: [<id>] needs to be set...", when the value is
/// empty; false otherwise.
bool ReportMissingProperty(const std::wstring& id, const std::wstring& value);
