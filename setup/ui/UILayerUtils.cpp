/*
 * Prepares and then guards the exchange of values between a newer-style dialog and the run.
 * ResolveDialogArguments and CollectDialogOutputs merge what the reference gives with what the
 * declaration states, logging mismatches but mostly carrying on. DialogProductContext takes the
 * output map and an argument provider: it expands arguments when they are read and sends outputs
 * to the output bank. That bank is also the first one read during expansion, so a value the dialog
 * has set affects later arguments and texts. Direct property reads are refused, and the remaining
 * calls pass to the wrapped context.
 */
#include "ui/UILayerUtils.h"

#include "platform/InstallLog.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/DialogStringResolver.h"
#include "properties/IArgProvider.h"
#include "properties/IPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/PropertyUtil.h"
#include "properties/RawArgFormatter.h"
#include "properties/StringFormatter.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"
#include "ui/detail/DeclaredArguments.h"

#include <set>

namespace
{
const wchar_t* const UILanguageName = L"SetupUILanguage";
// The language a dialog's texts are read in until "SetupUILanguage" has a value.
const wchar_t* const FallbackLanguage = L"en";

/// True for a name that an argument provider, which folds names with TowLower, would
/// take for one of the fixed UI-language arguments, though it is not that name.
bool PassesForUILanguage(const std::wstring& name)
{
    // Both sides are folded because the fixed names contain capitals. "setupuilanguage" gives
    // true, while "SetupUILanguage" itself gives false, since the exact name is simply overwritten
    // later.
    const std::wstring folded = TowLower(name);
    for (const std::wstring& fixed : {std::wstring(UILanguageName), GetSetupUILanguageId()})
        if (name != fixed && folded == TowLower(fixed))
            return true;
    return false;
}

// The reference's and the declaration's outputs both come through here, so they share one default.
// The output's id must not be null. An output "Dir" with no property or an empty one binds to
// "Dir".
std::wstring BoundProperty(const boost::shared_ptr<InstallModel::IOutputData>& output)
{
    // An empty binding names no property: the output's own id is bound, as without one.
    const InstallModel::WStringPtr property = output->GetProperty();
    return property && !property->empty() ? *property : *output->GetId();
}
} // namespace

boost::shared_ptr<DialogArgumentMap> ResolveDialogArguments(
    const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
    const boost::shared_ptr<InstallModel::IDialogDeclaration2>& declaration)
{
    VELMORA_ASSERT(dialogRef);
    VELMORA_ASSERT(declaration);
    const InstallModel::ElementListPtr<InstallModel::IParamData> params = declaration->GetParams();
    // The merge already includes the parameters' defaults, so the loop below sees declared names
    // as well as those from the reference.
    const boost::shared_ptr<DialogArgumentMap> arguments =
        DeclaredArguments::Merge(dialogRef->GetArgs(), params);

    for (auto entry = arguments->begin(); entry != arguments->end();)
    {
        // This test is made apart from the parameter check, so even a declared parameter is logged
        // and dropped when its name passes for the UI language.
        const bool passesForUILanguage = PassesForUILanguage(entry->first);
        if (passesForUILanguage || !DeclaredArguments::IsParameter(entry->first, params))
            InstallLog::Error(L"Extra arg found: " + entry->first);
        // Erasing invalidates the current iterator, so the loop steps on with the one erase
        // returns; that is why the for line has no increment.
        entry = passesForUILanguage ? arguments->erase(entry) : std::next(entry);
    }

    // Every dialog reads the run's UI language, whatever its reference says.
    const std::wstring languageId = GetSetupUILanguageId();
    // What is stored is a bracketed reference, not the language itself. GetArgument expands it
    // when the dialog reads the argument. The assignments replace whatever the reference gave
    // under these two names.
    const std::wstring languageReference = L"[" + languageId + L"]";
    (*arguments)[UILanguageName] = languageReference;
    (*arguments)[languageId] = languageReference;
    return arguments;
}

