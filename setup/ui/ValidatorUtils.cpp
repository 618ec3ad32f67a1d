/*
 * Decides whether a dialog's input is accepted, along two routes that both load code from the UI
 * binary folder. On the older route a bank runs its checks in order and asks each failed one for
 * its severity and message, which for a library check includes text left behind by the validate
 * call just made. On the newer route a reference list is chosen first; each reference is then
 * matched to its declaration, its arguments are merged and wrapped in a context, and the named
 * function is called. Newer results are plain values in a list, so showing them is a separate step
 * that relies on where the list ended. On both routes a library that cannot be loaded becomes a
 * failed check with an Error line.
 */
#include "ui/ValidatorUtils.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "platform/MessageBox.h"
#include "properties/ContextType.h"
#include "properties/IArgProvider.h"
#include "properties/IPropertyProvider.h"
#include "properties/MapArgProvider.h"
#include "properties/PropertyUtil.h"
#include "properties/RawArgFormatter.h"
#include "properties/SequenceExecutorArgProvider.h"
#include "setuplib/Assert.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringUtils.h"
#include "ui/DialogPropertyBankView.h"
#include "ui/ValidatorEntryPoint.h"
#include "ui/detail/DeclaredArguments.h"
#include "ui/detail/UILibraryName.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/make_shared.hpp>

namespace
{
const wchar_t* const UIBinaryFolderId = L"$ui.binary.dir";
const wchar_t* const EntryPointName = L"ValidatorsDispatch";
// Both Validator::GetMessage and FormatValidatorMessage replace this marker, so changing it
// affects the messages of both kinds of dialog.
const wchar_t* const OutputMarker = L"[$validator.output]";
const wchar_t* const SharedLibrarySourceType = L"sharedlib";
// Compared exactly wherever a newer-style result is tested, so a severity of "Block" would not
// block.
const wchar_t* const BlockSeverity = L"block";

// These numbers are the contract with the validator libraries and cannot be renumbered on this
// side alone. The value 2 is unassigned, so an answer of 2 is handled as an unknown function.
enum DispatchResult : int
{
    DispatchValid = 0,
    DispatchFailed = 1,
    DispatchCrashed = 3
};

using InstallModel::TextOrEmpty;

// The match is case-sensitive: "Block" gives ValidatorSeverityNone, as an empty text does. Here
// that value means that no severity was recognised, not that a check passed.
int SeverityOf(const std::wstring& text)
{
    if (text == L"block")
        return ValidatorSeverityBlocking;
    if (text == L"warn")
        return ValidatorSeverityWarning;
    return ValidatorSeverityNone;
}

// Compares without regard to case by lowering both sides, so "InstallDir" matches an entry
// "INSTALLDIR". The loop takes each entry by value because the lowering changes the string in
// place and the caller's list must stay as it is.
bool IsOptionalWriteId(const std::wstring& id, const std::vector<std::wstring>& optionalWriteIds)
{
    std::wstring folded = id;
    PocoWrapper::toLowerInPlace(folded);
    for (std::wstring optional : optionalWriteIds)
        if (PocoWrapper::toLowerInPlace(optional) == folded)
            return true;
    return false;
}
} // namespace

Validator::Validator(const boost::shared_ptr<InstallModel::IValidatorData>& entry,
                     const boost::shared_ptr<IPropertyProvider>& properties)
    : m_entry(entry), m_properties(properties), m_severity(ValidatorSeverityNone)
{
    VELMORA_ASSERT(m_entry);
    VELMORA_ASSERT(m_properties);
    // Must follow the assertions, since it reads through the entry.
    m_severity = SeverityOf(TextOrEmpty(m_entry->GetSeverity()));
}

