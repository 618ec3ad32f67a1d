/*
 * Drives the runtimes made by CreateDialogRuntime through execute and executeMessageDialog, and
 * compares exit states, validation results and log lines with the calls that a scripted dialog
 * library recorded. Runtime() does the set-up execute depends on: the folders, the library and
 * dialog names, and the context built by Context(). The script, the properties and the call record
 * live in a DialogRunFixture, which the runtimes of one test share. The death tests take one piece
 * of that set-up away at a time.
 */
#include "ui/dialogRuntime.h"

#include "platform/InstallLog.h"
#include "platform/ThreadId.h"
#include "properties/BasicPropertyBank.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "ui/DialogRunFixtures.h"
#include "ui/UIContext.h"
#include "ui/ValidatorUtils.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::wstring> Texts;

/// The context of one run of the dialog, with "DialogArgument" among its arguments.
boost::shared_ptr<IUIContext> Context(uitest::DialogRunFixture& fixture, const std::wstring& dialogName)
{
    const auto arguments = boost::make_shared<BasicPropertyBank>();
    arguments->setValue(DialogArgumentId, L"argument text");
    const UIContextResult result =
        CreateUIContext(fixture.context, fixture.attributes, boost::shared_ptr<void>(), dialogName,
                        fixture.declarations, fixture.resolver, arguments);
    // A helper that returns a value cannot use ASSERT, so a null context is reported here and
    // still handed back to the caller.
    EXPECT_TRUE(result.uiContext);
    return result.uiContext;
}

/// A runtime of the type for the dialog, configured as the runner configures one.
boost::shared_ptr<dialogRuntime> Runtime(uitest::DialogRunFixture& fixture, const std::wstring& type,
                                         const std::wstring& library = L"TestDialogs",
                                         const std::wstring& dialogName = L"Welcome")
{
    const boost::shared_ptr<dialogRuntime> runtime = CreateDialogRuntime(type, 0, 0);
    runtime->SetResourceDir(fixture.temp.WSub("resources"));
    runtime->SetBinaryDir(fixture.UIFolder());
    runtime->SetDialog(library, dialogName);
    // The context is made for "Welcome" whatever dialogName says. A case can therefore name a
    // dialog unknown to the library, such as "Nobody", and still get as far as the library call.
    runtime->SetUIContext(Context(fixture, L"Welcome"));
    return runtime;
}

TEST(dialogRuntime, SilentRuntimeChecksTheWritePropertiesAndNeverCallsTheLibrary)
{
    uitest::DialogRunFixture fixture;
    fixture.Script(L"Welcome", DES_Back); // what the library would answer
    const boost::shared_ptr<dialogRuntime> runtime = Runtime(fixture, L"SILENT");
    EXPECT_TRUE(runtime->IsSilent());
    EXPECT_TRUE(boost::dynamic_pointer_cast<dialogRuntime_Silent>(runtime));

    {
        testsupport::LogCapture log;
        const DialogExecuteResult result = runtime->execute();
        EXPECT_EQ(DES_Next, result.exitState);
        // A passed check leaves the results pointer null; it is set only in the failing run below,
        // so callers must test it before reading allValid.
        EXPECT_FALSE(result.validationResults);
        EXPECT_EQ((Texts{L"dialogRuntime::execute() Welcome", L"dialogRuntime::writePropertiesIsValidate()"}),
                  log.Lines(InstallLog::DebugLevel));
    }

    // The required "InstallDir" left empty fails the blocking check.
    fixture.context->Set(L"_$InstallDir", L"");
    // The same runtime runs again with the context it was given earlier. It sees the emptied
    // property, so the values are read at each execute and not when the context is set.
    const DialogExecuteResult result = runtime->execute();
    EXPECT_EQ(DES_WritePropertiesIsNotValidated, result.exitState);
    ASSERT_TRUE(result.validationResults);
    EXPECT_FALSE(result.validationResults->allValid);
    // The results are keyed by severity in a multimap, so several messages can share one severity.
    EXPECT_EQ((std::multimap<int, std::wstring>{{ValidatorSeverityBlocking, L"Fill in every field."}}),
              result.validationResults->results);

    // This covers both executions, the passing one and the failing one.
    EXPECT_TRUE(fixture.Calls().empty());
}

