/*
 * Runs one older-style dialog and turns its outcome into an exit state. A factory picks the
 * runtime, the setters fill it, and execute then either validates the write properties (silent
 * flag set) or calls the virtual run, which the library runtime answers by loading the dialog
 * library and calling its entry point. The setters must come before execute, which asserts on what
 * they store. The factory itself sits in one process-wide slot and can be replaced.
 */
#include "ui/dialogRuntime.h"

#include "platform/InstallLog.h"
#include "platform/ServiceSlot.h"
#include "properties/DumpPropertyBank.h"
#include "properties/IPropertyBank.h"
#include "setuplib/Assert.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringUtils.h"
#include "ui/DialogEntryPoint.h"
#include "ui/IUIContext.h"
#include "ui/ValidatorUtils.h"
#include "ui/detail/UILibraryName.h"

#include <boost/make_shared.hpp>

namespace
{
const wchar_t* const DialogDispatchName = L"DialogDispatch";
} // namespace

dialogRuntime::dialogRuntime(bool silent, int word1, int word2)
    : m_word1(word1), m_word2(word2), m_silent(silent)
{
}

int dialogRuntime::executeMessageDialog(int, std::wstring message)
{
    VELMORA_FAIL(L"Unexpectedly called dialogRuntime::executeMessageDialog() with message: " + message);
}

DialogExecuteResult dialogRuntime::execute()
{
    InstallLog::Debug(L"dialogRuntime::execute() " + m_dialogName);
    // Checked ahead of the silent branch, so a silent run needs a binary folder too, although it
    // loads no library.
    VELMORA_ASSERT_MSG(!m_binaryDir.empty(), L"[dialogRuntime error] m_binaryDir is empty");
    VELMORA_ASSERT_MSG(m_uiContext, L"[dialogRuntime error] the dialog's context is not set");

    DialogExecuteResult result;
    // This branch goes by the flag and not by the class: with it set, run is never called and the
    // library name, dialog name and resource folder may stay empty.
    if (m_silent)
    {
        const boost::shared_ptr<ValidationResults> validation = writePropertiesIsValidate();
        if (validation->allValid)
        {
            result.exitState = DES_Next;
        }
        else
        {
            result.exitState = DES_WritePropertiesIsNotValidated;
            result.validationResults = validation;
        }
        return result;
    }

    VELMORA_ASSERT_MSG(!m_dialogDLL.empty(), L"[dialogRuntime error] m_dialogDLL is empty");
    VELMORA_ASSERT_MSG(!m_dialogName.empty(), L"[dialogRuntime error] m_dialogName is empty");
    VELMORA_ASSERT_MSG(!m_resourceDir.empty(), L"[dialogRuntime error] m_resourceDir is empty");
    InstallLog::Debug(L"Dialog's properties...");
    DumpPropertyBank(m_uiContext->GetPropertyBank(), m_uiContext->GetPropertyAttributeProvider());

    result.exitState = run();
    // Only adds a log line; the state still goes back to the caller unchanged.
    if (result.exitState == DES_InvalidDialogName)
        InstallLog::Error(L"[dialogRuntime error] dialogName " + m_dialogName +
                          L" is not found in the library " + m_dialogDLL);
    return result;
}

boost::shared_ptr<ValidationResults> dialogRuntime::writePropertiesIsValidate()
{
    InstallLog::Debug(L"dialogRuntime::writePropertiesIsValidate()");
    VELMORA_ASSERT_MSG(m_uiContext, L"[dialogRuntime error] the dialog's context is not set");
    return m_uiContext->GetValidatorBank()->Validate(m_uiContext->GetOptionalWriteIds());
}

void dialogRuntime::SetResourceDir(const std::wstring& folder)
{
    m_resourceDir = AddTrailingBackslash(folder);
}

void dialogRuntime::SetBinaryDir(const std::wstring& folder)
{
    // run joins this folder and the file name directly, so the separator has to be in place by
    // then. An empty folder stays empty, which lets the assertion in execute catch it.
    m_binaryDir = AddTrailingBackslash(folder);
}

void dialogRuntime::SetDialog(const std::wstring& library, const std::wstring& dialogName)
{
    // Both parameters are plain strings, so the compiler does not notice a caller that swaps
    // library and dialog name.
    m_dialogDLL = library;
    m_dialogName = dialogName;
}