bool Validator::validate(const std::vector<std::wstring>& optionalWriteIds)
{
    // These named locals must live until the library call returns, because the entry point
    // receives the addresses of three of them.
    const std::wstring libraryName = TextOrEmpty(m_entry->GetLibrary());
    const std::wstring function = TextOrEmpty(m_entry->GetFunction());
    const std::wstring propertyId = TextOrEmpty(m_entry->GetCheckingProperty());
    const std::wstring arguments = TextOrEmpty(m_entry->GetArguments());

    // An empty folder has to stop the check here: a path joined from it would no longer point into
    // the UI binary folder.
    const std::wstring folder = m_properties->getValue(UIBinaryFolderId);
    if (folder.empty())
    {
        InstallLog::Error(L"[UIBinaryDir] is Missing...");
        return false;
    }
    // Code runs only from the UI binary folder, whatever the declaration names.
    if (!UILibraryName::IsPlainFileName(libraryName))
    {
        InstallLog::Error(L"Validator library name is not a plain file name: " +
                          UILibraryName::Printable(libraryName));
        return false;
    }
    // The name is joined only after the plain file name test. MakeDllName derives the file name
    // from the declared one here, whereas RunValidatorFunction joins the source name as it stands,
    // so a name copied from one kind of declaration to the other may not find the same file.
    const std::wstring path = JoinPath(folder, MakeDllName(libraryName));
    const LoadedFunction entryPoint = LoadLibraryFunction(path, EntryPointName);
    if (!entryPoint)
    {
        InstallLog::Error(L"Unable to get validator funtions from DLL: " + path);
        return false;
    }

    InstallLog::Debug("Calling Validator Entry Point..");
    // The cast checks nothing: the library's function must have exactly the signature of the
    // typedef, which the VELMORA_VALIDATORS_DISPATCH macro provides.
    const ValidatorsDispatchEntryPoint dispatch =
        reinterpret_cast<ValidatorsDispatchEntryPoint>(entryPoint.function);
    // The library writes straight into m_output, from which GetMessage later builds its text. The
    // member is not cleared first, so a check that writes nothing leaves the text of an earlier
    // call in place.
    const int result = dispatch(&function, &propertyId, &arguments, m_properties, &m_output);
    switch (result)
    {
    case DispatchValid:
        return true;
    case DispatchFailed: {
        // An empty id names no property; reading it would be refused as a broken call.
        std::wstring value = propertyId.empty() ? std::wstring() : m_properties->getValue(propertyId);
        TrimBlanks(value);
        // Only an ordinary failure can be excused this way; a crashed or unknown check fails even
        // for an optional property. For example, with the optional id "port", a failed check of
        // "PORT" holding two blanks passes, because the value trims to "" and the ids match once
        // lowered. With the value "80x" it stays a failure.
        if (value.empty() && IsOptionalWriteId(propertyId, optionalWriteIds))
        {
            InstallLog::Info(L"Validator::validate return true the optional write property is empty: " +
                             propertyId);
            return true;
        }
        InstallLog::Info(L"Validation Failed for : " + propertyId);
        return false;
    }
    case DispatchCrashed:
        InstallLog::Error(L"Validation crashed : " + libraryName);
        return false;
    default:
        InstallLog::Error(L"Validation function is unkown or invalid: " + function);
        return false;
    }
}

int Validator::GetSeverity()
{
    return m_severity;
}

// Meant to be called after validate, whose library call supplies the output. With the output
// "8080", "Port in use: [$validator.output]" becomes "Port in use: 8080". Inserted text is not
// searched again, so a marker inside the output stays as it is.
std::wstring Validator::GetMessage()
{
    return boost::algorithm::replace_all_copy(TextOrEmpty(m_entry->GetErrorMsg()), std::wstring(OutputMarker),
                                              m_output);
}

RequiredPropertyValidator::RequiredPropertyValidator(const boost::shared_ptr<DialogPropertyBankView>& view,
                                                     const std::vector<std::wstring>& requiredIds,
                                                     const std::wstring& message)
    : m_view(view), m_requiredIds(requiredIds), m_message(message)
{
    VELMORA_ASSERT(m_view);
}

bool RequiredPropertyValidator::validate(const std::vector<std::wstring>&)
{
    // The message says only that a field is empty: the log (and so a silent run's standard
    // error) names each one.
    bool valid = true;
    for (const std::wstring& id : m_requiredIds)
    {
        // Nothing is trimmed here: blanks that the view returns count as a value, whereas
        // Validator::validate trims before it tests for empty.
        if (m_view->getValue(id).empty())
        {
            InstallLog::Warn(L"Required property without a value: " + id);
            valid = false;
        }
    }
    return valid;
}

int RequiredPropertyValidator::GetSeverity()
{
    return ValidatorSeverityBlocking;
}

std::wstring RequiredPropertyValidator::GetMessage()
{
    return m_message;
}

bool ValidatorBank::Add(const boost::shared_ptr<IValidator>& validator)
{
    // Refusing null here lets Validate call each stored check without testing it.
    if (!validator)
        return false;
    m_validators.push_back(validator);
    return true;
}

