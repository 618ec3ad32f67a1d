// Running one old-style dialog on the UI thread: its argument expanded, its context built,
// a dialog runtime chosen and executed, the exit state turned into a navigation result,
// and what a silent run's checks found reported through the generic message dialog.
// Also the runner the UI thread calls for each run-dialog request.
#pragma once

#include "model/IProduct.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IProductContext;
class IPropertyAttributeProvider;
class IPropertyProvider;
class IPropertyResolver;
class IUIContext;
class dialogRuntime;
struct UIContextResult;
struct ValidationResults;

namespace InstallModel
{
class IDialogRef;
} // namespace InstallModel

/// The id under which a dialog finds its expanded argument among its run's arguments.
inline constexpr const wchar_t* DialogArgumentId = L"DialogArgument";

/// Runs the dialog on the calling thread (the session's UI thread) and answers a
/// Navigation value: Next, Back or Cancel. The six pointers are those of
/// IUISession::RunDialog:
/// 1. the product context of the sequence that shows the dialog, which also gives the
///    values of the "[" property ids "]" of the dialog's argument;
/// 2. the product's old-style dialog declarations (the dialog folder "$dialog.file.dir"
///    is searched for the others);
/// 3. the reference: its dialog name (must not be null or empty: assertion) and its
///    argument (may be null);
/// 4. an object the dialog's context holds and does not use (may be null);
/// 5. the run's attribute provider, which tells hidden properties (may be null: then
///    every property counts as hidden);
/// 6. the property resolver of the dialog's view.
///
/// The argument is logged before and after its expansion, every value that
/// PropertyUtil::IsHiddenProperty calls hidden written "********" in the after line;
/// the dialog itself gets the real values under "DialogArgument". The dialog's
/// properties reach the run's only through its view while it runs; nothing is copied
/// back here. Every failure cancels, after its Error line; a cancel by the user logs
/// an Info line.
int RunDialogOnUIThread(boost::shared_ptr<IProductContext> productContext,
                        boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations,
                        boost::shared_ptr<InstallModel::IDialogRef> dialogRef, boost::shared_ptr<void> extra,
                        boost::shared_ptr<IPropertyAttributeProvider> attributeProvider,
                        boost::shared_ptr<IPropertyResolver> propertyResolver);

/// Replaces each property id written between "[" and "]" in `argument` by the provider's
/// value of it, in one pass from left to right over the text as given: a value put in is
/// not searched again, and each bracketed id is replaced where it stands. The id between
/// the brackets is looked up with blanks (" ") trimmed, but only an id written without
/// blanks is replaced. An empty value, an empty id ("[]") and text from an unclosed "["
/// on stay as written. The search for the next "[" starts at the "]" that closed the
/// last one.
void ExpandDialogArgument(std::wstring& argument, const boost::shared_ptr<IPropertyProvider>& provider);

/// A runtime for the dialog of a built context, configured with the UI folders
/// "$ui.resources.dir" and "$ui.binary.dir" read from the context's bank, the library
/// and dialog names of the first layout (in map order) whose type is exactly "mfc"
/// (both empty when there is none), and the context. A silent run ("$isSilent" true)
/// gets a "SILENT" runtime; any other run the runtime of the layout's type upper-cased,
/// each made by the process's runtime factory (GetDialogRuntimeFactory). Null when the
/// context is null or, outside a silent run, without an "mfc" layout.
boost::shared_ptr<dialogRuntime> BuildDialogRuntimeArgs(const UIContextResult& context);

/// What the checks of a dialog's write properties found.
struct WritePropertiesValidation
{
    /// True when a blocking check failed.
    bool isBlocking = false;
    /// The resolved messages of the failed warning checks, each followed by a line feed.
    std::wstring warningTexts;
    /// The resolved messages of the failed blocking checks, each followed by a line feed.
    std::wstring blockingTexts;
};

/// The failed checks of `results` (not null: assertion), their messages resolved through
/// the context, warnings and blocking failures apart, each kind in the order the checks
/// ran. All valid: the Debug line "dialogRuntime::writePropertiesIsValidate() validation
/// is good" and nothing found.
WritePropertiesValidation EvaluateWrittenProperties(const boost::shared_ptr<ValidationResults>& results,
                                                    const boost::shared_ptr<IUIContext>& context);

/// Shows the generic message dialog "ShowMessageDialog.dialog" (`type` a
/// GenericMessage::Type) with its arguments "MSGDLG_TITLE", "MSGDLG_SUBTITLE",
/// "MSGDLG_FOOTER" (UI string ids by type) and "MSGDLG_TEXT" (the message), asking again
/// until the runtime gives an answer the type allows (Ok or Cancel for an error, Ok, Back
/// or Cancel for a warning, Ok for an information), and answers it. Only reached from a
/// silent run, whose runtime logs the message and answers at once. Answers 6 after an
/// Error line for another type ("Unknown MessageDialogType detected") or when no runtime
/// can be built for the dialog ("For generic message dialog, no layout found or passed
/// the condition check in the dialog declaration").
int ShowGenericMessageDialog(
    const boost::shared_ptr<IProductContext>& productContext,
    const boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap>& dialogDeclarations, int type,
    const std::wstring& message, const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver);

/// What the UI thread calls for each run-dialog request.
typedef int (*DialogRunner)(boost::shared_ptr<IProductContext>,
                            boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap>,
                            boost::shared_ptr<InstallModel::IDialogRef>, boost::shared_ptr<void>,
                            boost::shared_ptr<IPropertyAttributeProvider>,
                            boost::shared_ptr<IPropertyResolver>);

/// The runner in use: RunDialogOnUIThread unless a test put another in place.
/// Thread-safe.
DialogRunner GetDialogRunner();

/// Makes `runner` the runner of the whole process and answers the one it replaces; null
/// puts RunDialogOnUIThread back. Thread-safe.
DialogRunner SetDialogRunner(DialogRunner runner);
