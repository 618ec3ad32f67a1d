// What the UI layers work out before a newer-style dialog runs: its arguments from the
// reference and the declaration, its output bindings, and the product context the
// dialog is handed, which lets it read exactly its arguments and write exactly its
// declared outputs.
#pragma once

#include "InstallModelImpl/IDialogDeclaration2.h"
#include "InstallModelImpl/IDialogRef2.h"
#include "velmora/sequencing/IProductContext.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class DialogStringResolver;
class IArgProvider;
class IPropertyBank;
class IPropertyResolver;

/// Argument name -> raw value text, which may hold "[" property ids "]"; names compare
/// exactly.
typedef std::map<std::wstring, std::wstring> DialogArgumentMap;
/// Output id -> id of the property that receives the output; output ids compare exactly.
typedef std::map<std::wstring, std::wstring> DialogOutputMap;

/// The arguments of one run of a newer-style dialog:
/// 1. the reference's arguments in order (a later one of the same name replaces an
///    earlier one);
/// 2. the default of each declared parameter that got no value; a parameter without
///    either logs "No value or default for argument: <name>" and gets no entry (a value
///    of "" is a value);
/// 3. "Extra arg found: <name>" for each name, in ascending order, that no parameter has
///    exactly; such arguments stay, except one whose name folds like "SetupUILanguage"
///    or its qualified id without being it, which is dropped: the dialog's argument
///    provider folds names, so it would take the place of the UI language below;
/// 4. "SetupUILanguage" and "setup.core.prime-4.0-core$SetupUILanguage", both set to
///    "[setup.core.prime-4.0-core$SetupUILanguage]", whatever the reference gave.
/// The reference and the declaration must not be null (assertions).
boost::shared_ptr<DialogArgumentMap> ResolveDialogArguments(
    const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
    const boost::shared_ptr<InstallModel::IDialogDeclaration2>& declaration);

/// The output bindings of one run of a newer-style dialog: the reference's bindings in
/// order, then each declared output the reference did not bind (an output without a
/// property binds to the property of its own id). "Extra output id found: <id>" is
/// logged for each id, in ascending order, that the declaration does not declare; such
/// bindings stay. A declaration without an output list logs "Dialog declaration must
/// have an output tag: <identifier>", and the reference's bindings alone apply. The
/// reference and the declaration must not be null (assertions).
boost::shared_ptr<DialogOutputMap> CollectDialogOutputs(
    const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
    const boost::shared_ptr<InstallModel::IDialogDeclaration2>& declaration);

namespace UILayerUtils
{
/// The product context a newer-style dialog is handed. It wraps the product context of
/// the sequence that shows the dialog:
/// - GetArgument reads the dialog's argument provider and expands the "[" ids "]" of the
///   raw value at product scope from the reading bank: the output bank first, then the
///   extra provider, then the wrapped context's properties;
/// - SetOutput writes only the declared outputs (ids compared with A-Z folded), each into
///   the output bank under the product-scope id of the property it is bound to, never
///   to a "$" id;
/// - ResolveString uses this context's own dialog string resolver over the reading bank;
/// - its IPropertyProvider part refuses every read: a dialog reads its arguments only.
/// Every other operation is the wrapped context's. Used on one thread at a time.
class DialogProductContext final : public IProductContext
{
  public:
    /// The argument provider, wrapped context, property resolver and output bank must not
    /// be null (assertions); a null extra provider is left out of the reading bank. The
    /// wrapped context's properties must give "$product.uitext.dir",
    /// "$framework.uitext.dir" and "$dialog.uitext.dir" for the string resolver.
    DialogProductContext(const std::wstring& dialogName, const boost::shared_ptr<IArgProvider>& argProvider,
                         const boost::shared_ptr<IProductContext>& wrappedContext,
                         const boost::shared_ptr<IPropertyResolver>& propertyResolver,
                         const boost::shared_ptr<IPropertyBank>& outputBank,
                         const boost::shared_ptr<IPropertyProvider>& extraProvider,
                         const DialogOutputMap& outputs);
    ~DialogProductContext() override;

    void Log(int level, const std::wstring& text) override;
    /// An argument the provider does not have logs "Attempting to read invalid argument:
    /// <name>" and reads "".
    boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) override;
    /// An undeclared id logs "Dialog set undeclared output id: <id>"; an output bound to a
    /// "$" id logs "Dialog set output to an engine property: <property id>"; neither
    /// writes anything.
    void SetOutput(const std::wstring& id, const std::wstring& value) override;
    void Reserved(const boost::shared_ptr<void>& argument) override;
    bool IsCanceled() override;

    boost::shared_ptr<std::vector<std::wstring>> GetInstalledProducts() override;
    boost::shared_ptr<IFeatureInfo> GetFeatureTree() override;
    InstalledState GetDUInstalledState(const std::wstring& duId) override;
    InstallingState GetDUInstallingState(const std::wstring& duId) override;
    boost::shared_ptr<DiskCostList> GetDiskCost() override;
    /// Through this context's own dialog string resolver; the second text is not used.
    std::wstring ResolveString(const std::wstring& text, const std::wstring& unused) override;

    void HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags) override;

    /// Refused: logs "Dialog attempting to read the property <id>", answers null.
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// Refused: logs "Dialog attempting to get propertyids", answers a new empty list.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    /// Refused: logs "Dialog attempting to get the value of the property <id>", answers "".
    std::wstring getValue(const std::wstring& id) override;

  private:
    boost::shared_ptr<IArgProvider> m_argProvider;
    boost::shared_ptr<IProductContext> m_wrappedContext;
    boost::shared_ptr<IPropertyBank> m_outputBank;
    boost::shared_ptr<IPropertyBank> m_readingBank;
    boost::shared_ptr<IPropertyResolver> m_propertyResolver;
    boost::shared_ptr<DialogStringResolver> m_stringResolver;
    /// Output id folded with ToLowerAscii -> bound property id.
    DialogOutputMap m_outputs;
};
} // namespace UILayerUtils
