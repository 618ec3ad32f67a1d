// The relaunch of an installed engine, against a stand-in engine that records how it was
// started, and the started engine's side: the properties handed over to it.
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/Property.h"
#include "setuplib/StringConversion.h"
#include "support/platform/EngineRunner.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/ScopedVariable.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "velmora/main/CommandLineFixtures.h"
#include "velmora/main/Driver.h"
#include "velmora/main/DriverPhases.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/EngineCopyRecord.h"
#include "velmora/main/EngineRelaunch.h"
#include "velmora/main/RelaunchProperties.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmora_test_relaunch
{
namespace
{
using maintest::ParseValid;
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
typedef std::vector<std::pair<std::wstring, std::wstring>> Properties;

// A piece counts once its NUL is found, so text after the last NUL is dropped: "a\0b\0" gives "a"
// and "b", while "a\0b" gives just "a". Empty text gives an empty list.
Strings SplitAtNul(const std::string& text)
{
    Strings pieces;
    std::string::size_type start = 0;
    // The search runs in the condition, so the loop ends at the first search without a hit.
    // Setting start to end + 1 steps over the NUL; two NULs side by side therefore give an empty
    // piece.
    for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    return pieces;
}

/// The files below the folder whose content holds the text.
Strings FilesHolding(const std::string& folder, const std::string& text)
{
    Strings holding;
    // The iterator promises no order of files, so a caller expecting several paths would have to
    // sort them before comparing. The one use below expects a single path.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() &&
            testsupport::ReadFile(entry.path().string()).find(text) != std::string::npos)
            holding.push_back(entry.path().string());
    return holding;
}

/// A file in memory that no path names, mode 0600, holding the text, open here on the
/// descriptor answered: what a relaunching engine hands over.
int HandedOverFile(const std::string& text)
{
    // The kernel keeps this name merely as a label, shown as "/memfd:test-handed-over" in the
    // descriptor's link under /proc. No folder entry comes into being, which is what sets this
    // file apart from the "Named" case below.
    const int fd = memfd_create("test-handed-over", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    // The mode is set outright because the loading side refuses a file that its group may read, as
    // the 0640 case below shows.
    EXPECT_EQ(0, fchmod(fd, 0600));
    // The write leaves the file offset at the end of the text, so a reader of this descriptor has
    // to go back to the start or read by position.
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    // The descriptor is left open for the code under test, which closes it; the tests check that
    // with fcntl. Nothing here closes it on another path.
    return fd;
}

/// An install root whose installed engine is the stand-in, a record folder for it, and
/// the run's log file open, as the driver has it when it relaunches.
class InstalledStub
{
  public:
    explicit InstalledStub(const char* exitHow = "0")
        : engineFolder(temp.WSub("root/InstallData/velmora/")),
          engine(temp.Sub("root/InstallData/velmora/Velmora")), logPath(temp.Sub("logs/velmora.log")),
          m_record("VELMORA_STUB_RECORD", temp.Sub("record").c_str()), m_exit("VELMORA_STUB_EXIT", exitHow)
    {
        fs::create_directories(temp.Sub("root/InstallData/velmora"));
        // create_directories leaves the mode to the umask: under 0002 the folder would get 0775,
        // which the relaunch refuses as writable by its group. The explicit 0755 makes the fixture
        // independent of the umask.
        fs::permissions(temp.Sub("root/InstallData/velmora"), fs::perms(0755));
        fs::copy_file(VELMORA_FIXTURE_STUB_ENGINE, engine);
        // The mode and the content have to be final before the record is written, since the
        // relaunch compares the engine with its record. A test that wants a mismatch changes the
        // engine after this constructor.
        fs::permissions(engine, fs::perms(0755));
        // As an engine update leaves the copy: its record lists it.
        EXPECT_TRUE(WriteEngineCopyRecord(engineFolder));
        fs::create_directories(temp.Sub("record"));
        fs::create_directories(temp.Sub("logs"));
        // The log file is opened as part of the fixture so that a relaunch has an open log to
        // close; the first test then looks for logPath among the recorded descriptors.
        InstallLog::AddFileLogTarget(ToWideString(logPath), false, InstallLog::ErrorLevel);
    }
    // The body of a destructor runs before the members are destroyed, so the log file is closed
    // while its folder in temp still exists. A test may have closed the log already, which makes
    // this a second close.
    ~InstalledStub()
    {
        InstallLog::close();
    }

    OptionValueMap Options() const
    {
        // The two empty values stand for options without an argument: they reach the command line
        // as a bare "-skipFirstSequenceDialogs" and "-q". The other four are followed by their
        // value as a separate argument.
        return OptionValueMap{{ENGINE, engineFolder},
                              {BOOTSTRAPPER, temp.WSub("root/")},
                              {LOG_FILE, temp.WSub("logs/")},
                              {DO_INSTALL, L"app-1.0-core-32"},
                              {SKIP_FIRST_SEQUENCE_DIALOGS, L""},
                              {SILENT, L""}};
    }

    bool Ran() const
    {
        return fs::exists(temp.Sub("record/argv.bin"));
    }
    Strings Arguments() const
    {
        // The recorded list starts with the first option and not with the program's name, as the
        // expected list in the first test shows.
        return SplitAtNul(testsupport::ReadFile(temp.Sub("record/argv.bin")));
    }
    Strings Environment() const
    {
        return SplitAtNul(testsupport::ReadFile(temp.Sub("record/environ.bin")));
    }
    /// The hand-over's format line, then its records.
    Strings PropertyRecords() const
    {
        const std::string content = testsupport::ReadFile(temp.Sub("record/properties.bin"));
        // The first entry keeps its newline: for "velmora-relaunch-properties 1\n" it is those 30
        // characters. Without a newline, find gives npos, npos + 1 wraps to 0 and the first entry
        // is empty, so the whole content is then split as records and a comparison still shows
        // what was there.
        Strings records{content.substr(0, content.find('\n') + 1)};
        const Strings rest = SplitAtNul(content.substr(records[0].size()));
        records.insert(records.end(), rest.begin(), rest.end());
        return records;
    }

    // Declared first because the members below are built from it, and so destroyed last, after the
    // variables that point into it are gone.
    testsupport::TempFolder temp;
    std::wstring engineFolder;
    std::string engine;
    std::string logPath;

  private:
    // Both variables are set for the lifetime of the fixture, so an engine started meanwhile
    // inherits them.
    testsupport::ScopedVariable m_record;
    testsupport::ScopedVariable m_exit;
};

// The values are chosen for what could break on the way: a space, quotes and an equals sign, and
// an empty value. The bank lists its ids in its own order, not in the order set here, so the tests
// expect "empty" first.
boost::shared_ptr<BasicPropertyBank> RelaunchBank()
{
    const auto bank = boost::make_shared<BasicPropertyBank>();
    bank->setValue(L"installdir", L"/opt/app dir");
    bank->setValue(L"password", L"s3cret \"quoted\" = x");
    bank->setValue(L"empty", L"");
    // This id contains "$" but does not begin with it, so it is handed over like an ordinary
    // property. The next one begins with "$" and is held back.
    bank->setValue(L"_$features", L"core;docs");
    bank->setValue(L"$ui.binary.dir", L"/tmp/evil/");
    return bank;
}

TEST(RelaunchInstalledEngine, HandsOptionsOnTheCommandLineAndPropertiesInAFileNoPathNames)
{
    InstalledStub stub;
    testsupport::LogCapture log;
    testing::internal::CaptureStdout();
    const int code = RelaunchInstalledEngine(stub.Options(), RelaunchBank());
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, code) << log.Dump();

    // Options only: no property, no value of one, on a command line others can read.
    EXPECT_EQ(
        (Strings{"-engine", ToUtf8String(stub.engineFolder), "-bootstrapper", stub.temp.Sub("root/"), "-l",
                 stub.temp.Sub("logs/"), "-i", "app-1.0-core-32", "-skipFirstSequenceDialogs", "-q"}),
        stub.Arguments());
    EXPECT_EQ(std::string::npos, printed.find("s3cret")) << printed;

    // The properties, but the engine's own "$" ids, in the bank's order, in a private file
    // in memory on descriptor 3, which no path names: nothing of them reaches a disk.
    EXPECT_EQ((Strings{"velmora-relaunch-properties 1\n", "empty=", "installdir=/opt/app dir",
                       "password=s3cret \"quoted\" = x", "_$features=core;docs"}),
              stub.PropertyRecords());
    // A find that answers 0 means the recorded text begins with "/memfd:", not merely that it
    // contains it.
    EXPECT_EQ(0u, testsupport::ReadFile(stub.temp.Sub("record/handed-over.txt")).find("/memfd:"));
    EXPECT_NE(std::string::npos,
              testsupport::ReadFile(stub.temp.Sub("record/handed-over.txt")).find(" 600 0"));
    const Strings environment = stub.Environment();
    EXPECT_NE(environment.end(),
              std::find(environment.begin(), environment.end(), "VELMORA_RELAUNCH_PROPERTIES=3"));
    // The variable is meant for the started engine alone, so this process must not have it in its
    // own environment afterwards.
    EXPECT_EQ(nullptr, std::getenv(RelaunchPropertiesVariable));
    EXPECT_EQ(Strings{stub.temp.Sub("record/properties.bin")}, FilesHolding(stub.temp.Path(), "s3cret"));

    // The log names every property with its value masked, and was closed before the start.
    const std::wstring line = L"Velmora command line: -engine \"" + stub.engineFolder +
                              L"\" -bootstrapper \"" + stub.temp.WSub("root/") + L"\" -l \"" +
                              stub.temp.WSub("logs/") +
                              L"\" -i \"app-1.0-core-32\" -skipFirstSequenceDialogs -q \"empty=********\" "
                              L"\"installdir=********\" \"password=********\" \"_$features=********\"";
    // The empty value is masked with the same eight stars as the others, so the log does not even
    // tell whether a property has a value.
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, line)) << log.Dump();
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel,
                     L"Not handed to the relaunched engine, which computes it itself: $ui.binary.dir"));
    EXPECT_FALSE(log.Contains(L"s3cret"));
    EXPECT_EQ(std::string::npos,
              testsupport::ReadFile(stub.temp.Sub("record/parent-fds.txt")).find(stub.logPath));
}