boost::shared_ptr<ValidationResults> ValidatorBank::Validate(
    const std::vector<std::wstring>& optionalWriteIds)
{
    const boost::shared_ptr<ValidationResults> outcome = boost::make_shared<ValidationResults>();
    for (const boost::shared_ptr<IValidator>& validator : m_validators)
    {
        if (validator->validate(optionalWriteIds))
        {
            outcome->results.emplace(ValidatorSeverityNone, std::wstring());
            continue;
        }
        // A mere warning clears this flag too, so a caller that treats warnings more lightly has
        // to look at the keys of the results.
        outcome->allValid = false;
        // Key 0 is reserved for passes, so a failed check with severity 0 is recorded as a
        // warning, under 1. Checks that pass, block and warn, in that order, get the keys 0, 2 and
        // 1, and the map then lists them as 0, 1, 2.
        const int kind = validator->GetSeverity() == ValidatorSeverityBlocking ? ValidatorSeverityBlocking
                                                                               : ValidatorSeverityWarning;
        // The message is read right after this check's own validate call, before another check
        // runs, so it reflects that call's output.
        outcome->results.emplace(kind, validator->GetMessage());
    }
    return outcome;
}

namespace
{
/// The first of the texts that is present and not empty; "" when none is.
std::wstring FirstGiven(const InstallModel::WStringPtr& preferred, const InstallModel::WStringPtr& fallback)
{
    if (preferred && !preferred->empty())
        return *preferred;
    return TextOrEmpty(fallback);
}

/// The result of a validator that could not be run: a blocking failure, so that input no
/// check has seen never passes.
ValidatorResult CannotRun(const std::wstring& validatorId,
                          const boost::shared_ptr<InstallModel::IValidatorDeclaration>& declaration,
                          const std::wstring& reason)
{
    InstallLog::Error(L"Cannot run validator " + validatorId + L": " + reason);
    ValidatorResult result;
    result.status = ValidatorStatus::Failed;
    // This result bypasses the filling-in at the end of RunValidatorFunction, so a reference that
    // asks for "warn" or carries its own message has no influence on it.
    result.severity = BlockSeverity;
    result.message = TextOrEmpty(declaration->GetErrorMsg());
    return result;
}

// Both conditions are needed: a function may set the severity "block" on a result that passed, or
// answer a status other than Failed, and neither blocks.
bool Blocks(const ValidatorResult& result)
{
    return result.status == ValidatorStatus::Failed && result.severity == BlockSeverity;
}

boost::shared_ptr<ValidatorResultList> RunValidatorRefs(
    const InstallModel::ElementListPtr<InstallModel::IValidatorRef>& validatorRefs,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorTable,
    const boost::shared_ptr<IPropertyProvider>& properties,
    const boost::shared_ptr<IPropertyResolver>& resolver, bool stopWhenBlocked)
{
    // Callers get an empty list, not a null pointer, when there are no references.
    const boost::shared_ptr<ValidatorResultList> results = boost::make_shared<ValidatorResultList>();
    if (!validatorRefs)
        return results;
    for (const boost::shared_ptr<InstallModel::IValidatorRef>& validatorRef : *validatorRefs)
    {
        results->push_back(RunValidatorRef(validatorRef, validatorTable, properties, resolver));
        // The test comes after the result is stored, so a blocking result is the last one in the
        // list, where ShowValidatorFailures looks for it. If the first reference warns, the second
        // blocks and a third exists, the list holds two results and the third is not run.
        if (stopWhenBlocked && Blocks(results->back()))
            break;
    }
    return results;
}
} // namespace

ValidatorContext::ValidatorContext(const boost::shared_ptr<IArgProvider>& argProvider,
                                   const boost::shared_ptr<IPropertyProvider>& properties,
                                   const boost::shared_ptr<IPropertyResolver>& resolver)
    : m_argProvider(argProvider), m_properties(properties), m_resolver(resolver)
{
    VELMORA_ASSERT(m_argProvider);
    VELMORA_ASSERT(m_properties);
    VELMORA_ASSERT(m_resolver);
}

boost::shared_ptr<std::wstring> ValidatorContext::GetArgument(const std::wstring& name)
{
    boost::shared_ptr<std::wstring> raw = m_argProvider->getArg(name);
    if (!raw)
    {
        InstallLog::Error(L"Attempting to read argument that does not exist: " + name);
        // The empty text replaces the null so that the formatter below can read through the
        // pointer.
        raw = boost::make_shared<std::wstring>();
    }
    // Ids are expanded at each call, not when the context is made, so the function sees the
    // property values as they are when it asks.
    return RawArgFormatter::Format(*raw, m_properties, PropertyUtil::ProductScope, m_resolver);
}

