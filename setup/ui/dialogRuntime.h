// Dialog runtimes: one older-style dialog of a dialog library run once, either by calling
// the library's "DialogDispatch" or, in a silent run, by checking what the dialog's write
// properties already hold.
#pragma once

#include <boost/shared_ptr.hpp>
#include <functional>
#include <string>

class IUIContext;
struct ValidationResults;

/// The answer of a dialog.
enum DialogExitState : int
{
    /// The user went forward; the dialog's write properties are set.
    DES_Next = 0,
    DES_Back = 1,
    DES_Cancelled = 2,
    /// The library has no dialog of that name.
    DES_InvalidDialogName = 3,
    /// The write properties did not pass their checks (silent runtimes only).
    DES_WritePropertiesIsNotValidated = 4,
    /// The dialog failed.
    DES_Crashed = 5,
    /// Anything else, also a library without the entry point.
    DES_UnknownError = 6
};

/// The generic message dialog's types and the answers its runtimes give, as numbers
/// because the dialog libraries pass them so.
namespace GenericMessage
{
enum Type : int
{
    Error = 0,
    Warning = 1,
    Information = 2,
};
enum Answer : int
{
    Ok = 0,     ///< an error's message read (back to the dialog); a warning's accepted
    Back = 1,   ///< back to the dialog (a warning only)
    Cancel = 2, ///< the run cancelled
};
} // namespace GenericMessage

/// What dialogRuntime::execute answers.
struct DialogExecuteResult
{
    /// A DialogExitState, or whatever else a library answered.
    int exitState = DES_UnknownError;
    /// Set only with DES_WritePropertiesIsNotValidated from a silent runtime.
    boost::shared_ptr<ValidationResults> validationResults;
};

/// One dialog of a dialog library, with the UI folders and the dialog's context. Built
/// by CreateDialogRuntime, filled once through the setters, executed one or more times
/// (again after a validation notice sends the user back), released with its shared
/// pointer. Runs on the thread that calls execute (the session's UI thread).
///
/// The folders must be set (not empty) before execute, and outside a silent run the
/// library and dialog names too: their absence is a broken invariant of the caller
/// (assertions). The context must be set before execute.
///
/// No virtual destructor: runtimes are destroyed through the shared pointer's concrete
/// type, which CreateDialogRuntime makes.
class dialogRuntime
{
  public:
    /// Asks the user the generic message dialog's question (type 0 error, 1 warning,
    /// 2 information). Only silent runtimes are asked: here it is a broken invariant
    /// (assertion "false" with the message
    /// "Unexpectedly called dialogRuntime::executeMessageDialog() with message: <text>").
    virtual int executeMessageDialog(int type, std::wstring message);
    /// Shows the dialog and answers its exit state.
    virtual DialogExitState run() = 0;

    /// Logs "dialogRuntime::execute() <dialog name>" at Debug level, then: silent, checks
    /// the write properties (writePropertiesIsValidate) and answers DES_Next, or
    /// DES_WritePropertiesIsNotValidated with the results; otherwise dumps the dialog's
    /// properties ("Dialog's properties...") and answers run's state as it is, after the
    /// Error line "[dialogRuntime error] dialogName <name> is not found in the library
    /// <library>" for DES_InvalidDialogName.
    DialogExecuteResult execute();
    /// Logs "dialogRuntime::writePropertiesIsValidate()" at Debug level and runs every
    /// check of the context's validator bank with its optional write ids.
    boost::shared_ptr<ValidationResults> writePropertiesIsValidate();

    /// Each folder is stored with the native separator appended, unless it is empty or
    /// already ends with one.
    void SetResourceDir(const std::wstring& folder);
    void SetBinaryDir(const std::wstring& folder);
    /// The library's name without its suffix, and the dialog's name inside it.
    void SetDialog(const std::wstring& library, const std::wstring& dialogName);
    void SetUIContext(const boost::shared_ptr<IUIContext>& context);

    const std::wstring& GetResourceDir() const
    {
        return m_resourceDir;
    }
    const std::wstring& GetBinaryDir() const
    {
        return m_binaryDir;
    }
    bool IsSilent() const
    {
        return m_silent;
    }

  protected:
    dialogRuntime(bool silent, int word1, int word2);
    dialogRuntime(const dialogRuntime&) = default;
    dialogRuntime& operator=(const dialogRuntime&) = default;
    ~dialogRuntime() = default;

    /// Handed to the library by address; the runtime gives them no meaning.
    int m_word1;
    int m_word2;
    std::wstring m_resourceDir;
    std::wstring m_binaryDir;
    boost::shared_ptr<IUIContext> m_uiContext;
    std::wstring m_dialogDLL;
    std::wstring m_dialogName;
    bool m_silent;
};

/// The runtime of a silent run (and the stand-in for a runtime type that does not
/// exist). Its dialog shows nothing and leaves every property as it is.
class dialogRuntime_Silent final : public dialogRuntime
{
  public:
    dialogRuntime_Silent(bool silent, int word1, int word2);
    ~dialogRuntime_Silent() = default;

    /// Logs the message instead of asking: type 0 at Error level, answers 2 (cancel);
    /// type 1 at Warn, answers 0; type 2 at Info, answers 0; any other type logs
    /// nothing and answers 2.
    int executeMessageDialog(int type, std::wstring message) override;
    /// Logs "Calling silent dialog for <name>.  Properties will be unmodified." at Debug
    /// level and answers DES_Next.
    DialogExitState run() override;
};

/// The runtime that calls the dialog library: "<binary folder><library>.so", entry point
/// "DialogDispatch" (ui/DialogEntryPoint.h), on the calling thread.
class dialogRunTime_MFC final : public dialogRuntime
{
  public:
    dialogRunTime_MFC(int word1, int word2);
    ~dialogRunTime_MFC() = default;

    /// The library's answer, unchanged. DES_UnknownError without calling anything when
    /// the library or its entry point cannot be loaded (the loader logs why), or when
    /// the library name holds "/", "\" or NUL (Error line "Dialog library name is not a
    /// plain file name: <name>"): code is loaded only from the UI binary folder.
    DialogExitState run() override;
};

/// "SILENT" (exactly): a silent runtime. "MFC": a runtime that calls the library. Any
/// other type: the Error line "Requested unsupported dialogRuntime type: <type>,
/// returning a SILENT runtime" and a dialogRuntime_Silent without the silent flag, which
/// goes through the library path of execute and whose dialog answers DES_Next leaving
/// every property as it is. The words are stored as given; every text starts empty.
boost::shared_ptr<dialogRuntime> CreateDialogRuntime(std::wstring type, int word1, int word2);

/// Makes the runtime of one dialog run from its type and words, as CreateDialogRuntime
/// does.
typedef std::function<boost::shared_ptr<dialogRuntime>(const std::wstring& type, int word1, int word2)>
    DialogRuntimeFactory;
/// The factory every dialog run of the process makes its runtime with
/// (BuildDialogRuntimeArgs); the engine's own is CreateDialogRuntime.
DialogRuntimeFactory GetDialogRuntimeFactory();
/// Puts a factory in place of the one in use and answers that one; an empty one puts
/// CreateDialogRuntime back. Tests put a runtime in place that records what it is given.
DialogRuntimeFactory SetDialogRuntimeFactory(const DialogRuntimeFactory& factory);