TEST(RelaunchInstalledEngine, TheRunEndsWithTheStartedEnginesExitCode)
{
    // An ordinary exit passes its code through unchanged. An end by a signal becomes 128 plus the
    // signal's number, as shells report it: SIGKILL is 9, which gives 137.
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"4", 4}, {"SIGKILL", 137}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.first);
        InstalledStub stub(row.first);
        // The phases are replaced so that RunDriver reaches the relaunch without the real
        // start-up: the first goes on, the second ends the run with the child's code. The test
        // thus covers the way of that code from the child out of RunDriver, not just the
        // relaunch's return value.
        DriverPhases phases;
        phases.startUp = [](SettledAtStartUp&, DriverRunState&) { return PhaseResult::GoOn(); };
        // The fixture is captured by reference, which holds because it is declared in the same
        // round and outlives the RunDriver call.
        phases.propertyBanksAndFirstSequence = [&stub](DriverRunState&) {
            return PhaseResult::EndWithChildCode(RelaunchInstalledEngine(stub.Options(), RelaunchBank()));
        };
        const wchar_t* argv[] = {L"Velmora"};
        testing::internal::CaptureStdout();
        EXPECT_EQ(row.second, RunDriver(1, argv, phases));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(stub.Ran());
    }
}

/// The engine started is the copy the root's launcher would run: in folders no other
/// user may change from "/" down, and as its record says it was made.
TEST(RelaunchInstalledEngine, RunsNoEngineThatAnotherUserMayChangeOrThatIsNotAsItWasMade)
{
    // A mode other than 0 is set on the changed path. A mode of 0 is no mode to set but asks for
    // text to be appended to the file. The field why is a printf format whose %u takes the owner's
    // id.
    const struct
    {
        const char* name;
        const char* changed;
        unsigned mode;
        const char* why;
    } cases[] = {
        {"group-writable engine", "root/InstallData/velmora/Velmora", 0775,
         " (owner %u, mode 0775) is writable by its group or by others"},
        {"group-writable copy", "root/InstallData/velmora", 0775,
         " (owner %u, mode 0775) is writable by its group or by others"},
        {"a root others may write", "root", 0777,
         " (owner %u, mode 0777) is writable by its group or by others"},
        {"its engine changed since its record was written", "root/InstallData/velmora/Velmora", 0,
         " is not the file the copy was made with (cut short or changed)"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        InstalledStub stub;
        const std::string changed = stub.temp.Sub(row.changed);
        if (row.mode != 0)
            fs::permissions(changed, fs::perms(row.mode));
        else
            std::ofstream(changed, std::ios::app) << "changed";
        testsupport::LogCapture log;
        EXPECT_EQ(1, RelaunchInstalledEngine(stub.Options(), RelaunchBank()));
        EXPECT_FALSE(stub.Ran());
        char why[128];
        // The files belong to the effective user of the test, so that id is the owner in the
        // message. The last case has no %u, and snprintf ignores a surplus argument. The longest
        // text is about 70 characters, well within the buffer.
        std::snprintf(why, sizeof why, row.why, static_cast<unsigned>(::geteuid()));
        // The error lines are compared as a whole list, so a further error line would fail the
        // test too. The second line names the path that was changed, which may be a folder above
        // the engine and not the engine itself.
        EXPECT_EQ((std::vector<std::wstring>{L"Relaunch of the installed engine failed: " +
                                                 ToWideString(stub.engine),
                                             L"  Not run: " + ToWideString(changed + why) + L"."}),
                  log.Lines(InstallLog::ErrorLevel));
    }
}

TEST(RelaunchInstalledEngine, AnEngineThatCannotStartFailsTheRunInItsLog)
{
    for (const bool missing : {true, false})
    {
        SCOPED_TRACE(missing ? "missing" : "not executable");
        InstalledStub stub;
        if (missing)
            fs::remove(stub.engine);
        else
            fs::permissions(stub.engine, fs::perms(0644));
        testing::internal::CaptureStdout();
        EXPECT_EQ(1, RelaunchInstalledEngine(stub.Options(), RelaunchBank()));
        testing::internal::GetCapturedStdout();
        // The log is closed before its file is read, so that what was logged is in the file by
        // then.
        InstallLog::close();
        EXPECT_FALSE(stub.Ran());
        EXPECT_NE(std::string::npos, testsupport::ReadFile(stub.logPath)
                                         .find("Relaunch of the installed engine failed: " + stub.engine))
            << testsupport::ReadFile(stub.logPath);
    }
}

TEST(RelaunchInstalledEngine, AHandedOverFileThatCannotBeWrittenRunsNothing)
{
    for (const Platform::FileOperation step : {Platform::FileOperation::Mode, Platform::FileOperation::Write})
    {
        SCOPED_TRACE(Platform::FileOperationName(step));
        // The fixture is built before the faulty file system is put in place, so nothing it does
        // can use up the first call that is meant to fail.
        InstalledStub stub;
        testsupport::LogCapture log;
        {
            const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
            // The engine's own checks change and write nothing: each step's first call is
            // the handed-over file's.
            faults->FailCall(step, 1, ENOSPC);
            // The override ends with this block, so the checks after it and the clean-up of the
            // fixture run with the former file system again.
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            testing::internal::CaptureStdout();
            EXPECT_EQ(1, RelaunchInstalledEngine(stub.Options(), RelaunchBank()));
            testing::internal::GetCapturedStdout();
        }
        EXPECT_FALSE(stub.Ran());
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Relaunch of the installed engine failed: "))
            << log.Dump();
    }
}

// ---- The started engine's side.

Properties PropertiesOf(const boost::shared_ptr<BasicPropertyBank>& bank)
{
    Properties properties;
    // The pointer is kept in a variable on purpose. Looping over *bank->getPropertyIds() directly
    // could destroy the temporary pointer, and with it the list, before the first round.
    const boost::shared_ptr<std::vector<std::wstring>> ids = bank->getPropertyIds();
    for (const std::wstring& id : *ids)
        properties.emplace_back(id, bank->getValue(id));
    return properties;
}

TEST(LoadRelaunchProperties, AddsTheHandedOverPropertiesWithTheCommandLinesPrecedence)
{
    // The bank goes through the same two steps as in a relaunch: collecting drops
    // "$ui.binary.dir", encoding turns the rest into the file's text. That is why the id is
    // missing from the expected result and the load is not refused.
    const int fd = HandedOverFile(EncodeRelaunchProperties(CollectRelaunchProperties(RelaunchBank())));
    const testsupport::ScopedVariable variable(RelaunchPropertiesVariable, std::to_string(fd).c_str());
    // installdir is given here and in the handed-over file with different values. The handed-over
    // "/opt/app dir" wins, while "other", which the file does not have, stays as the command line
    // set it.
    const CommandLineOptions options = ParseValid({L"-q", L"installdir=/from/the/command/line", L"other=1"});
    testsupport::LogCapture log;
    EXPECT_TRUE(LoadRelaunchProperties(options).GoesOn());

    EXPECT_EQ((Properties{{L"empty", L""},
                          {L"installdir", L"/opt/app dir"},
                          {L"other", L"1"},
                          {L"password", L"s3cret \"quoted\" = x"},
                          {L"_$features", L"core;docs"}}),
              PropertiesOf(options.GetPropertyBank()));
    // The loader takes the variable out of the environment, so a process started later does not
    // inherit a number whose descriptor is closed by then.
    EXPECT_EQ(nullptr, std::getenv(RelaunchPropertiesVariable));
    EXPECT_FALSE(log.Contains(L"s3cret"));
    // Read once, and closed.
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));

    // Without the variable nothing is read.
    EXPECT_TRUE(LoadRelaunchProperties(ParseValid({})).GoesOn());
}

