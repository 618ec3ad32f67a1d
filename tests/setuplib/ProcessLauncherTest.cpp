/*
 * Starts programs through the launcher and checks three things: the arguments that arrive, the
 * "launchCmd:" line printed on the console, and the number answered for the way the program ended.
 * Some tests put a RecordingRunner in place of the real process runner to look at the exact call
 * without starting anything; the others run a helper program or /bin/sh. Standard output is
 * captured around each launch, because the launcher prints its line there. The last tests cover
 * SplitCommandLine, the counterpart of the quoting used on that line.
 */
#include "setuplib/ProcessLauncher.h"

#include "platform/ProcessRunner.h"
#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const std::string Recorder = VELMORA_FIXTURE_ARGUMENT_RECORDER;

// Treats NUL as a terminator, not a separator: "a", NUL, NUL, "b", NUL gives "a", "" and "b".
// Empty arguments survive, and text after the last NUL would be dropped.
std::vector<std::string> SplitAtNul(const std::string& text)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    return pieces;
}

// Starts nothing: it keeps the program and arguments of the latest call and answers with m_code,
// which a test sets beforehand.
class RecordingRunner final : public IProcessRunner
{
  public:
    int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) override
    {
        m_program = program;
        m_arguments = arguments;
        return m_code;
    }
    int RunAndWaitHandingOver(const std::string& program, int, const std::vector<std::string>& arguments,
                              const std::string& content) override
    {
        // Keeps the content, ignores the descriptor and leaves the rest to RunAndWait, so both
        // ways of launching fill the same fields.
        m_handedOver = content;
        return RunAndWait(program, arguments);
    }
    std::string m_program;
    std::string m_handedOver;
    std::vector<std::string> m_arguments;
    int m_code = 0;
};

TEST(ProcessLauncher, RunsTheProgramWaitsAndDeliversArgumentsIntact)
{
    testsupport::TempFolder temp;
    const std::string output = temp.Sub("arguments.bin");
    // The first argument tells the helper where to write. The others are texts that quoting or a
    // shell would spoil: spaces, quotes, a trailing backslash, nothing at all, shell commands and
    // a letter outside ASCII.
    const std::vector<std::wstring> arguments = {
        temp.WSub("arguments.bin"),
        L"two words",
        L"say \"hi\"",
        L"trailing\\",
        L"",
        L"$(touch " + temp.WSub("pwned") + L"); echo `id` | cat > x",
        L"Caf\u00e9",
        L"-l=C:\\logs",
    };

    testing::internal::CaptureStdout();
    LaunchProcessAndWait(ToWideString(Recorder), arguments, true);
    const std::string printed = testing::internal::GetCapturedStdout();

    // The helper writes its file only after a pause, so it exists only if we waited.
    const std::vector<std::string> received = SplitAtNul(testsupport::ReadFile(output));
    std::vector<std::string> expected;
    // Starts at 1 because the helper's output path is not part of what it records.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        expected.push_back(ToUtf8String(arguments[i]));
    EXPECT_EQ(expected, received);
    EXPECT_FALSE(std::ifstream(temp.Sub("pwned")).good()); // no shell saw the text
    EXPECT_EQ(0u, printed.find("launchCmd: " + Recorder + " ")) << printed;
}

TEST(ProcessLauncher, MasksPropertyValuesOnTheConsoleLine)
{
    const auto runner = boost::make_shared<RecordingRunner>();
    testsupport::ScopedOverride scoped(SetProcessRunner, runner);
    // What counts is the first equals sign: "A=1=2" keeps just "A=", and "=v" is masked although
    // its name is empty. Arguments without one, such as "-engine" and the path after it, are
    // printed unchanged.
    const std::vector<std::wstring> arguments = {
        L"-engine",     L"/opt/velmora/", L"PASSWORD=s3cret", L"A=1=2",
        L"-password=x", L"--key=y",       L"plain",           L"=v"};

    testing::internal::CaptureStdout();
    LaunchProcessAndWait(L"/opt/velmora/Velmora", arguments, false);
    const std::string printed = testing::internal::GetCapturedStdout();

    // The mask is eight stars whatever it covers. The values here are six, three and one
    // characters long, so the line does not give away their length.
    EXPECT_EQ("launchCmd: /opt/velmora/Velmora -engine /opt/velmora/ PASSWORD=******** A=******** "
              "-password=******** --key=******** plain =********\n",
              printed);
    // The process itself gets the real values.
    EXPECT_EQ("/opt/velmora/Velmora", runner->m_program);
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ((std::vector<std::string>{"-engine", "/opt/velmora/", "PASSWORD=s3cret", "A=1=2", "-password=x",
                                        "--key=y", "plain", "=v"}),
              runner->m_arguments);
}