TEST(dialogRuntime, MFCRuntimeCallsTheLibraryAndAnUnknownTypeGivesARuntimeThatOnlyAnswersNext)
{
    uitest::DialogRunFixture fixture;
    fixture.Script(L"Welcome", DES_Back);
    fixture.context->Set(L"_$InstallDir", L""); // a check would fail

    {
        testsupport::LogCapture log;
        const boost::shared_ptr<dialogRuntime> runtime = Runtime(fixture, L"MFC");
        EXPECT_FALSE(runtime->IsSilent());
        EXPECT_TRUE(boost::dynamic_pointer_cast<dialogRunTime_MFC>(runtime));
        // The scripted answer comes back unchanged although "InstallDir" is empty, where the
        // SILENT runtime would have answered DES_WritePropertiesIsNotValidated.
        EXPECT_EQ(DES_Back, runtime->execute().exitState);
        EXPECT_EQ(1u, fixture.Calls().size());
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }

    // Only the exact "SILENT" and "MFC" name a runtime; the runner upper-cases a layout's
    // type itself.
    for (const std::wstring type : {L"Foo", L"mfc", L"Silent", L""})
    {
        SCOPED_TRACE(testing::PrintToString(type));
        testsupport::LogCapture log;
        const boost::shared_ptr<dialogRuntime> runtime = Runtime(fixture, type);
        // The error is logged while the runtime is created, so the capture has to start before
        // Runtime() is called. The type is quoted as given, and an empty one leaves two spaces in
        // the line.
        EXPECT_EQ(
            Texts{L"Requested unsupported dialogRuntime type: " + type + L", returning a SILENT runtime"},
            log.Lines(InstallLog::ErrorLevel));
        // The class and the flag disagree on purpose of the fallback: the object is a
        // dialogRuntime_Silent, but IsSilent is false. Code that needs to know whether the write
        // properties get checked must ask IsSilent and not look at the class.
        EXPECT_FALSE(runtime->IsSilent());
        EXPECT_TRUE(boost::dynamic_pointer_cast<dialogRuntime_Silent>(runtime));

        const DialogExecuteResult result = runtime->execute();
        // "InstallDir" is still empty here, so DES_Next with no results shows that this runtime
        // skips the check that a SILENT one makes.
        EXPECT_EQ(DES_Next, result.exitState);
        EXPECT_FALSE(result.validationResults);
        EXPECT_TRUE(log.Contains(InstallLog::DebugLevel,
                                 L"Calling silent dialog for Welcome.  Properties will be unmodified."));
        EXPECT_FALSE(log.Contains(L"dialogRuntime::writePropertiesIsValidate()"));
    }
    // This is still the single call from the MFC block; the four unknown types added none.
    EXPECT_EQ(1u, fixture.Calls().size());
}

TEST(dialogRuntime, FoldersGetOneTrailingSeparatorUnlessEmpty)
{
    // A separator is added only when the last character is not one: "ui" becomes "ui/", while
    // "/ui//" keeps both of its own. The empty folder must stay empty, because turning it into "/"
    // would name the root and hide the missing value from the checks in execute.
    const struct
    {
        std::wstring given;
        std::wstring stored;
    } cases[] = {
        {L"", L""},      {L"/ui", L"/ui/"}, {L"/ui/", L"/ui/"},
        {L"ui", L"ui/"}, {L"/", L"/"},      {L"/ui//", L"/ui//"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.given));
        const boost::shared_ptr<dialogRuntime> runtime = CreateDialogRuntime(L"MFC", 0, 0);
        runtime->SetBinaryDir(c.given);
        runtime->SetResourceDir(c.given);
        EXPECT_EQ(c.stored, runtime->GetBinaryDir());
        EXPECT_EQ(c.stored, runtime->GetResourceDir());
    }
}