/// A relaunch goes from the media's engine to the install root's copy, which may be newer:
/// the hand-over of every older format, as an engine of that format made it (kept as
/// files), reads as this engine's own.
TEST(DecodeRelaunchProperties, ReadsTheHandOverOfEveryFormatUpToItsOwn)
{
    // The note holds an equals sign, so a record must be split at the first one: "Note=a=b" is the
    // id "Note" with a value beginning "a=b". The letter outside ASCII tests the text encoding,
    // and the last entry an empty value.
    const RelaunchPropertyList expected = {
        {L"InstallDocs", L"true"}, {L"Note", L"a=b \u00FCber"}, {L"Empty", L""}};
    // The loop includes the current version, so raising RelaunchPropertiesFormatVersion requires a
    // further "format-N" folder with its handover.bin. The stored files of older formats have to
    // stay as they are.
    for (int format = 0; format <= RelaunchPropertiesFormatVersion; ++format)
    {
        SCOPED_TRACE(format);
        const std::string content = testsupport::ReadFile(
            testsupport::TestDataFolder("RelaunchProperties", "format-" + std::to_string(format)) +
            "/handover.bin");
        RelaunchPropertyList properties;
        std::string failure;
        EXPECT_TRUE(DecodeRelaunchProperties(content, properties, failure)) << failure;
        EXPECT_EQ(expected, properties);
    }
    // This engine's own, written and read back.
    RelaunchPropertyList properties;
    // The stored files cover reading alone; this round trip checks that what the encoder writes
    // now is read back in the same order with the same values.
    std::string failure;
    EXPECT_TRUE(DecodeRelaunchProperties(EncodeRelaunchProperties(expected), properties, failure));
    EXPECT_EQ(expected, properties);
}

