#include "ui/ValidatorUtils.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyProvider.h"
#include "setuplib/Assert.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringUtils.h"
#include "ui/DialogPropertyBankView.h"
#include "ui/ValidatorEntryPoint.h"
#include "ui/detail/UILibraryName.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/make_shared.hpp>

namespace
{
const wchar_t* const UIBinaryFolderId = L"$ui.binary.dir";
const wchar_t* const EntryPointName = L"ValidatorsDispatch";
const wchar_t* const OutputMarker = L"[$validator.output]";

enum DispatchResult : int
{
    DispatchValid = 0,
    DispatchFailed = 1,
    DispatchCrashed = 3
};

std::wstring TextOf(const InstallModel::WStringPtr& text)
{
    return text ? *text : std::wstring();
}

int SeverityOf(const std::wstring& text)
{
    if (text == L"block")
        return ValidatorSeverityBlocking;
    if (text == L"warn")
        return ValidatorSeverityWarning;
    return ValidatorSeverityNone;
}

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
    m_severity = SeverityOf(TextOf(m_entry->GetSeverity()));
}

bool Validator::validate(const std::vector<std::wstring>& optionalWriteIds)
{
    const std::wstring libraryName = TextOf(m_entry->GetLibrary());
    const std::wstring function = TextOf(m_entry->GetFunction());
    const std::wstring propertyId = TextOf(m_entry->GetCheckingProperty());
    const std::wstring arguments = TextOf(m_entry->GetArguments());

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
    const std::wstring path = JoinPath(folder, MakeDllName(libraryName));
    const LoadedFunction entryPoint = LoadLibraryFunction(path, EntryPointName);
    if (!entryPoint)
    {
        InstallLog::Error(L"Unable to get validator funtions from DLL: " + path);
        return false;
    }

    InstallLog::Debug("Calling Validator Entry Point..");
    const ValidatorsDispatchEntryPoint dispatch =
        reinterpret_cast<ValidatorsDispatchEntryPoint>(entryPoint.function);
    const int result = dispatch(&function, &propertyId, &arguments, m_properties, &m_output);
    switch (result)
    {
    case DispatchValid:
        return true;
    case DispatchFailed: {
        // An empty id names no property; reading it would be refused as a broken call.
        std::wstring value = propertyId.empty() ? std::wstring() : m_properties->getValue(propertyId);
        TrimBlanks(value);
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

std::wstring Validator::GetMessage()
{
    return boost::algorithm::replace_all_copy(TextOf(m_entry->GetErrorMsg()), std::wstring(OutputMarker),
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
    for (const std::wstring& id : m_requiredIds)
        if (m_view->getValue(id).empty())
            return false;
    return true;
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
        outcome->allValid = false;
        const int kind = validator->GetSeverity() == ValidatorSeverityBlocking ? ValidatorSeverityBlocking
                                                                               : ValidatorSeverityWarning;
        outcome->results.emplace(kind, validator->GetMessage());
    }
    return outcome;
}