InstallModel::ElementListPtr<InstallModel::IValidatorRef> GetDialogValidatorRefs(
    const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
    const boost::shared_ptr<DialogDeclaration2Map>& dialogTable)
{
    VELMORA_ASSERT(dialogRef);
    typedef InstallModel::ElementList<InstallModel::IValidatorRef> RefList;
    const InstallModel::WStringPtr validate = dialogRef->GetValidate();
    // Only the exact text "false" switches the checks off; an absent value or "False" goes on to
    // the lists below.
    if (validate && *validate == L"false")
        return boost::make_shared<RefList>();

    const InstallModel::ElementListPtr<InstallModel::IValidatorRef> own = dialogRef->GetValidatorRefs();
    // The reference's own list replaces the declaration's instead of adding to it. An empty own
    // list counts as not given, so it cannot be used to switch the declared checks off.
    if (own && !own->empty())
        return InstallModel::CopyElementList(own);

    if (dialogTable)
    {
        const auto found = dialogTable->find(TextOrEmpty(dialogRef->GetId()));
        if (found != dialogTable->end() && found->second)
            if (const InstallModel::ElementListPtr<InstallModel::IValidatorRef> declared =
                    found->second->GetValidatorRefs())
                return InstallModel::CopyElementList(declared);
    }
    return boost::make_shared<RefList>();
}

boost::shared_ptr<ValidatorResultList> RunValidatorRefsUntilBlocked(
    const InstallModel::ElementListPtr<InstallModel::IValidatorRef>& validatorRefs,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorTable,
    const boost::shared_ptr<IPropertyProvider>& properties,
    const boost::shared_ptr<IPropertyResolver>& resolver)
{
    return RunValidatorRefs(validatorRefs, validatorTable, properties, resolver, true);
}

bool ShowValidatorFailures(const ValidatorResultList& results,
                           const std::function<bool(const ValidatorResult&)>& showBlocking,
                           const std::function<bool(const ValidatorResult&)>& showWarning)
{
    // Looks at the last result only, which is enough because the run stops at the first blocking
    // one. In a list from RunAllValidatorRefs a blocking result can stand earlier and would then
    // go to showWarning. Warnings that precede the blocking result are not shown: for a warning
    // followed by a block, the user sees just the block.
    if (!results.empty() && Blocks(results.back()))
        return showBlocking(results.back());
    for (const ValidatorResult& result : results)
        if (result.status == ValidatorStatus::Failed && showWarning(result))
            return true;
    return false;
}

boost::shared_ptr<ValidatorResultList> RunAllValidatorRefs(
    const InstallModel::ElementListPtr<InstallModel::IValidatorRef>& validatorRefs,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorTable,
    const boost::shared_ptr<IPropertyProvider>& properties,
    const boost::shared_ptr<IPropertyResolver>& resolver)
{
    return RunValidatorRefs(validatorRefs, validatorTable, properties, resolver, false);
}

ValidatorResult RunValidatorRef(const boost::shared_ptr<InstallModel::IValidatorRef>& validatorRef,
                                const boost::shared_ptr<ValidatorDeclarationMap>& validatorTable,
                                const boost::shared_ptr<IPropertyProvider>& properties,
                                const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(validatorRef);
    const std::wstring id = TextOrEmpty(validatorRef->GetId());
    boost::shared_ptr<InstallModel::IValidatorDeclaration> declaration;
    if (validatorTable)
    {
        const auto found = validatorTable->find(id);
        if (found != validatorTable->end())
            declaration = found->second;
    }
    // A null table, an unknown id and a table entry holding null all arrive here. The return below
    // is needed because the later steps read through the declaration.
    if (!declaration)
    {
        InstallLog::Error(L"Can not find validator declaration for " + id);
        const std::wstring text = L"Can not find the validator declaration for " + id;
        Platform::MessageBoxW(nullptr, text.c_str(), L"validatorRef Error", Platform::MB_OK);
        return ValidatorResult();
    }

    // The values are still raw text at this point; ids in brackets are expanded only when the
    // function asks the context for an argument.
    const boost::shared_ptr<ValidatorArgumentMap> arguments =
        ResolveValidatorArguments(validatorRef, declaration);
    const boost::shared_ptr<IArgProvider> argProvider =
        CreateSequenceExecutorArgProvider(CreateMapArgProvider(*arguments), ContextType::ProductContext);
    const boost::shared_ptr<IValidatorContext> context =
        boost::make_shared<ValidatorContext>(argProvider, properties, resolver);
    return RunValidatorFunction(validatorRef, declaration, context, properties);
}