TEST(LoadRelaunchProperties, EndsTheRunOnAFileItMustNotTake)
{
    // A fault selects in the switch below how the file is made and what the variable says; the
    // expected outcome stands in the table.
    enum class Fault
    {
        EngineId,
        GroupReadable,
        Named,
        NoDescriptor,
        NotANumber,
        CutShort,
        NoVersion,
        NewerFormat,
        StandardError,
    };
    struct Case
    {
        const char* name;
        Fault fault;
        // A forbidden id counts as an invalid command line, while trouble with the file or its
        // descriptor counts as unusable input.
        EngineExitCode code;
        const char* reason;
    };
    const Case cases[] = {
        {"an engine id", Fault::EngineId, EngineExitCode::InvalidCommandLine,
         "Property \"$ui.binary.dir\" cannot be handed over by a relaunching engine: ids beginning with "
         "\"$\" "
         "belong to the engine."},
        {"group-readable", Fault::GroupReadable, EngineExitCode::UnusableInput,
         "  not a private file of this user"},
        {"a file a path names", Fault::Named, EngineExitCode::UnusableInput,
         "  a file a path names, not one handed over"},
        {"a descriptor that is not open", Fault::NoDescriptor, EngineExitCode::UnusableInput,
         "  Bad file descriptor"},
        {"no number", Fault::NotANumber, EngineExitCode::UnusableInput, "  the variable names no descriptor"},
        {"a record cut short, without the format line", Fault::CutShort, EngineExitCode::UnusableInput,
         "  no hand-over this engine reads: it ends inside a record (no NUL byte after its last record)"},
        {"a format line without a version", Fault::NoVersion, EngineExitCode::UnusableInput,
         "  no hand-over this engine reads: its format line \"velmora-relaunch-properties x\" names no "
         "format "
         "version (not one an engine made)"},
        {"a newer engine's hand-over", Fault::NewerFormat, EngineExitCode::UnusableInput,
         "  a hand-over in format 2; this engine reads formats 0 to 1 (the relaunching engine is a newer "
         "one)"},
        // Refused before anything is closed: the test's own standard error stays open.
        {"the engine's standard error", Fault::StandardError, EngineExitCode::UnusableInput,
         "  descriptor 2 is one of the engine's standard streams, not a hand-over"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        // Encoding does not filter ids; that is done when the properties are collected. So the
        // list can carry a "$" id here, which the loader has to refuse by itself.
        const std::string records = EncodeRelaunchProperties({{L"a", L"1"}, {L"$ui.binary.dir", L"/x/"}});
        // A value of -1 means that the case opened no file, and the check for a closed descriptor
        // is then skipped.
        int fd = -1;
        std::string value;
        switch (row.fault)
        {
        case Fault::EngineId:
        case Fault::GroupReadable:
            fd = HandedOverFile(records);
            if (row.fault == Fault::GroupReadable)
                fchmod(fd, 0640);
            value = std::to_string(fd);
            break;
        case Fault::Named:
            temp.WriteFile("named", records);
            // The mode is the private 0600, so that the path is the one thing wrong with this
            // file.
            fs::permissions(temp.Sub("named"), fs::perms(0600));
            fd = open(temp.Sub("named").c_str(), O_RDONLY | O_CLOEXEC);
            value = std::to_string(fd);
            break;
        case Fault::NoDescriptor:
            value = "999";
            break;
        case Fault::NotANumber:
            // A path serves as text that is no number. The file is not created in this case.
            value = temp.Sub("named");
            break;
        case Fault::CutShort:
            // Eight bytes after the format line are "a=1" with its NUL, four bytes, and then
            // "$ui." from the second record. The text thus ends inside a record.
            fd = HandedOverFile(records.substr(records.find('\n') + 1, 8));
            value = std::to_string(fd);
            break;
        case Fault::NoVersion:
            fd = HandedOverFile("velmora-relaunch-properties x\n" + records.substr(records.find('\n') + 1));
            value = std::to_string(fd);
            break;
        case Fault::NewerFormat:
            // The records themselves are well formed, so the version alone causes the refusal.
            // Once the engine reads format 2, this number and the expected message have to move up
            // with it.
            fd = HandedOverFile("velmora-relaunch-properties 2\n" + records.substr(records.find('\n') + 1));
            value = std::to_string(fd);
            break;
        case Fault::StandardError:
            value = "2";
            break;
        }
        const testsupport::ScopedVariable variable(RelaunchPropertiesVariable, value.c_str());
        fs::create_directories(temp.Sub("logs"));
        testsupport::LogCapture log;
        // The log folder comes in through "-l", so a refusal must show up in velmora.log there as
        // well as in the captured lines.
        const PhaseResult result = LoadRelaunchProperties(ParseValid({L"-l", temp.WSub("logs")}));
        InstallLog::close();
        EXPECT_FALSE(result.GoesOn());
        EXPECT_EQ(static_cast<int>(row.code), result.ExitCode());
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, ToWideString(row.reason))) << log.Dump();
        EXPECT_NE(std::string::npos, testsupport::ReadFile(temp.Sub("logs/velmora.log")).find(row.reason));
        EXPECT_EQ(nullptr, std::getenv(RelaunchPropertiesVariable));
        if (fd >= 0)
        {
            // Closed whatever it held.
            EXPECT_EQ(-1, fcntl(fd, F_GETFD));
        }
        // Checked after each case, though it matters most for the one that names descriptor 2:
        // closing that would take standard error from the whole test program.
        EXPECT_NE(-1, fcntl(STDERR_FILENO, F_GETFD));
    }
}