TEST(ProcessLauncher, CommandTextIsSplitIntoAnArgumentVector)
{
    const auto runner = boost::make_shared<RecordingRunner>();
    testsupport::ScopedOverride scoped(SetProcessRunner, runner);
    testing::internal::CaptureStdout();
    LaunchProcessAndWait(L"/opt/Velmora", L"-q \"KEY=a b\" \"\" x;rm", false);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<std::string>{"-q", "KEY=a b", "", "x;rm"}), runner->m_arguments);
    // The line is put together anew from the split arguments. "KEY=a b" loses its quotes since the
    // masked form has no space, while the empty argument needs a pair of quotes to be visible at
    // all.
    EXPECT_EQ("launchCmd: /opt/Velmora -q KEY=******** \"\" x;rm\n", printed);
}

TEST(ProcessLauncher, MissingProgramReturnsAtOnceWithoutFurtherLines)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LaunchNotStarted,
              LaunchProcessAndWait(temp.WSub("no-such-program"), std::vector<std::wstring>{L"x"}, false));
    const std::string printed = testing::internal::GetCapturedStdout();
    // The line is printed before the start is attempted, so it appears even for a program that
    // does not exist.
    EXPECT_EQ("launchCmd: " + temp.Sub("no-such-program") + " x\n", printed);
    // A plain launch leaves the failure to its return value. The launch that hands a file over
    // differs: it also logs an error, as checked further down.
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

TEST(ProcessLauncher, AnswersHowTheProgramEndedAsAShellReportsIt)
{
    const auto runner = boost::make_shared<RecordingRunner>();
    testsupport::ScopedOverride scoped(SetProcessRunner, runner);
    // The runner's codes: an exit code, 256 + a signal, 72 for a failed exec, -1 for no process.
    const std::pair<int, int> cases[] = {{0, 0},
                                         {4, 4},
                                         {255, 255},
                                         {256 + 9, 137},
                                         {256 + 15, 143},
                                         {72, LaunchNotStarted},
                                         {-1, LaunchNotStarted}};
    // Signals move from the runner's base of 256 to the shell's base of 128, so 265 becomes 137.
    // Exit codes up to 255 pass through unchanged, except 72, which is taken as a failed exec.
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.first);
        runner->m_code = row.first;
        testing::internal::CaptureStdout();
        EXPECT_EQ(row.second, LaunchProcessAndWait(L"/opt/Velmora", std::vector<std::wstring>{}, false));
        // Ends the capture and discards the text, which keeps the launch line out of the test's
        // own output.
        testing::internal::GetCapturedStdout();
    }
}

TEST(ProcessLauncher, AProgramKilledByASignalAnswers128PlusTheSignal)
{
    testing::internal::CaptureStdout();
    // No runner is replaced here, so a real shell is started. Within it $$ is its own process id,
    // so the shell kills itself and the waiting side sees a signal instead of an exit code.
    EXPECT_EQ(128 + 9,
              LaunchProcessAndWait(L"/bin/sh", std::vector<std::wstring>{L"-c", L"kill -9 $$"}, false));
    EXPECT_EQ(3, LaunchProcessAndWait(L"/bin/sh", std::vector<std::wstring>{L"-c", L"exit 3"}, false));
    testing::internal::GetCapturedStdout();
}