void dialogRuntime::SetUIContext(const boost::shared_ptr<IUIContext>& context)
{
    m_uiContext = context;
}

dialogRuntime_Silent::dialogRuntime_Silent(bool silent, int word1, int word2)
    : dialogRuntime(silent, word1, word2)
{
}

int dialogRuntime_Silent::executeMessageDialog(int type, std::wstring message)
{
    switch (type)
    {
    case GenericMessage::Error:
        InstallLog::Error(message);
        return GenericMessage::Cancel;
    case GenericMessage::Warning:
        InstallLog::Warn(message);
        return GenericMessage::Ok;
    case GenericMessage::Information:
        InstallLog::Info(message);
        return GenericMessage::Ok;
    default:
        return GenericMessage::Cancel;
    }
}

DialogExitState dialogRuntime_Silent::run()
{
    // execute gets here only when the silent flag is false, as in the fallback of
    // CreateDialogRuntime.
    InstallLog::Debug(L"Calling silent dialog for " + m_dialogName + L".  Properties will be unmodified.");
    return DES_Next;
}

dialogRunTime_MFC::dialogRunTime_MFC(int word1, int word2) : dialogRuntime(false, word1, word2)
{
}

DialogExitState dialogRunTime_MFC::run()
{
    // The name comes from the dialog's declaration: it may only name a file directly
    // inside the UI binary folder, never one elsewhere or on the loader's search path.
    if (!UILibraryName::IsPlainFileName(m_dialogDLL))
    {
        InstallLog::Error(L"Dialog library name is not a plain file name: " +
                          UILibraryName::Printable(m_dialogDLL));
        // A name such as "sub/Pages" ends here, before any path is built or library loaded.
        return DES_UnknownError;
    }
    const LoadedFunction entryPoint =
        LoadLibraryFunction(m_binaryDir + MakeDllName(m_dialogDLL), DialogDispatchName);
    if (!entryPoint)
        return DES_UnknownError;
    // The cast checks nothing: the library's function must have exactly the signature of
    // DialogDispatchEntryPoint, or the call below is undefined.
    const DialogDispatchEntryPoint dispatch = reinterpret_cast<DialogDispatchEntryPoint>(entryPoint.function);
    // The library gets the addresses of this runtime's own members, not of copies. The enum has
    // int as its underlying type, so an answer without an enumerator, say 9, is still a valid
    // value and reaches the caller of execute as 9.
    return static_cast<DialogExitState>(dispatch(&m_dialogName, &m_word1, &m_word2, m_uiContext));
}

boost::shared_ptr<dialogRuntime> CreateDialogRuntime(std::wstring type, int word1, int word2)
{
    // Both comparisons are exact and case-sensitive: "mfc" matches neither and falls through to
    // the error line.
    if (type == L"SILENT")
        return boost::make_shared<dialogRuntime_Silent>(true, word1, word2);
    if (type == L"MFC")
        return boost::make_shared<dialogRunTime_MFC>(word1, word2);
    InstallLog::Error(L"Requested unsupported dialogRuntime type: " + type + L", returning a SILENT runtime");
    // With the flag false, execute skips validation, still asserts the names and folders, dumps
    // the properties and takes DES_Next from run.
    return boost::make_shared<dialogRuntime_Silent>(false, word1, word2);
}

namespace
{
Platform::ServiceSlot<DialogRuntimeFactory>& RuntimeFactorySlot()
{
    // Built on the first call, so code that runs during static initialisation can already use the
    // slot.
    static Platform::ServiceSlot<DialogRuntimeFactory> slot{DialogRuntimeFactory(CreateDialogRuntime)};
    return slot;
}
} // namespace

DialogRuntimeFactory GetDialogRuntimeFactory()
{
    // Returned by value: a caller that keeps the answer goes on using that factory after a later
    // replacement.
    return RuntimeFactorySlot().Get();
}

DialogRuntimeFactory SetDialogRuntimeFactory(const DialogRuntimeFactory& factory)
{
    // Passing the answer back to this function later restores the earlier factory.
    return RuntimeFactorySlot().Set(factory);
}