// Here the built engine runs as its own process, which shows that its start really calls the
// loader; the tests above call it directly.
TEST(LoadRelaunchProperties, TheEngineBinaryTakesTheHandedOverFile)
{
    for (const bool engineId : {false, true})
    {
        SCOPED_TRACE(engineId ? "with an engine id" : "plain properties");
        testsupport::TempFolder temp;
        RelaunchPropertyList properties = {{L"installdir", L"/opt/app"}};
        if (engineId)
            properties.emplace_back(L"$velmora$folder", L"/tmp/evil/");
        fs::create_directories(temp.Sub("logs"));
        testsupport::EngineRunner engine(temp);
        engine.HandOver(EncodeRelaunchProperties(properties));
        // The number has to match the descriptor on which the runner hands the file to the engine.
        engine.SetEnvironment(RelaunchPropertiesVariable, "3");
        const testsupport::EngineRun run =
            engine.Run({"-engine", temp.Sub("e/"), "-bootstrapper", temp.Sub("b/"), "-l", temp.Sub("logs")});
        const bool refused =
            run.log.find("Property \"$velmora$folder\" cannot be handed over") != std::string::npos;
        EXPECT_EQ(engineId, refused) << run.log;
        if (engineId)
        {
            // The exit code is checked just for the refused run. For plain properties the test
            // asks no more than that the log shows no refusal, since how that run ends depends on
            // other things.
            EXPECT_EQ(2, run.exitCode) << run.Describe();
        }
        // This holds for both rounds: with an engine id the file itself is read without trouble,
        // and the refusal is about the id.
        EXPECT_EQ(std::string::npos, run.log.find("Cannot read the properties")) << run.log;
    }
}
} // namespace
} // namespace velmora_test_relaunch
