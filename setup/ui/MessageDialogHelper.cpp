/*
 * Builds message dialog options from string ids and passes error boxes to a provider.
 * ShowFatalErrorMessage supplies a title id to ShowErrorMessage, which gets the Ok label, has
 * MakeMessageDialogOptions resolve the texts, and returns the provider's answer. Button sets
 * become label lists whose order matters, because answers are positions in them.
 */
#include "ui/MessageDialogHelper.h"

#include "platform/InstallLog.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/IStringResolver.h"
#include "setuplib/Assert.h"
#include "ui/MessageDialogOptions.h"

#include <boost/make_shared.hpp>

namespace MessageDialogHelper
{
std::wstring GetValueString(StandardMessageValue value, const boost::shared_ptr<IStringResolver>& resolver)
{
    // Stays null for a number outside the enum, which a cast can produce; that path returns before
    // the resolver is needed.
    const wchar_t* id = nullptr;
    switch (value)
    {
    case StandardValueOk:
        id = L"#Ok#";
        break;
    case StandardValueYes:
        id = L"#Yes#";
        break;
    case StandardValueNo:
        id = L"#No#";
        break;
    case StandardValueCancel:
        id = L"#Cancel#";
        break;
    }
    if (id == nullptr)
    {
        InstallLog::Error(L"MessageDialogHelper::GetValueString: unrecognized StandardMessageValue type.");
        return L"!!Unknown button text!!";
    }
    VELMORA_ASSERT(resolver);
    return resolver->resolve(id);
}

std::vector<std::wstring> GetValuesVector(StandardMessageValues values,
                                          const boost::shared_ptr<IStringResolver>& resolver)
{
    // Still empty after the switch means the set was not recognised.
    std::vector<StandardMessageValue> buttons;
    switch (values)
    {
    case StandardValuesOk:
        buttons = {StandardValueOk};
        break;
    case StandardValuesYesNo:
        buttons = {StandardValueYes, StandardValueNo};
        break;
    case StandardValuesYesNoCancel:
        buttons = {StandardValueYes, StandardValueNo, StandardValueCancel};
        break;
    case StandardValuesOkCancel:
        // Cancel is at position 1 here but at 2 in the Yes, No, Cancel set, so an answer can be
        // read only together with its set.
        buttons = {StandardValueOk, StandardValueCancel};
        break;
    }
    if (buttons.empty())
    {
        InstallLog::Error(L"MessageDialogHelper::GetValuesVector: unrecognized StandardMessageValues type.");
        buttons = {StandardValueOk};
    }
    std::vector<std::wstring> labels;
    for (const StandardMessageValue button : buttons)
        labels.push_back(GetValueString(button, resolver));
    return labels;
}
} // namespace MessageDialogHelper

boost::shared_ptr<MessageDialogOptions> MakeMessageDialogOptions(
    const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& message,
    const std::wstring& title, const std::vector<std::wstring>& values, MessageDialogType type,
    int defaultValue)
{
    VELMORA_ASSERT(resolver);
    const auto options = boost::make_shared<MessageDialogOptions>();
    options->SetDefaultValue(defaultValue);
    // The message is resolved before the title, as the dialog reads them.
    options->SetMessage(resolver->resolve(message));
    options->SetTitle(resolver->resolve(title));
    options->SetType(type);
    // Stored as given, unlike the message and title: a string id among the labels would be shown
    // raw. The overload below resolves its labels first.
    options->SetValues(values);
    return options;
}

boost::shared_ptr<MessageDialogOptions> MakeMessageDialogOptions(
    const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& message,
    const std::wstring& title, StandardMessageValues values, MessageDialogType type, int defaultValue)
{
    // The labels are resolved before the message and title, which the other overload resolves.
    const std::vector<std::wstring> labels = MessageDialogHelper::GetValuesVector(values, resolver);
    return MakeMessageDialogOptions(resolver, message, title, labels, type, defaultValue);
}

int ShowErrorMessage(const boost::shared_ptr<IMessageDialogProvider>& provider,
                     const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& title,
                     const std::wstring& message)
{
    VELMORA_ASSERT(provider);
    const std::vector<std::wstring> labels = MessageDialogHelper::GetValuesVector(StandardValuesOk, resolver);
    // The message goes before the title in this call, the reverse of this function's own
    // parameters. The 0 preselects the only button and is also what a silent provider answers.
    const auto options =
        MakeMessageDialogOptions(resolver, message, title, labels, MessageDialogTypes::Error, 0);
    return provider->ShowMessageDialog(*options);
}

int ShowFatalErrorMessage(const boost::shared_ptr<IMessageDialogProvider>& provider,
                          const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& message)
{
    // The title is passed as an id and is resolved later, in MakeMessageDialogOptions.
    return ShowErrorMessage(provider, resolver, L"#FatalError#", message);
}