boost::shared_ptr<ValidatorArgumentMap> ResolveValidatorArguments(
    const boost::shared_ptr<InstallModel::IValidatorRef>& validatorRef,
    const boost::shared_ptr<InstallModel::IValidatorDeclaration>& declaration)
{
    VELMORA_ASSERT(validatorRef);
    VELMORA_ASSERT(declaration);
    const InstallModel::ElementListPtr<InstallModel::IParamData> params = declaration->GetParams();
    const boost::shared_ptr<ValidatorArgumentMap> arguments =
        DeclaredArguments::Merge(validatorRef->GetArgs(), params);
    // An argument the declaration does not know is only logged. It stays in the map, so the
    // function can still read it by name.
    for (const auto& entry : *arguments)
        if (!DeclaredArguments::IsParameter(entry.first, params))
            InstallLog::Error(L"Extra arg found: " + entry.first);
    return arguments;
}

ValidatorResult RunValidatorFunction(
    const boost::shared_ptr<InstallModel::IValidatorRef>& validatorRef,
    const boost::shared_ptr<InstallModel::IValidatorDeclaration>& declaration,
    const boost::shared_ptr<IValidatorContext>& context,
    const boost::shared_ptr<IPropertyProvider>& properties)
{
    VELMORA_ASSERT(validatorRef);
    VELMORA_ASSERT(declaration);
    VELMORA_ASSERT(context);
    VELMORA_ASSERT(properties);
    const std::wstring id = TextOrEmpty(validatorRef->GetId());
    const std::wstring sourceType = TextOrEmpty(declaration->GetSourceType());
    const std::wstring libraryName = TextOrEmpty(declaration->GetSourceName());
    const std::wstring entryPointName = TextOrEmpty(declaration->GetEntryPoint());

    // The refusals from here on all return before any library code has run, and each gives its own
    // reason for the log.
    if (sourceType != SharedLibrarySourceType)
        return CannotRun(id, declaration, L"its source type is \"" + sourceType + L"\", not \"sharedlib\"");
    // Code runs only from the UI binary folder, whatever the declaration names.
    const std::wstring folder = properties->getValue(UIBinaryFolderId);
    if (folder.empty())
        return CannotRun(id, declaration, L"\"$ui.binary.dir\" has no value");
    if (!UILibraryName::IsPlainFileName(libraryName))
        return CannotRun(id, declaration,
                         L"its library name is not a plain file name: " +
                             UILibraryName::Printable(libraryName));
    if (entryPointName.empty())
        return CannotRun(id, declaration, L"its declaration names no entry point");
    const std::wstring path = JoinPath(folder, libraryName);
    const LoadedFunction entryPoint = LoadLibraryFunction(path, entryPointName);
    if (!entryPoint)
        return CannotRun(id, declaration,
                         L"no function " + entryPointName + L" could be loaded from " + path);

    // The cast is unchecked, and the result comes back by value, strings included. The library
    // must therefore be built with the same signature and the same layout of ValidatorResult as
    // the engine.
    const ValidatorFunctionEntryPoint function =
        reinterpret_cast<ValidatorFunctionEntryPoint>(entryPoint.function);
    ValidatorResult result = function(context);
    if (result.status == ValidatorStatus::Failed)
    {
        if (result.message.empty())
            result.message = FirstGiven(validatorRef->GetErrorMsg(), declaration->GetErrorMsg());
        // Message and severity are filled independently, and a value set by the function wins. If
        // it leaves the severity empty, the reference says "warn" and the declaration "block", the
        // result is "warn" and does not block. If none of them gives one, the severity stays
        // empty, which Blocks does not count as blocking either.
        if (result.severity.empty())
            result.severity = FirstGiven(validatorRef->GetSeverity(), declaration->GetSeverity());
    }
    return result;
}

std::wstring FormatValidatorMessage(const std::wstring& message, const std::vector<std::wstring>& outputs)
{
    // Line breaks are converted before the output goes in, so that a backslash followed by "n"
    // inside the output survives. An output of "C:\new" is shown unchanged; in the opposite order
    // it would be broken after "C:".
    std::wstring formatted =
        boost::algorithm::replace_all_copy(message, std::wstring(L"\\n"), std::wstring(L"\r\n"));
    // Only the presence of a first output matters, not its content: an empty first output removes
    // the marker, and further outputs are ignored.
    if (!outputs.empty())
        boost::algorithm::replace_all(formatted, std::wstring(OutputMarker), outputs.front());
    return formatted;
}
