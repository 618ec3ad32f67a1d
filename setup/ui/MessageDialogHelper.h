// Building message dialogs from UI string ids: the standard buttons and button sets,
// options whose texts are resolved in the run's language, and the error boxes the
// engine shows.
#pragma once

#include "properties/IMessageDialogOptions.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IMessageDialogProvider;
class IStringResolver;
class MessageDialogOptions;

/// A standard button, by its UI string id.
enum StandardMessageValue : int
{
    StandardValueOk = 0,     ///< "#Ok#"
    StandardValueYes = 1,    ///< "#Yes#"
    StandardValueNo = 2,     ///< "#No#"
    StandardValueCancel = 3, ///< "#Cancel#"
};

/// A standard set of buttons, in display order.
enum StandardMessageValues : int
{
    StandardValuesOk = 0,          ///< Ok
    StandardValuesYesNo = 1,       ///< Yes, No
    StandardValuesYesNoCancel = 2, ///< Yes, No, Cancel
    StandardValuesOkCancel = 3,    ///< Ok, Cancel
};

namespace MessageDialogHelper
{
/// The resolved label of a standard button. Any other value logs an Error line and
/// answers "!!Unknown button text!!".
std::wstring GetValueString(StandardMessageValue value, const boost::shared_ptr<IStringResolver>& resolver);

/// The resolved labels of a standard set, in display order. Any other set logs an Error
/// line and answers the Ok set.
std::vector<std::wstring> GetValuesVector(StandardMessageValues values,
                                          const boost::shared_ptr<IStringResolver>& resolver);
} // namespace MessageDialogHelper

/// New options with the message and the title expanded through the resolver (string ids
/// in "#", property ids in "[" and "]"; the message first), and the labels as given. The
/// message comes before the title here, while ShowErrorMessage takes the title first:
/// both are texts, so a caller that swaps them still compiles.
boost::shared_ptr<MessageDialogOptions> MakeMessageDialogOptions(
    const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& message,
    const std::wstring& title, const std::vector<std::wstring>& values, MessageDialogType type,
    int defaultValue);

/// As above, with the resolved labels of a standard set.
boost::shared_ptr<MessageDialogOptions> MakeMessageDialogOptions(
    const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& message,
    const std::wstring& title, StandardMessageValues values, MessageDialogType type, int defaultValue);

/// Shows an error with one Ok button through the provider and answers its answer (0 when
/// nothing is shown). The title comes before the message.
int ShowErrorMessage(const boost::shared_ptr<IMessageDialogProvider>& provider,
                     const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& title,
                     const std::wstring& message);

/// ShowErrorMessage with the title "#FatalError#".
int ShowFatalErrorMessage(const boost::shared_ptr<IMessageDialogProvider>& provider,
                          const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& message);