boost::shared_ptr<DialogOutputMap> CollectDialogOutputs(
    const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
    const boost::shared_ptr<InstallModel::IDialogDeclaration2>& declaration)
{
    VELMORA_ASSERT(dialogRef);
    VELMORA_ASSERT(declaration);
    const boost::shared_ptr<DialogOutputMap> outputs(new DialogOutputMap());
    // Assignment lets a later binding of the same id replace an earlier one within the reference.
    if (const InstallModel::ElementListPtr<InstallModel::IOutputData> bound = dialogRef->GetOutputs())
        for (const boost::shared_ptr<InstallModel::IOutputData>& output : *bound)
            (*outputs)[*output->GetId()] = BoundProperty(output);

    // The declared ids are kept apart because the merged map no longer tells which side an entry
    // came from.
    std::set<std::wstring> declaredIds;
    if (const InstallModel::ElementListPtr<InstallModel::IOutputData> declared = declaration->GetOutputs())
    {
        for (const boost::shared_ptr<InstallModel::IOutputData>& output : *declared)
        {
            declaredIds.insert(*output->GetId());
            // Here emplace leaves an existing entry alone, so the reference's binding wins. If the
            // reference binds "Dir" to "A" and the declaration lists "Dir" bound to "B" and an
            // unbound "Log", the result is "Dir" to "A" and "Log" to "Log".
            outputs->emplace(*output->GetId(), BoundProperty(output));
        }
    }
    else
    {
        const InstallModel::WStringPtr identifier = declaration->GetIdentifier();
        InstallLog::Error(L"Dialog declaration must have an output tag: " +
                          InstallModel::TextOrEmpty(identifier));
    }

    // Without a declared output list the set is empty, so each id the reference bound is also
    // logged as extra.
    for (const auto& entry : *outputs)
        if (!declaredIds.count(entry.first))
            InstallLog::Error(L"Extra output id found: " + entry.first);
    return outputs;
}