TEST(dialogRuntimeDeathTest, EmptyFoldersAndNamesAreBrokenInvariants)
{
    testsupport::ForkedDeathTests forked;
    uitest::DialogRunFixture fixture;
    // Each case starts from a complete runtime and spoils one setting, so the assertion that fires
    // can be traced to that setting. The first two cases show that a silent runtime needs its
    // binary folder just as an MFC one does.
    const struct
    {
        const char* name;
        std::wstring type;
        std::function<void(dialogRuntime&)> spoil;
        // The asserted expression as it is spelled in the code, so renaming a member of
        // dialogRuntime means changing it here too.
        std::string condition;
        std::string message;
    } cases[] = {
        {"no binary folder", L"MFC", [](dialogRuntime& r) { r.SetBinaryDir(L""); }, "!m_binaryDir.empty()",
         "[dialogRuntime error] m_binaryDir is empty"},
        {"no binary folder, silent", L"SILENT", [](dialogRuntime& r) { r.SetBinaryDir(L""); },
         "!m_binaryDir.empty()", "[dialogRuntime error] m_binaryDir is empty"},
        {"no library", L"MFC", [](dialogRuntime& r) { r.SetDialog(L"", L"Welcome"); }, "!m_dialogDLL.empty()",
         "[dialogRuntime error] m_dialogDLL is empty"},
        {"no dialog name", L"MFC", [](dialogRuntime& r) { r.SetDialog(L"TestDialogs", L""); },
         "!m_dialogName.empty()", "[dialogRuntime error] m_dialogName is empty"},
        {"no resource folder", L"MFC", [](dialogRuntime& r) { r.SetResourceDir(L""); },
         "!m_resourceDir.empty()", "[dialogRuntime error] m_resourceDir is empty"},
        // An unknown type takes the library path of execute, so it needs the names too.
        {"no library, unknown type", L"Foo", [](dialogRuntime& r) { r.SetDialog(L"", L"Welcome"); },
         "!m_dialogDLL.empty()", "[dialogRuntime error] m_dialogDLL is empty"},
        {"no context", L"MFC", [](dialogRuntime& r) { r.SetUIContext(boost::shared_ptr<IUIContext>()); },
         "m_uiContext", "[dialogRuntime error] the dialog's context is not set"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new runtime for each case keeps one spoiled setting from reaching the next case.
        const boost::shared_ptr<dialogRuntime> runtime = Runtime(fixture, c.type);
        c.spoil(*runtime);
        EXPECT_VELMORA_ASSERT_MSG(runtime->execute(), c.condition, c.message);
    }
}

TEST(dialogRuntime, TheLibrarySeesTheDialogNameTwoZeroWordsAndTheContextOnTheCallingThread)
{
    uitest::DialogRunFixture fixture;
    fixture.Script(L"Welcome", DES_Next);
    const boost::shared_ptr<dialogRuntime> runtime = Runtime(fixture, L"MFC");
    // The capture starts after the set-up, so the first debug line is the one execute writes
    // itself.
    testsupport::LogCapture log;
    EXPECT_EQ(DES_Next, runtime->execute().exitState);

    const std::vector<testdialogs::Call> calls = fixture.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(L"Welcome", calls[0].dialogName);
    // Runtime() creates the runtime with two zeros, and the library receives zero for both words.
    EXPECT_EQ(0, calls[0].word1);
    EXPECT_EQ(0, calls[0].word2);
    EXPECT_NE(nullptr, calls[0].context);
    // The library is called directly on the caller's thread, so execute does not return before the
    // dialog has answered.
    EXPECT_EQ(static_cast<long>(Platform::GetCurrentThreadId()), calls[0].thread);
    EXPECT_EQ(L"argument text", calls[0].dialogArgument);

    // The dialog's properties are dumped before the call, values of hidden and undeclared
    // properties masked.
    const Texts debug = log.Lines(InstallLog::DebugLevel);
    // Only the first three lines are fixed; what follows depends on the properties in the bank.
    // The size is asserted first because the lines are then read by index.
    ASSERT_GE(debug.size(), 3u);
    EXPECT_EQ(L"dialogRuntime::execute() Welcome", debug[0]);
    EXPECT_EQ(L"Dialog's properties...", debug[1]);
    EXPECT_EQ(L"+====== DUMP FOR PROPERTYBANK =======", debug[2]);
    // The library did receive this value, as checked above, but it must not appear in the log.
    EXPECT_FALSE(log.Contains(L"argument text"));
}

TEST(dialogRuntime, ALibraryThatCannotBeCalledGivesUnknownErrorAndAnUnknownNameItsErrorLine)
{
    uitest::DialogRunFixture fixture;
    const std::wstring notPlain = L"Dialog library name is not a plain file name: ";
    // The NUL case gives the length 13 explicitly: eleven characters of "TestDialogs", the NUL and
    // the "x". Without it the string would end at the NUL and name the valid library. The expected
    // log line shows the NUL as a backslash and a zero, so the refused name stays readable.
    const struct
    {
        const char* name;
        std::wstring library;
        std::wstring dialogName;
        int exitState;
        std::wstring lastError; // the runtime's own (the loader logs its lines first)
    } cases[] = {
        {"no entry point", L"NoEntryPoint", L"Welcome", DES_UnknownError, L""},
        {"no library", L"Missing", L"Welcome", DES_UnknownError, L""},
        {"a path", L"../ui/TestDialogs", L"Welcome", DES_UnknownError, notPlain + L"../ui/TestDialogs"},
        {"a backslash", L"ui\\TestDialogs", L"Welcome", DES_UnknownError, notPlain + L"ui\\TestDialogs"},
        {"a NUL", std::wstring(L"TestDialogs\0x", 13), L"Welcome", DES_UnknownError,
         notPlain + L"TestDialogs\\0x"},
        {"an unknown dialog", L"TestDialogs", L"Nobody", DES_InvalidDialogName,
         L"[dialogRuntime error] dialogName Nobody is not found in the library TestDialogs"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const boost::shared_ptr<dialogRuntime> runtime = Runtime(fixture, L"MFC", c.library, c.dialogName);
        testsupport::LogCapture log;
        // The four outcomes without a library call and the one missing entry point share
        // DES_UnknownError, so only the log tells them apart. DES_InvalidDialogName is kept for a
        // library that was called and did not know the name.
        EXPECT_EQ(c.exitState, runtime->execute().exitState);
        const Texts errors = log.Lines(InstallLog::ErrorLevel);
        ASSERT_FALSE(errors.empty());
        // An empty lastError means that some error line must exist, but its text is not compared.
        if (!c.lastError.empty())
        {
            EXPECT_EQ(c.lastError, errors.back());
        }
    }
    // Only the unknown dialog reached the library.
    const std::vector<testdialogs::Call> calls = fixture.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(L"Nobody", calls[0].dialogName);
}

TEST(dialogRuntime, SilentMessageDialogLogsTheMessageByType)
{
    // Types 0, 1 and 2 are logged as error, warning and information. Any other type tried here
    // logs nothing and answers 2. Being logged does not decide the answer: type 0 is logged and
    // still answers 2, while 1 and 2 answer 0.
    const struct
    {
        int type;
        int answer;
        int level; // 0: not logged
    } cases[] = {
        {0, 2, InstallLog::ErrorLevel},
        {1, 0, InstallLog::WarnLevel},
        {2, 0, InstallLog::InfoLevel},
        {3, 2, 0},
        {-1, 2, 0},
    };
    // Here the fallback for an unknown type behaves like a SILENT runtime, unlike in execute,
    // where the two differ.
    for (const bool silentFlag : {true, false})
    {
        // Message dialogs need no folders, names or context, so Runtime() is not used. Creating
        // the "Foo" runtime logs an error, which stays out of the counts below because each
        // capture starts later.
        const boost::shared_ptr<dialogRuntime> runtime =
            CreateDialogRuntime(silentFlag ? L"SILENT" : L"Foo", 0, 0);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << "type " << c.type << (silentFlag ? "" : ", unknown runtime type"));
            testsupport::LogCapture log;
            EXPECT_EQ(c.answer, runtime->executeMessageDialog(c.type, L"Line one\nline two"));
            const std::vector<LogRecord> records = log.Records();
            if (c.level == 0)
            {
                EXPECT_TRUE(records.empty()) << log.Dump();
                continue;
            }
            // A message of two lines must stay one record with its line break, not become a record
            // for each line.
            ASSERT_EQ(1u, records.size()) << log.Dump();
            EXPECT_EQ(c.level, records[0].level);
            EXPECT_EQ(L"Line one\nline two", records[0].text);
        }
    }
}

TEST(dialogRuntimeDeathTest, OnlySilentRuntimesAreAskedForMessageDialogs)
{
    testsupport::ForkedDeathTests forked;
    // The asserted condition is the constant false, so the failure does not come from the folders
    // and names left unset here.
    const boost::shared_ptr<dialogRuntime> runtime = CreateDialogRuntime(L"MFC", 0, 0);
    EXPECT_VELMORA_ASSERT_MSG(
        runtime->executeMessageDialog(1, L"Look again."), "false",
        "Unexpectedly called dialogRuntime::executeMessageDialog() with message: Look again.");
}
} // namespace