/// The handed-over file: on descriptor 3 from its start, nothing else above standard
/// error, a file in memory no path names; the program ends as a shell reports it. So it is
/// for a program started by name and for one started through a descriptor of it, whose
/// descriptor the program never holds.
TEST(ProcessLauncher, HandsAFileOverOnDescriptorThreeAndAnswersAsAShellReportsIt)
{
    for (const bool byDescriptor : {false, true})
    {
        SCOPED_TRACE(byDescriptor ? "started through its descriptor" : "started by name");
        testsupport::TempFolder temp;
        // A descriptor of -1 means that the program is started by its name. O_CLOEXEC closes this
        // one on exec, in keeping with the listing below, which must not show it.
        const int shell = byDescriptor ? ::open("/bin/sh", O_RDONLY | O_CLOEXEC) : -1;
        ASSERT_EQ(byDescriptor, shell >= 0);
        // The script writes to three files what it sees: the content read from descriptor 3, the
        // numbers of the open descriptors and the name behind descriptor 3. Its exit code 5 then
        // proves that it ran to the end.
        const std::string script = "cat <&3 >" + temp.Sub("read") + "; ls /proc/self/fd >" + temp.Sub("fds") +
                                   "; readlink /proc/self/fd/3 >" + temp.Sub("name") + "; exit 5";
        // The first command alone writes the three files, so the checks after the loop concern
        // that run; the other two are there for their answers, 137 and 143.
        const std::pair<std::string, int> cases[] = {
            {script, 5}, {"kill -9 $$", 128 + 9}, {"kill -TERM $$", 128 + 15}};
        for (const auto& [command, code] : cases)
        {
            SCOPED_TRACE(command);
            testing::internal::CaptureStdout();
            EXPECT_EQ(code, LaunchProcessHandingOverAndWait(
                                L"/bin/sh", shell, std::vector<std::wstring>{L"-c", ToWideString(command)},
                                std::string("a=1\0secret=s\0", 13), false));
            testing::internal::GetCapturedStdout();
        }
        // The length is given because the text contains NULs, at which the constructor without a
        // length would stop. "a=1" with its NUL is 4 bytes and "secret=s" with its own is 9,
        // together 13.
        EXPECT_EQ(std::string("a=1\0secret=s\0", 13), testsupport::ReadFile(temp.Sub("read")));
        // 4 is the listing's own; the engine's descriptors stay out.
        EXPECT_EQ("0\n1\n2\n3\n4\n", testsupport::ReadFile(temp.Sub("fds")));
        EXPECT_EQ(0u, testsupport::ReadFile(temp.Sub("name")).find("/memfd:"))
            << testsupport::ReadFile(temp.Sub("name"));

        // A program that cannot be run starts nothing: by name one that is not there, by
        // descriptor one without an execute bit.
        const std::string text = temp.WriteFile("text", "not a program");
        const int notRunnable = byDescriptor ? ::open(text.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        // The error line names the program by this text even when a descriptor is used, so the
        // path must belong to the file that was opened.
        const std::wstring program = byDescriptor ? ToWideString(text) : temp.WSub("no-such-program");
        testsupport::LogCapture capture;
        testing::internal::CaptureStdout();
        EXPECT_EQ(LaunchNotStarted, LaunchProcessHandingOverAndWait(program, notRunnable,
                                                                    std::vector<std::wstring>{}, "x", false));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Could not start process " + program))
            << capture.Dump();
        // When started by name both descriptors are -1 and there is nothing to close.
        if (byDescriptor)
        {
            ::close(shell);
            ::close(notRunnable);
        }
    }
}

TEST(SplitCommandLine, FollowsTheEngineQuotingRules)
{
    struct Case
    {
        std::wstring text;
        std::vector<std::wstring> arguments;
    };
    // Backslashes are special only in front of a quote: a pair gives one backslash, and an odd one
    // left over makes the quote literal, so three and a quote give one backslash and a quote.
    // Elsewhere they stay as written. Quotes may open in the middle of a word, a doubled quote
    // inside quotes stands for one, and an unclosed quote runs to the end of the text.
    const Case cases[] = {
        {L"", {}},
        {L"  a \t b  ", {L"a", L"b"}},
        {L"\"a b\" c", {L"a b", L"c"}},
        {L"\"\"", {L""}},
        {L"x\"y z\"w", {L"xy zw"}},
        {L"\"C:\\a b\\\\\"", {L"C:\\a b\\"}},
        {L"\"say \\\"hi\\\"\"", {L"say \"hi\""}},
        {L"\"a\\\\\\\"b\"", {L"a\\\"b"}},
        {L"a\\b\\\\c", {L"a\\b\\\\c"}},
        {L"\"a\"\"b\"", {L"a\"b"}},
        {L"\"open", {L"open"}},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(ToUtf8String(row.text));
        EXPECT_EQ(row.arguments, SplitCommandLine(row.text));
    }
}

TEST(SplitCommandLine, ReadsBackWhatTheConsoleLineQuotes)
{
    // None of these contains an equals sign, since masking would replace the value and the text
    // could not be read back. The tab is included because it separates arguments and so needs
    // quoting too.
    const std::vector<std::wstring> arguments = {L"", L"a b", L"q\"uote", L"back\\", L"back\\\"q", L"\t"};
    std::vector<std::wstring> expected = {L"/bin/prog"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(expected, SplitCommandLine(MaskedCommandLine(L"/bin/prog", arguments)));
}
} // namespace