namespace UILayerUtils
{
DialogProductContext::DialogProductContext(const std::wstring& dialogName,
                                           const boost::shared_ptr<IArgProvider>& argProvider,
                                           const boost::shared_ptr<IProductContext>& wrappedContext,
                                           const boost::shared_ptr<IPropertyResolver>& propertyResolver,
                                           const boost::shared_ptr<IPropertyBank>& outputBank,
                                           const boost::shared_ptr<IPropertyProvider>& extraProvider,
                                           const DialogOutputMap& outputs)
    : m_argProvider(argProvider), m_wrappedContext(wrappedContext), m_outputBank(outputBank),
      m_propertyResolver(propertyResolver)
{
    VELMORA_ASSERT(m_argProvider);
    VELMORA_ASSERT(m_wrappedContext);
    VELMORA_ASSERT(m_propertyResolver);
    VELMORA_ASSERT(m_outputBank);

    // An empty binding names no property: the output's own id is bound, as without one.
    for (const auto& output : outputs)
        m_outputs[ToLowerAscii(output.first)] = output.second.empty() ? output.first : output.second;

    // What the dialog wrote is read before the run's properties.
    std::vector<boost::shared_ptr<IPropertyProvider>> providers{
        boost::static_pointer_cast<IPropertyProvider>(m_wrappedContext)};
    if (extraProvider)
        providers.push_back(extraProvider);
    // The chain must exist before the string resolver, which is built on it. It takes in the
    // wrapped context rather than this object, whose own property reads are refused.
    m_readingBank = CreateChainedPropertyBank(providers, m_outputBank);

    m_stringResolver.reset(new DialogStringResolver(m_readingBank, m_propertyResolver, FallbackLanguage));
    m_stringResolver->SetDialog(dialogName, m_readingBank);
}

DialogProductContext::~DialogProductContext() = default;

void DialogProductContext::Log(int level, const std::wstring& text)
{
    m_wrappedContext->Log(level, text);
}

boost::shared_ptr<std::wstring> DialogProductContext::GetArgument(const std::wstring& name)
{
    // Null means the provider lacks the argument, which is logged; an empty text is a proper value
    // and passes without a log line.
    boost::shared_ptr<std::wstring> raw = m_argProvider->getArg(name);
    if (!raw)
    {
        InstallLog::Error(L"Attempting to read invalid argument: " + name);
        raw.reset(new std::wstring());
    }
    // Expansion happens at each call, so the same argument can read differently after SetOutput.
    // With a raw value of "[Dir]/bin" and "Dir" holding "/opt" at product scope, the dialog gets
    // "/opt/bin".
    return RawArgFormatter::Format(*raw, m_readingBank, PropertyUtil::ProductScope, m_propertyResolver);
}

void DialogProductContext::SetOutput(const std::wstring& id, const std::wstring& value)
{
    // The id is folded just as the constructor folded the keys. Outputs that differ only in A-Z
    // case share one key there, and the last in map order is kept.
    const auto found = m_outputs.find(ToLowerAscii(id));
    // The constructor replaces an empty binding with the output's id, so an empty one remains only
    // where that id was empty too. Testing it here also means the first character read below
    // exists.
    if (found == m_outputs.end() || found->second.empty())
    {
        InstallLog::Error(L"Dialog set undeclared output id: " + id);
        return;
    }
    // The validators read the output bank first, "$ui.binary.dir" among the rest: a dialog
    // value must never choose an engine property, such as where code is loaded from.
    const std::wstring& propertyId = found->second;
    // The test looks at the bound property, not at the name the dialog used: an output "Dir" bound
    // to "$ui.binary.dir" is refused.
    if (propertyId[0] == L'$')
    {
        InstallLog::Error(L"Dialog set output to an engine property: " + propertyId);
        return;
    }
    // The id is resolved at the same scope GetArgument uses for its expansions, so a value stored
    // here is found under the id a later argument refers to.
    m_outputBank->setValue(m_propertyResolver->ResolveId(propertyId, PropertyUtil::ProductScope), value);
}

void DialogProductContext::Reserved(const boost::shared_ptr<void>& argument)
{
    m_wrappedContext->Reserved(argument);
}

bool DialogProductContext::IsCanceled()
{
    return m_wrappedContext->IsCanceled();
}

boost::shared_ptr<std::vector<std::wstring>> DialogProductContext::GetInstalledProducts()
{
    return m_wrappedContext->GetInstalledProducts();
}

boost::shared_ptr<IFeatureInfo> DialogProductContext::GetFeatureTree()
{
    return m_wrappedContext->GetFeatureTree();
}

InstalledState DialogProductContext::GetDUInstalledState(const std::wstring& duId)
{
    return m_wrappedContext->GetDUInstalledState(duId);
}

InstallingState DialogProductContext::GetDUInstallingState(const std::wstring& duId)
{
    return m_wrappedContext->GetDUInstallingState(duId);
}

boost::shared_ptr<IProductContext::DiskCostList> DialogProductContext::GetDiskCost()
{
    return m_wrappedContext->GetDiskCost();
}

std::wstring DialogProductContext::ResolveString(const std::wstring& text, const std::wstring&)
{
    // The wrapped context's resolver is bypassed because this one reads the output bank first,
    // letting a text show a value the dialog has just set.
    return m_stringResolver->resolve(text);
}

void DialogProductContext::HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags)
{
    m_wrappedContext->HandleError(code, value, flags);
}

boost::shared_ptr<Property> DialogProductContext::getProperty(const std::wstring& id)
{
    // The refusal covers calls made on this object only. Expansions inside GetArgument and
    // ResolveString read the wrapped context through the reading bank and do not come through
    // here.
    InstallLog::Error(L"Dialog attempting to read the property " + id);
    return boost::shared_ptr<Property>();
}

boost::shared_ptr<std::vector<std::wstring>> DialogProductContext::getPropertyIds()
{
    InstallLog::Error(L"Dialog attempting to get propertyids");
    // A new empty list rather than null lets a caller loop over the answer without a test.
    return boost::shared_ptr<std::vector<std::wstring>>(new std::vector<std::wstring>());
}

std::wstring DialogProductContext::getValue(const std::wstring& id)
{
    InstallLog::Error(L"Dialog attempting to get the value of the property " + id);
    return std::wstring();
}
} // namespace UILayerUtils
