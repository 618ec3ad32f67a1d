#include "velmora/sequencing/NativeActionExecutor.h"

#include "ActionFixtures.h"
#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/IRootSequence.h"
#include "InstallModelImpl/ISequenceDeclaration.h"
#include "InstallModelImpl/ISequenceRef.h"
#include "model/Feature.h"
#include "model/IDeploymentUnit.h"
#include "model/InstallModelManager.h"
#include "platform/IFileSystem.h"
#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/MapArgProvider.h"
#include "properties/SequenceExecutorArgProvider.h"
#include "properties/SpecialProperties.h"
#include "setuplib/Registry.h"
#include "setuplib/SilentProgressMonitor.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/ForwardingFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/FakeProductContext.h"
#include "support/sequencing/ScriptedActionExecutor.h"
#include "velmora/sequencing/DefaultActionContext.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velmora_test_native_action_executor
{
namespace
{
namespace fs = std::filesystem;
using sequencingfixtures::DeclarationFields;
using sequencingfixtures::MakeDeclaration;
using testsupport::LogCapture;
using testsupport::ReadFile;
using testsupport::TempFolder;

const char* const LibraryFile = VELMORA_TEST_ACTIONS_LIBRARY;
const wchar_t* const LoadingLine = L"Loading action library: ";

/// The permission bits of `path`, set-id and sticky bits among them.
mode_t ModeOf(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

/// A DU folder written by the test, with the test plug-ins in its "actions" folder.
struct DUFolder
{
    explicit DUFolder(const TempFolder& temp) : path(temp.Sub("dunit/app-1.0-core-nu/"))
    {
        fs::create_directories(path + "actions");
        fs::copy_file(LibraryFile, path + "actions/VelmoraTestActions.so");
    }
    /// "$du.actionsdir" as the DU sequence computes it from the declaration's folder.
    std::wstring ActionsFolder() const
    {
        return AddTrailingBackslash(ToWideString(path) + L"actions");
    }

    std::string path; ///< ends in "/"
};

/// The context a DU action of the test library runs with: its arguments behind the
/// sequence executors' "$" argument provider, over the DU's special properties and a
/// writable bank, with a monitor that can be cancelled.
struct PluginContext
{
    std::wstring actionsFolder;
    std::wstring invocationFolder;
    std::wstring duFolder;
    std::map<std::wstring, std::wstring> arguments;
    boost::shared_ptr<BasicPropertyBank> values = boost::make_shared<BasicPropertyBank>();
    boost::shared_ptr<SilentProgressMonitor> monitor = boost::make_shared<SilentProgressMonitor>();

    boost::shared_ptr<DefaultActionContext> Make() const
    {
        const boost::shared_ptr<IPropertyProvider> special = CreateDUSpecialPropertyBank(
            DUSpecialProperties(L"app-1.0-core-nu,1.0", duFolder, invocationFolder, actionsFolder),
            EngineSpecialProperties(L"true", L"/opt/velmora/engine", L"/tmp/logs/", L"false"));
        return CreateDefaultActionContext(
            CreateChainedPropertyBank(special, values),
            CreateSequenceExecutorArgProvider(CreateMapArgProvider(arguments), ContextType::ActionContext),
            InstallLogLogger::GetInstallLogLogger(),
            boost::make_shared<propertyfixtures::FakePropertyResolver>(), L"app-1.0-core-nu,1.0", monitor);
    }
};

DeclarationFields TestAction(const std::wstring& id, const wchar_t* execute, const wchar_t* rollback)
{
    DeclarationFields fields;
    fields.id = id;
    fields.sourceName = L"VelmoraTestActions";
    fields.execute = execute;
    fields.rollback = rollback;
    return fields;
}

/// True when some library mapped into this process lies below the folder.
bool IsMappedFrom(const std::string& folder)
{
    return ReadFile("/proc/self/maps").find(folder) != std::string::npos;
}

TEST(NativeActionExecutor, RunsEachTestEntryPointInBothModes)
{
    TempFolder temp;
    const DUFolder du(temp);
    testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
    const struct
    {
        const wchar_t* entryPoint;
        EntryPointType mode;
        const wchar_t* result; ///< the "result" argument of Record
        int expected;
        const char* recorded;
        bool cancels;
    } cases[] = {
        {L"Succeed", EntryPointType::Execute, L"", 0, "", false},
        {L"Succeed", EntryPointType::Rollback, L"", 0, "", false},
        {L"Fail", EntryPointType::Execute, L"", 1, "", false},
        {L"Fail", EntryPointType::Rollback, L"", 1, "", false},
        {L"RequestRollback", EntryPointType::Execute, L"", 2, "", false},
        {L"RequestRollback", EntryPointType::Rollback, L"", 2, "", false},
        {L"Record", EntryPointType::Execute, L"", 0, "Step|Record|mode=install|target=/opt/app\n", false},
        {L"Record", EntryPointType::Execute, L"3", 3, "Step|Record|mode=install|target=/opt/app\n", false},
        {L"RecordRollback", EntryPointType::Rollback, L"", 0,
         "Step|RecordRollback|mode=install|target=/opt/app\n", false},
        {L"Cancel", EntryPointType::Execute, L"", 0, "", true},
        {L"Cancel", EntryPointType::Rollback, L"", 0, "", true},
    };
    LogCapture capture;
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "row " << row << ", mode " << static_cast<int>(c.mode));
        const std::string recordFile = temp.Sub("record" + std::to_string(row++) + ".txt");
        PluginContext context;
        context.actionsFolder = du.ActionsFolder();
        context.arguments = {{L"recordFile", ToWideString(recordFile)},
                             {L"args", L"mode; target"},
                             {L"mode", L"install"},
                             {L"target", L"[Target]"},
                             {L"output", L""},
                             {L"outputValue", L""},
                             {L"result", c.result}};
        context.values->setValue(L"Target", L"/opt/app");

        EXPECT_EQ(c.expected, ExecuteAction(MakeDeclaration(TestAction(L"Step", c.entryPoint, c.entryPoint)),
                                            c.mode, context.Make()));
        EXPECT_EQ(c.recorded, ReadFile(recordFile));
        EXPECT_EQ(c.cancels, context.monitor->isCanceled());
    }
    // One library served every row.
    EXPECT_EQ(1u, capture.Count(LoadingLine)) << capture.Dump();
    // Only the results of Fail, Record's 3 and nothing else were errors.
    EXPECT_EQ(3u, capture.Lines(InstallLog::ErrorLevel).size()) << capture.Dump();
}

TEST(NativeActionExecutor, OneLibraryServesTwoActionsAndRecordSetsItsOutput)
{
    TempFolder temp;
    const DUFolder du(temp);
    testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
    LogCapture capture;
    PluginContext context;
    context.actionsFolder = du.ActionsFolder();
    context.arguments = {{L"recordFile", temp.WSub("record.txt")},
                         {L"args", L""},
                         {L"output", L"RecordedBy"},
                         {L"outputValue", L"[$du.id]"},
                         {L"result", L""}};

    EXPECT_EQ(0, ExecuteAction(MakeDeclaration(TestAction(L"First", L"Record", nullptr)),
                               EntryPointType::Execute, context.Make()));
    EXPECT_EQ(0, ExecuteAction(MakeDeclaration(TestAction(L"Second", L"Succeed", nullptr)),
                               EntryPointType::Execute, context.Make()));

    EXPECT_EQ("First|Record\n", ReadFile(temp.Sub("record.txt")));
    EXPECT_EQ(L"app-1.0-core-nu,1.0", context.values->getValue(L"RecordedBy"));
    EXPECT_EQ(1u, capture.Count(LoadingLine)) << capture.Dump();
    EXPECT_TRUE(IsMappedFrom(temp.Path()));
    EXPECT_TRUE(capture.Contains(L"Action library executor ready; engine folder: /opt/velmora/engine"));
}

/// Each DU ships its own copy of the library, as generated media do: every copy is loaded
/// once, for the first action that names it, and stays loaded for the rest of the run, so
/// that what a plug-in keeps for its rollback is still there.
TEST(NativeActionExecutor, KeepsEveryLibraryLoadedOncePerRealPath)
{
    TempFolder temp;
    testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
    LogCapture capture;
    const int copies = 12;
    const auto folder = [&temp](int du) { return temp.Sub("du" + std::to_string(du) + "/"); };
    const auto run = [&folder](int du) {
        PluginContext context;
        context.actionsFolder = ToWideString(folder(du));
        return ExecuteAction(MakeDeclaration(TestAction(L"Step", L"Succeed", nullptr)),
                             EntryPointType::Execute, context.Make());
    };
    for (int du = 0; du < copies; ++du)
    {
        fs::create_directories(folder(du));
        fs::copy_file(LibraryFile, folder(du) + "VelmoraTestActions.so");
        EXPECT_EQ(0, run(du));
    }
    for (int du = 0; du < copies; ++du)
    {
        EXPECT_EQ(0, run(du)) << "a later action of DU " << du;
        EXPECT_TRUE(IsMappedFrom(folder(du))) << du;
    }
    EXPECT_EQ(static_cast<std::size_t>(copies), capture.Count(LoadingLine)) << capture.Dump();
}

/// A DU folder with the test plug-ins, the engine's own "sharedlib" executor, and the
/// file actions: a copy that removes itself on rollback, and the removal of an installed
/// copy that puts it back on rollback.
class CopyFilesTest : public testing::Test
{
  protected:
    /// Runs the action in one mode; the position names its invocation-data folder.
    int Run(EntryPointType mode, const std::string& source, const std::string& destination,
            const std::string& position = "0-1", const std::wstring& installed = L"false")
    {
        PluginContext context;
        context.actionsFolder = du.ActionsFolder();
        context.invocationFolder = temp.WSub("invocation/" + position + "/");
        context.arguments = {{L"source", ToWideString(source)},
                             {L"destination", ToWideString(destination)},
                             {L"installed", installed}};
        return ExecuteAction(installed == L"true" ? removal : copy, mode, context.Make());
    }

    /// The uninstall of an installed copy, as a later transaction runs it.
    int Remove(const std::string& source, const std::string& destination, const std::string& position)
    {
        return Run(EntryPointType::Execute, source, destination, position, L"true");
    }

    TempFolder temp;
    const DUFolder du{temp};
    testsupport::ScopedSharedLibExecutor engineExecutor{nullptr};
    const boost::shared_ptr<InstallModel::IActionDeclaration> copy =
        MakeDeclaration(TestAction(L"Copy", L"CopyFiles", L"RemoveCopiedFiles"));
    const boost::shared_ptr<InstallModel::IActionDeclaration> removal =
        MakeDeclaration(TestAction(L"Remove", L"RemoveCopiedFiles", L"RestoreRemovedFiles"));
};

TEST_F(CopyFilesTest, CopyThenRollbackLeavesTheDestinationAsItWas)
{
    temp.WriteFile("source/payload/a.txt", "a");
    temp.WriteFile("source/payload/sub/b.txt", "b");
    fs::create_symlink("a.txt", temp.Sub("source/payload/link"));
    temp.WriteFile("outside/kept.txt", "kept");
    fs::create_directory_symlink(temp.Sub("outside"), temp.Sub("source/linked"));
    temp.WriteFile("destination/existing.txt", "mine");
    const std::vector<std::string> before = testsupport::Snapshot(temp.Sub("destination"));

    for (const char* source : {"source/payload", "source/linked"})
    {
        SCOPED_TRACE(source);
        ASSERT_EQ(0, Run(EntryPointType::Execute, temp.Sub(source), temp.Sub("destination")));
        const std::string copied = temp.Sub("destination/") + fs::path(source).filename().string();
        EXPECT_TRUE(fs::exists(fs::symlink_status(copied)));
        // Run again, as a resumed run repeats it: what it wrote itself is written again.
        EXPECT_EQ(0, Run(EntryPointType::Execute, temp.Sub(source), temp.Sub("destination")));

        EXPECT_EQ(0, Run(EntryPointType::Rollback, temp.Sub(source), temp.Sub("destination")));
        EXPECT_EQ(before, testsupport::Snapshot(temp.Sub("destination")));
    }
    EXPECT_EQ("a", ReadFile(temp.Sub("source/payload/a.txt")));
    EXPECT_EQ("kept", ReadFile(temp.Sub("outside/kept.txt")));
    EXPECT_TRUE(fs::is_symlink(temp.Sub("source/payload/link")));

    // The folders it made for its destination go with its rollback; the copy kept its
    // source's permission bits.
    fs::permissions(temp.Sub("source/payload/a.txt"), fs::perms::owner_all);
    ASSERT_EQ(0, Run(EntryPointType::Execute, temp.Sub("source/payload"), temp.Sub("fresh/deeper"), "0-2"));
    EXPECT_EQ(fs::perms::owner_all, fs::status(temp.Sub("fresh/deeper/payload/a.txt")).permissions());
    EXPECT_EQ(0, Run(EntryPointType::Rollback, temp.Sub("source/payload"), temp.Sub("fresh/deeper"), "0-2"));
    EXPECT_FALSE(fs::exists(temp.Sub("fresh")));
}

/// A copy makes the folders it needs once each: its invocation-data folder, which the
/// engine names with a trailing slash, and the folders of the copy. It flushes its journal
/// before each batch of steps it writes down (the first time with the folders that hold
/// it), and its work once, before it answers, each of its own files and folders once (the
/// journal and its folders not again when nothing changed them since) and never the whole
/// file system (a failing flush is among the steps of EachFailedStepLeavesTheFolderAsItWas).
TEST_F(CopyFilesTest, ACopyMakesEachFolderItNeedsOnce)
{
    temp.WriteFile("source/payload/sub/b.txt", "b");
    fs::create_directories(temp.Sub("destination"));
    const auto counting = boost::make_shared<testsupport::FaultyFileSystem>();
    {
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   counting);
        ASSERT_EQ(0, Run(EntryPointType::Execute, temp.Sub("source/payload"), temp.Sub("destination")));
    }
    // "invocation", "invocation/0-1", "payload" and "payload/sub".
    EXPECT_EQ(4, counting->Calls(Platform::FileOperation::MakeFolder));
    EXPECT_TRUE(fs::is_directory(temp.Sub("invocation/0-1")));
    EXPECT_EQ(0, counting->Calls(Platform::FileOperation::FlushFileSystem));
    // Before the steps of the copy and of its record, written down together: the journal,
    // "invocation/0-1", "invocation" and the test's folder. Before it answers:
    // "payload/sub/b.txt" and the copy's record; the folders holding what it made:
    // "destination" (the copy and its record), "payload", "payload/sub". The journal and
    // the folders holding it are durable already, and unchanged.
    EXPECT_EQ(4 + 5, counting->Calls(Platform::FileOperation::Flush));
}

/// A copy run again, as a resumed run repeats it, writes down no step anew (its journal
/// names them all) but writes its files again: it flushes them, their folders and its
/// journal before it answers all the same.
TEST_F(CopyFilesTest, ACopyRunAgainFlushesWhatItWroteAgain)
{
    temp.WriteFile("source/payload/sub/b.txt", "b");
    fs::create_directories(temp.Sub("destination"));
    ASSERT_EQ(0, Run(EntryPointType::Execute, temp.Sub("source/payload"), temp.Sub("destination")));
    const auto counting = boost::make_shared<testsupport::FaultyFileSystem>();
    {
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   counting);
        ASSERT_EQ(0, Run(EntryPointType::Execute, temp.Sub("source/payload"), temp.Sub("destination")));
    }
    // The journal and "invocation/0-1" (the folders above it were there already);
    // "payload/sub/b.txt" and the copy's record; "destination", "payload", "payload/sub".
    EXPECT_EQ(7, counting->Calls(Platform::FileOperation::Flush));
    EXPECT_EQ("b", ReadFile(temp.Sub("destination/payload/sub/b.txt")));
}

/// The flush before a copy answers reaches each file it wrote, also past the descriptors
/// it keeps open for it (256): those it opens again by their paths.
TEST_F(CopyFilesTest, ACopyOfMoreFilesThanItKeepsOpenFlushesEachOne)
{
    const int files = 300;
    for (int i = 0; i < files; ++i)
        temp.WriteFile("source/payload/f" + std::to_string(i) + ".txt", std::to_string(i));
    fs::create_directories(temp.Sub("destination"));
    const auto counting = boost::make_shared<testsupport::FaultyFileSystem>();
    counting->Watch(".txt");
    counting->Watch(" (deleted)");
    {
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   counting);
        ASSERT_EQ(0, Run(EntryPointType::Execute, temp.Sub("source/payload"), temp.Sub("destination")));
    }
    EXPECT_EQ(files, counting->CallsOn(".txt", Platform::FileOperation::Flush));
    EXPECT_EQ(0, counting->CallsOn(" (deleted)", Platform::FileOperation::Flush));
    // Each source and each copy opened once to copy, and the copies past the kept ones
    // once more to flush.
    EXPECT_EQ(2 * files + (files - 256), counting->CallsOn(".txt", Platform::FileOperation::Open));
    EXPECT_EQ("299", ReadFile(temp.Sub("destination/payload/f299.txt")));
}

/// A copy that fails after writing its files takes them back, removing its own and
/// putting the product's earlier ones back in their place, before it flushes: the flush
/// reaches what stands at each path then, never a file it wrote and took back since.
TEST_F(CopyFilesTest, AFileTakenBackIsNotFlushedAsIfItWereStillThere)
{
    temp.WriteFile("old/payload/a.txt", "old a");
    temp.WriteFile("new/payload/a.txt", "new a");
    temp.WriteFile("new/payload/b.txt", "new b");
    const struct
    {
        const char* name;
        bool installEarlier;
        int flushesOfA; ///< the earlier a.txt, put back
    } cases[] = {
        {"a first copy", false, 0},
        {"a copy over the product's earlier one", true, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string root = temp.Sub(std::string("roots/") + c.name);
        fs::create_directories(root);
        if (c.installEarlier)
        {
            ASSERT_EQ(
                0, Run(EntryPointType::Execute, temp.Sub("old/payload"), root, std::string("0-") + c.name));
        }
        const std::vector<std::string> before = testsupport::Snapshot(root);
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        // The record is written after every file of the copy.
        faults->FailCallOn(".payload.installed", Platform::FileOperation::Write, 1, EIO);
        faults->Watch("/payload/a.txt");
        faults->Watch(" (deleted)");
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            EXPECT_EQ(
                2, Run(EntryPointType::Execute, temp.Sub("new/payload"), root, std::string("1-") + c.name));
        }
        EXPECT_EQ(before, testsupport::Snapshot(root));
        EXPECT_EQ(0, faults->CallsOn(" (deleted)", Platform::FileOperation::Flush));
        EXPECT_EQ(c.flushesOfA, faults->CallsOn("/payload/a.txt", Platform::FileOperation::Flush));
    }
}

/// Passes every call on, but first changes the file named `source` into `content` as the
/// copy opens it to read: after the copy looked at its size.
class ChangingSource final : public testsupport::ForwardingFileSystem
{
  public:
    ChangingSource(std::string source, std::string content)
        : m_source(std::move(source)), m_content(std::move(content))
    {
    }
    int Open(int folder, const char* path, int flags, mode_t mode) override
    {
        if (path == m_source && flags == (O_RDONLY | O_NOFOLLOW | O_CLOEXEC) && !m_changed)
        {
            m_changed = true;
            std::ofstream(m_source, std::ios::binary | std::ios::trunc) << m_content;
        }
        return m_next->Open(folder, path, flags, mode);
    }

  private:
    const std::string m_source;
    const std::string m_content;
    bool m_changed = false;
};

/// A payload file that grows or shrinks between the copy's look at its size and its read
/// is copied as the read finds it: never cut at the size first seen.
TEST_F(CopyFilesTest, AFileThatChangesSizeWhileCopiedIsCopiedAsRead)
{
    const struct
    {
        const char* name;
        std::size_t before;
        std::size_t after;
    } cases[] = {
        {"grown within one read", 4096, 5000},
        {"grown past one read", 4096, 200 * 1024},
        {"shrunk", 4096, 10},
        {"emptied", 4096, 0},
        {"grown from nothing", 0, 100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string source = temp.Sub(std::string("sources/") + c.name + "/payload");
        temp.WriteFile(std::string("sources/") + c.name + "/payload/a.bin", std::string(c.before, 'o'));
        std::string content;
        for (std::size_t i = 0; i < c.after; ++i)
            content += static_cast<char>('a' + i % 26);
        const std::string root = temp.Sub(std::string("roots/") + c.name);
        fs::create_directories(root);
        const auto changing = boost::make_shared<ChangingSource>(source + "/a.bin", content);
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, changing);
            ASSERT_EQ(0, Run(EntryPointType::Execute, source, root, c.name));
        }
        EXPECT_TRUE(content == ReadFile(root + "/payload/a.bin"));
    }
}

/// Where the system cannot copy between the files inside the kernel, the copy reads and
/// writes them through its buffer instead.
TEST_F(CopyFilesTest, ACopyTheKernelCannotMakeGoesThroughItsBuffer)
{
    std::string content;
    for (std::size_t i = 0; i < 150 * 1024; ++i)
        content += static_cast<char>('a' + i % 26);
    temp.WriteFile("source/payload/a.bin", content);
    for (const int error : {EXDEV, EOPNOTSUPP, EINVAL, ENOSYS})
    {
        SCOPED_TRACE(std::strerror(error));
        const std::string root = temp.Sub("roots/" + std::to_string(error));
        fs::create_directories(root);
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        // The first write to the copy is its copy inside the kernel.
        faults->FailCallOn("/payload/a.bin", Platform::FileOperation::Write, 1, error);
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            ASSERT_EQ(0, Run(EntryPointType::Execute, temp.Sub("source/payload"), root,
                             "0-" + std::to_string(error)));
        }
        EXPECT_GT(faults->CallsOn("/payload/a.bin", Platform::FileOperation::Write), 1);
        EXPECT_TRUE(content == ReadFile(root + "/payload/a.bin"));
    }
}

/// A copied file has its source's mode whatever the umask, its set-id bits included, and
/// so has a file the copy writes again (as a resumed run repeats it) after its source's
/// mode changed.
TEST_F(CopyFilesTest, ACopiedFileHasItsSourcesModeWhateverTheUmask)
{
    const struct
    {
        const char* name;
        mode_t umask;
        mode_t mode;
    } cases[] = {
        {"a umask that takes none of the bits", 022, 0750},
        {"a umask that takes bits away", 077, 0750},
        {"a set-user-id bit", 022, 04755},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string source = temp.Sub(std::string("sources/") + c.name + "/payload");
        temp.WriteFile(std::string("sources/") + c.name + "/payload/tool", "tool");
        ASSERT_EQ(0, ::chmod((source + "/tool").c_str(), c.mode));
        const std::string root = temp.Sub(std::string("roots/") + c.name);
        fs::create_directories(root);
        const mode_t old = ::umask(c.umask);
        const int first = Run(EntryPointType::Execute, source, root, c.name);
        const mode_t firstMode = ModeOf(root + "/payload/tool");
        ::chmod((source + "/tool").c_str(), 0600);
        const int again = Run(EntryPointType::Execute, source, root, c.name);
        ::umask(old);
        ASSERT_EQ(0, first);
        ASSERT_EQ(0, again);
        EXPECT_EQ(c.mode, firstMode);
        EXPECT_EQ(0600u, ModeOf(root + "/payload/tool"));
    }
}

/// What stands in the way of a copy and is not the product's is never taken: the copy
/// answers Rollback, names it and leaves the destination as it was, and its rollback
/// (had the engine run one) has nothing to take back.
TEST_F(CopyFilesTest, ACopyRefusesAFileThisProductDidNotInstall)
{
    temp.WriteFile("source/payload/a.txt", "a");
    temp.WriteFile("source/payload/sub/b.txt", "b");
    const struct
    {
        const char* name;
        const char* userFile; ///< relative to the destination
        const char* source;   ///< relative to the temporary folder
        const char* named;    ///< the path the message names, relative to the destination
    } cases[] = {
        {"a file where the copy goes", "payload", "source/payload", "payload"},
        {"a file in a folder of the copy", "payload/sub/b.txt", "source/payload", "payload/sub/b.txt"},
        {"a file where the record goes", ".payload.installed", "source/payload", ".payload.installed"},
        {"a link where a folder of the copy goes", "payload/sub", "source/payload", "payload/sub"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string destination = temp.Sub(std::string("destinations/") + c.name);
        fs::create_directories(destination);
        if (std::string(c.name).find("link") != std::string::npos)
        {
            fs::create_directories(destination + "/payload");
            fs::create_directory_symlink(temp.Sub("source"), destination + "/" + c.userFile);
        }
        else
        {
            temp.WriteFile(std::string("destinations/") + c.name + "/" + c.userFile, "the user's");
        }
        const std::vector<std::string> before = testsupport::Snapshot(destination);
        LogCapture capture;

        EXPECT_EQ(2, Run(EntryPointType::Execute, temp.Sub(c.source), destination, c.name));
        EXPECT_TRUE(
            capture.Contains(InstallLog::ErrorLevel, L"'" + ToWideString(destination + "/" + c.named) +
                                                         L"' is there and was not installed by this product"))
            << capture.Dump();
        EXPECT_EQ(before, testsupport::Snapshot(destination));
        EXPECT_EQ(0, Run(EntryPointType::Rollback, temp.Sub(c.source), destination, c.name));
        EXPECT_EQ(before, testsupport::Snapshot(destination));
    }

    // A request that names no entry copies nothing, and the product cannot do without it.
    EXPECT_EQ(2, Run(EntryPointType::Execute, "relative/file.txt", temp.Sub("fresh")));
    EXPECT_FALSE(fs::exists(temp.Sub("fresh")));
}

/// The uninstall of a copy, in a later transaction, removes what the copy's record names
/// and nothing else (a file the user changed is the product's still; one the user added is
/// not), and its rollback puts back all it removed.
TEST_F(CopyFilesTest, ARemovalTakesOnlyWhatTheRecordNamesAndItsRollbackPutsItBack)
{
    temp.WriteFile("source/payload/a.txt", "a");
    temp.WriteFile("source/payload/sub/b.txt", "b");
    const std::string source = temp.Sub("source/payload");
    const std::string root = temp.Sub("root");
    fs::create_directories(root);
    ASSERT_EQ(0, Run(EntryPointType::Execute, source, root + "/bin"));
    temp.WriteFile("root/bin/payload/a.txt", "changed by the user");
    temp.WriteFile("root/bin/payload/sub/mine.txt", "the user's");
    temp.WriteFile("root/bin/theirs.txt", "the user's");
    const std::vector<std::string> installed = testsupport::Snapshot(root);

    // Another transaction's rollback has no journal of the copy: it takes nothing.
    EXPECT_EQ(0, Run(EntryPointType::Rollback, source, root + "/bin", "1-1"));
    EXPECT_EQ(installed, testsupport::Snapshot(root));

    LogCapture capture;
    EXPECT_EQ(0, Remove(source, root + "/bin", "1-1"));
    EXPECT_EQ((std::vector<std::string>{"bin/", "bin/payload/", "bin/payload/sub/",
                                        "bin/payload/sub/mine.txt=the user's", "bin/theirs.txt=the user's"}),
              testsupport::Snapshot(root));
    EXPECT_TRUE(
        capture.Contains(InstallLog::InfoLevel, L"RemoveCopiedFiles keeps the folder '" +
                                                    ToWideString(root + "/bin/payload/sub") +
                                                    L"': it holds files this product did not install"))
        << capture.Dump();
    // Its rollback (RestoreRemovedFiles).
    EXPECT_EQ(0, Run(EntryPointType::Rollback, source, root + "/bin", "1-1", L"true"));
    EXPECT_EQ(installed, testsupport::Snapshot(root));

    // Without the user's files, what the copy made goes whole, its folders included; a
    // second removal finds no record and removes nothing.
    fs::remove_all(root + "/bin/payload/sub/mine.txt");
    fs::remove_all(root + "/bin/theirs.txt");
    EXPECT_EQ(0, Remove(source, root + "/bin", "2-1"));
    EXPECT_FALSE(fs::exists(root + "/bin"));
    EXPECT_TRUE(fs::is_directory(root)) << "made before the copy";
    EXPECT_EQ(0, Remove(source, root + "/bin", "2-2"));
}

/// A parameter an action needs that is missing or that it cannot read is refused with an
/// Error line naming it, before the action changes anything: a removal that does not
/// know whether it removes an installed copy or takes back its own (an uninstall that
/// removed nothing would report the product gone while its files stay), a number that is
/// none. The file action turns the transaction back; the others fail alone.
TEST_F(CopyFilesTest, AMissingOrUnreadableParameterIsRefusedByName)
{
    temp.WriteFile("source/payload/a.txt", "a");
    const std::string source = temp.Sub("source/payload");
    ASSERT_EQ(0, Run(EntryPointType::Execute, source, temp.Sub("root/bin")));
    const std::vector<std::string> installed = testsupport::Snapshot(temp.Sub("root"));

    const struct
    {
        const char* name;
        const wchar_t* entryPoint;
        std::map<std::wstring, std::wstring> arguments;
        int expected;
        std::wstring line;
    } rows[] = {
        {"a removal without \"installed\"",
         L"RemoveCopiedFiles",
         {{L"source", ToWideString(source)}, {L"destination", temp.WSub("root/bin")}},
         2,
         L"VelmoraTestActions: RemoveCopiedFiles needs the parameter \"installed\""},
        {"a removal whose \"installed\" is neither true nor false",
         L"RemoveCopiedFiles",
         {{L"source", ToWideString(source)}, {L"destination", temp.WSub("root/bin")}, {L"installed", L"yes"}},
         2,
         L"VelmoraTestActions: RemoveCopiedFiles needs the parameter \"installed\""},
        {"a record whose \"result\" is no number",
         L"Record",
         {{L"recordFile", temp.WSub("record.txt")}, {L"result", L"three"}},
         1,
         L"VelmoraTestActions: Record: the parameter \"result\" is no whole number: 'three'"},
        {"a wait whose \"timeout\" is no number",
         L"WaitForFile",
         {{L"path", temp.WSub("root")}, {L"timeout", L"5s"}},
         1,
         L"VelmoraTestActions: WaitForFile: the parameter \"timeout\" is no whole number: '5s'"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        LogCapture capture;
        PluginContext context;
        context.actionsFolder = du.ActionsFolder();
        context.invocationFolder = temp.WSub("invocation/1-1/");
        context.arguments = row.arguments;
        EXPECT_EQ(row.expected, ExecuteAction(MakeDeclaration(TestAction(L"Step", row.entryPoint, nullptr)),
                                              EntryPointType::Execute, context.Make()));
        const std::vector<std::wstring> errors = capture.Lines(InstallLog::ErrorLevel);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::wstring& error) {
            return error.find(row.line) == 0;
        })) << capture.Dump();
        EXPECT_EQ(installed, testsupport::Snapshot(temp.Sub("root")));
    }
    EXPECT_FALSE(fs::exists(temp.Sub("record.txt")));
}

/// Each file step of a copy or a removal failed in turn (once, with EIO): the action
/// answers Rollback, having taken back its own steps, and the folder is as it was.
TEST_F(CopyFilesTest, EachFailedStepLeavesTheFolderAsItWas)
{
    using Platform::FileOperation;
    temp.WriteFile("old/payload/a.txt", "old a");
    temp.WriteFile("old/payload/sub/b.txt", "old b");
    temp.WriteFile("old/payload/gone.txt", "only in the old copy");
    temp.WriteFile("new/payload/a.txt", "new a");
    temp.WriteFile("new/payload/sub/b.txt", "new b");
    temp.WriteFile("new/payload/more/c.txt", "new c");
    fs::create_symlink("a.txt", temp.Sub("new/payload/link"));
    const std::string root = temp.Sub("root");
    const std::string destination = root + "/share/app";
    const auto copying = [&](EntryPointType mode, const std::string& position) {
        return Run(mode, temp.Sub("new/payload"), destination, position);
    };
    const auto removing = [&](EntryPointType mode, const std::string& position) {
        return Run(mode, temp.Sub("old/payload"), destination, position, L"true");
    };
    const struct
    {
        const char* name;
        bool installEarlier;
        std::function<int(EntryPointType, const std::string& position)> run;
    } cases[] = {
        {"a first copy into folders it makes", false, copying},
        {"a copy over the product's earlier copy", true, copying},
        {"the removal of an installed copy", true, removing},
    };
    std::map<std::string, int> failedSteps;
    for (const auto& c : cases)
    {
        for (int kind = 0; kind <= static_cast<int>(FileOperation::Remove); ++kind)
        {
            const FileOperation operation = static_cast<FileOperation>(kind);
            // A read descriptor's close is not checked: nothing is lost when it fails.
            if (operation == FileOperation::Close)
                continue;
            for (int n = 1;; ++n)
            {
                SCOPED_TRACE(std::string(c.name) + ", " + Platform::FileOperationName(operation) + " " +
                             std::to_string(n));
                if (n == 1)
                {
                    fs::remove_all(temp.Sub("invocation"));
                    fs::remove_all(root);
                    fs::create_directories(root);
                    temp.WriteFile("root/share/theirs.txt", "the user's");
                    if (c.installEarlier)
                    {
                        ASSERT_EQ(0,
                                  Run(EntryPointType::Execute, temp.Sub("old/payload"), destination, "0-1"));
                    }
                }
                const std::vector<std::string> before = testsupport::Snapshot(root);
                const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
                faults->FailCall(operation, n, EIO);
                // Not "0-1", the earlier copy's.
                const std::string position = "1-" + std::to_string(kind) + "-" + std::to_string(n);
                int answer = -1;
                {
                    testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                        Platform::SetFileSystem, faults);
                    answer = c.run(EntryPointType::Execute, position);
                }
                if (faults->Calls(operation) < n)
                {
                    EXPECT_EQ(0, answer);
                    break;
                }
                EXPECT_EQ(2, answer);
                EXPECT_EQ(before, testsupport::Snapshot(root));
                // Repeated, as the engine repeats an action cut off before its rollback was
                // recorded, then rolled back: the product's earlier files are not taken for
                // the action's own.
                EXPECT_EQ(0, c.run(EntryPointType::Execute, position));
                EXPECT_EQ(0, c.run(EntryPointType::Rollback, position));
                EXPECT_EQ(before, testsupport::Snapshot(root));
                if (HasFailure())
                    return;
                ++failedSteps[c.name];
            }
        }
    }
    // A seam that never fails proves nothing: every case failed some of its steps.
    EXPECT_EQ(3u, failedSteps.size());
}

/// A rollback whose step the disk refuses once tries it again at once: the engine ends the
/// transaction after the rollback, and nothing would take back a step left undone.
TEST_F(CopyFilesTest, ARollbackTriesAStepTheDiskRefusedAgain)
{
    temp.WriteFile("source/payload/a.txt", "a");
    temp.WriteFile("source/payload/sub/b.txt", "b");
    const std::string root = temp.Sub("root");
    fs::create_directories(root);
    const std::vector<std::string> before = testsupport::Snapshot(root);
    ASSERT_EQ(0, Run(EntryPointType::Execute, temp.Sub("source/payload"), root + "/bin", "0-1"));

    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    faults->FailCall(Platform::FileOperation::Remove, 1, EIO);
    {
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        EXPECT_EQ(0, Run(EntryPointType::Rollback, temp.Sub("source/payload"), root + "/bin", "0-1"));
    }
    EXPECT_LT(1, faults->Calls(Platform::FileOperation::Remove));
    EXPECT_EQ(before, testsupport::Snapshot(root));
}

/// Refuses every removal, or every rename, as a disk that keeps refusing them does.
class RefusingDisk final : public testsupport::ForwardingFileSystem
{
  public:
    explicit RefusingDisk(Platform::FileOperation refused) : m_refused(refused)
    {
    }
    int Rename(int fromFolder, const char* from, int toFolder, const char* to) override
    {
        if (m_refused == Platform::FileOperation::Rename)
            return Refuse();
        return m_next->Rename(fromFolder, from, toFolder, to);
    }
    int Remove(int folder, const char* path, int flags) override
    {
        if (m_refused == Platform::FileOperation::Remove)
            return Refuse();
        return m_next->Remove(folder, path, flags);
    }

  private:
    static int Refuse()
    {
        errno = EIO;
        return -1;
    }
    const Platform::FileOperation m_refused;
};

/// The steps an undo could not take back, because the disk kept refusing them, outlive the
/// transaction (whose end removes the invocation data) beside the copy, and the next copy
/// or removal of the same source takes them back first: the folder is then as it was
/// before the failed transaction, with the record naming every folder the product made.
TEST_F(CopyFilesTest, TheNextRunTakesBackWhatAnUndoTheDiskRefusedLeft)
{
    using Platform::FileOperation;
    temp.WriteFile("old/payload/a.txt", "old a");
    temp.WriteFile("old/payload/sub/b.txt", "old b");
    temp.WriteFile("new/payload/a.txt", "new a");
    temp.WriteFile("new/payload/sub/b.txt", "new b");
    temp.WriteFile("new/payload/more/c.txt", "new c");
    fs::create_symlink("a.txt", temp.Sub("new/payload/link"));
    const struct
    {
        const char* name;
        bool installEarlier;
        FileOperation refused;
        /// The action itself fails (its record cannot be written) and undoes its own
        /// steps; else it succeeds and its rollback undoes them.
        bool failsItself;
        bool removal;
    } cases[] = {
        {"the rollback of a first copy into a folder it makes, removals refused", false,
         FileOperation::Remove, false, false},
        {"a copy over the earlier copy that fails itself, removals refused", true, FileOperation::Remove,
         true, false},
        {"the rollback of a removal, renames refused", true, FileOperation::Rename, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string root = temp.Sub(std::string("roots/") + c.name);
        const std::string destination = root + "/bin";
        const auto run = [&](EntryPointType mode, const std::string& position) {
            return c.removal ? Run(mode, temp.Sub("old/payload"), destination, position, L"true")
                             : Run(mode, temp.Sub("new/payload"), destination, position);
        };
        fs::create_directories(root);
        if (c.installEarlier)
        {
            ASSERT_EQ(0, Run(EntryPointType::Execute, temp.Sub("old/payload"), destination,
                             std::string("0-") + c.name));
        }
        const std::vector<std::string> before = testsupport::Snapshot(root);
        const std::string position = std::string("1-") + c.name;
        LogCapture capture;
        const auto faults =
            boost::make_shared<testsupport::FaultyFileSystem>(boost::make_shared<RefusingDisk>(c.refused));
        if (c.failsItself)
        {
            faults->FailCallOn(".payload.installed", FileOperation::Write, 1, EIO);
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            EXPECT_EQ(2, run(EntryPointType::Execute, position));
        }
        else
        {
            ASSERT_EQ(0, run(EntryPointType::Execute, position));
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            EXPECT_EQ(1, run(EntryPointType::Rollback, position));
        }
        EXPECT_TRUE(capture.Contains(InstallLog::WarnLevel, L"keeps the steps it could not undo in '" +
                                                                ToWideString(destination) +
                                                                L"/.payload.undo/1'"))
            << capture.Dump();
        EXPECT_NE(before, testsupport::Snapshot(root));
        // The end of the transaction.
        fs::remove_all(temp.Sub("invocation"));

        // A next run on a disk that still refuses answers Rollback with nothing of its own
        // done, and the steps stay kept for a later run, whatever part of them it took back.
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, boost::make_shared<RefusingDisk>(c.refused));
            EXPECT_EQ(2, run(EntryPointType::Execute, std::string("2-") + c.name));
        }
        EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel,
                                     L"cannot take back what an earlier transaction left in '" +
                                         ToWideString(destination) + L"'; it stays in '" +
                                         ToWideString(destination) + L"/.payload.undo' for a later run"))
            << capture.Dump();
        EXPECT_TRUE(fs::exists(destination + "/.payload.undo/1"));
        fs::remove_all(temp.Sub("invocation"));

        const std::string next = std::string("3-") + c.name;
        EXPECT_EQ(0, run(EntryPointType::Execute, next));
        EXPECT_TRUE(
            capture.Contains(InstallLog::InfoLevel, L"took back what an earlier transaction left in '" +
                                                        ToWideString(destination) + L"'"))
            << capture.Dump();
        EXPECT_EQ(0, run(EntryPointType::Rollback, next));
        EXPECT_EQ(before, testsupport::Snapshot(root));
        // The record names every folder the copy made: its removal leaves none.
        EXPECT_EQ(0, Remove(temp.Sub("old/payload"), destination, std::string("4-") + c.name));
        EXPECT_FALSE(fs::exists(destination));
        if (HasFailure())
            return;
    }
}

/// A rollback cut short while it handed its steps over leaves them to whichever holds them
/// whole: its own journal (and the originals of its backups, copied, never moved) until the
/// kept block ends with its last line, the block from then on. A repeat of the rollback
/// takes them back in the first case and leaves them to the next copy or removal in the
/// second.
TEST_F(CopyFilesTest, ARollbackCutShortWhileKeepingItsStepsLeavesThemToOneOwner)
{
    temp.WriteFile("old/payload/a.txt", "old a");
    temp.WriteFile("old/payload/sub/b.txt", "old b");
    const std::string source = temp.Sub("old/payload");
    const auto withoutLine = [](const std::string& path, const std::string& line) {
        std::string text = ReadFile(path);
        const std::size_t at = text.rfind(line + "\n");
        ASSERT_NE(std::string::npos, at) << path;
        text.erase(at, line.size() + 1);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    const struct
    {
        const char* name;
        bool blockWhole; ///< the kill came after the block's last line
        int repeated;    ///< what the repeated rollback answers
    } cases[] = {
        {"before the kept block was whole", false, 0},
        {"after the kept block was whole", true, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string root = temp.Sub(std::string("roots/") + c.name);
        const std::string destination = root + "/bin";
        fs::create_directories(root);
        ASSERT_EQ(0, Run(EntryPointType::Execute, source, destination, std::string("0-") + c.name));
        const std::vector<std::string> installed = testsupport::Snapshot(root);
        const std::string position = std::string("1-") + c.name;
        ASSERT_EQ(0, Remove(source, destination, position));
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, boost::make_shared<RefusingDisk>(Platform::FileOperation::Rename));
            EXPECT_EQ(1, Run(EntryPointType::Rollback, source, destination, position, L"true"));
        }
        // The journals as the kill left them.
        withoutLine(temp.Sub("invocation/" + position + "/VelmoraTestActions.journal"), "undone");
        if (!c.blockWhole)
            withoutLine(destination + "/.payload.undo/1/VelmoraTestActions.journal", "parked");

        EXPECT_EQ(c.repeated, Run(EntryPointType::Rollback, source, destination, position, L"true"));
        EXPECT_EQ(c.blockWhole, installed != testsupport::Snapshot(root));
        fs::remove_all(temp.Sub("invocation"));
        const std::string next = std::string("2-") + c.name;
        EXPECT_EQ(0, Remove(source, destination, next));
        EXPECT_EQ(0, Run(EntryPointType::Rollback, source, destination, next, L"true"));
        EXPECT_EQ(installed, testsupport::Snapshot(root));
    }
}

/// The registry actions against the process's store (the TempFolder's), through the
/// plain DU context: written, read back into outputs, deleted, and their refusals.
TEST(NativeActionExecutor, RegistryActionsWriteReadAndDeleteThroughTheEnginesStore)
{
    TempFolder temp;
    const DUFolder du(temp);
    testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
    LogCapture capture;
    const std::wstring key = L"SOFTWARE\\QYX Tellarion\\Suite JQ 4.0\\Installer\\gen.installiverse";
    const auto run = [&](const wchar_t* entryPoint, const std::map<std::wstring, std::wstring>& arguments,
                         const boost::shared_ptr<BasicPropertyBank>& values) {
        PluginContext context;
        context.actionsFolder = du.ActionsFolder();
        context.arguments = arguments;
        context.values = values;
        return ExecuteAction(MakeDeclaration(TestAction(entryPoint, entryPoint, nullptr)),
                             EntryPointType::Execute, context.Make());
    };
    const auto read = [&](RegistryRoot root, std::wstring& value) {
        std::wstring error;
        return ReadValueFromRegistry(root, key, L"Path", value, error);
    };

    // Nothing there yet: found is "false" and the value output is left alone.
    auto values = boost::make_shared<BasicPropertyBank>();
    values->setValue(L"value", L"/opt/default/");
    EXPECT_EQ(0, run(L"ReadRegistryValue", {{L"key", key}, {L"name", L"Path"}}, values));
    EXPECT_EQ(L"false", values->getValue(L"found"));
    EXPECT_EQ(L"/opt/default/", values->getValue(L"value"));

    EXPECT_EQ(0, run(L"WriteRegistryValue", {{L"key", key}, {L"name", L"Path"}, {L"value", L"/opt/gen/"}},
                     boost::make_shared<BasicPropertyBank>()));
    std::wstring written;
    EXPECT_TRUE(read(HKEY_CURRENT_USER, written));
    EXPECT_EQ(L"/opt/gen/", written);
    EXPECT_FALSE(read(HKEY_LOCAL_MACHINE, written));

    values = boost::make_shared<BasicPropertyBank>();
    EXPECT_EQ(0, run(L"ReadRegistryValue", {{L"root", L"HKCU"}, {L"key", key}, {L"name", L"Path"}}, values));
    EXPECT_EQ(L"true", values->getValue(L"found"));
    EXPECT_EQ(L"/opt/gen/", values->getValue(L"value"));

    // The other root is a store of its own.
    EXPECT_EQ(0,
              run(L"WriteRegistryValue",
                  {{L"root", L"HKEY_LOCAL_MACHINE"}, {L"key", key}, {L"name", L"Path"}, {L"value", L"/m/"}},
                  boost::make_shared<BasicPropertyBank>()));
    EXPECT_TRUE(read(HKEY_LOCAL_MACHINE, written));
    EXPECT_EQ(L"/m/", written);

    // The delete removes the value and the key it emptied; deleting again is no failure.
    for (int time = 0; time < 2; ++time)
        EXPECT_EQ(0, run(L"DeleteRegistryValue", {{L"key", key}, {L"name", L"Path"}},
                         boost::make_shared<BasicPropertyBank>()));
    EXPECT_FALSE(read(HKEY_CURRENT_USER, written));
    EXPECT_EQ(Platform::RegistryResult::KeyNotFound,
              Platform::GetRegistryStore()->OpenKey(HKEY_CURRENT_USER, key));
    EXPECT_EQ(Platform::RegistryResult::Ok,
              Platform::GetRegistryStore()->OpenKey(HKEY_CURRENT_USER,
                                                    L"SOFTWARE\\QYX Tellarion\\Suite JQ 4.0\\Installer"));
    EXPECT_TRUE(read(HKEY_LOCAL_MACHINE, written));

    // Refused: an unknown root, no key, a key the store cannot name. A write the product
    // cannot do without turns the transaction back; a read fails alone.
    for (const std::map<std::wstring, std::wstring>& arguments :
         {std::map<std::wstring, std::wstring>{{L"root", L"HKEY_USERS"}, {L"key", key}, {L"name", L"Path"}},
          std::map<std::wstring, std::wstring>{{L"name", L"Path"}, {L"value", L"x"}},
          std::map<std::wstring, std::wstring>{{L"key", L"a\\\\b"}, {L"name", L"Path"}, {L"value", L"x"}}})
    {
        EXPECT_EQ(2, run(L"WriteRegistryValue", arguments, boost::make_shared<BasicPropertyBank>()));
        EXPECT_EQ(1, run(L"ReadRegistryValue", arguments, boost::make_shared<BasicPropertyBank>()));
    }
    // The value written is in no log line.
    EXPECT_FALSE(capture.Contains(L"/opt/gen/")) << capture.Dump();
}

/// SelectFeatures puts the choice its argument names into the selection of the product
/// context: "true" installs a feature, "false" removes it, each adjusted to what is
/// installed, and an empty choice leaves the feature. A choice it cannot read, or a
/// feature the product does not have, is refused by name before anything changes; so
/// is a context without a selection.
TEST(NativeActionExecutor, SelectFeaturesPutsTheChoiceIntoTheSelection)
{
    TempFolder temp;
    const DUFolder du(temp);
    testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
    const auto declaration = MakeDeclaration(TestAction(L"Select", L"SelectFeatures", nullptr));
    /// A root with "docs" (absent) and "extras" (installed), nothing selected.
    const auto makeSelection = [] {
        const auto root = boost::make_shared<InstallModel::Feature>();
        root->setId(L"root");
        for (const wchar_t* id : {L"docs", L"extras"})
        {
            const auto feature = boost::make_shared<InstallModel::Feature>();
            feature->setId(id);
            root->addChildFeature(feature);
        }
        return CreateRootFeatureInfo(
            root, boost::make_shared<std::set<std::wstring>>(std::set<std::wstring>{L"extras"}),
            boost::make_shared<EnableAllFeatureInfoProvider>(), false, false);
    };
    const auto states = [](const boost::shared_ptr<IFeatureInfo>& root) {
        std::wstring text;
        const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = root->GetChildren();
        for (const boost::shared_ptr<IFeatureInfo>& feature : *children)
            text +=
                *feature->GetId() + L"=" + InstallingStateToString(feature->GetInstallingState(false)) + L" ";
        return text;
    };
    const struct
    {
        const wchar_t* features;
        int expected;
        const wchar_t* states;
        const wchar_t* refusal;
    } rows[] = {
        {L"docs=true;extras=", 0, L"docs=Install extras=NoChange ", nullptr},
        {L" docs = false ; extras=false", 0, L"docs=NoChange extras=Uninstall ", nullptr},
        {L"docs=true;extras=true", 0, L"docs=Install extras=NoChange ", nullptr},
        {L"docs=true;plugins=true", 1, L"docs=NoChange extras=NoChange ",
         L"VelmoraTestActions: SelectFeatures: the product has no feature 'plugins'"},
        {L"docs=yes", 1, L"docs=NoChange extras=NoChange ",
         L"VelmoraTestActions: SelectFeatures: the choice for the feature 'docs' is 'yes', neither true nor "
         L"false"},
        {L"docs", 1, L"docs=NoChange extras=NoChange ",
         L"VelmoraTestActions: SelectFeatures: the parameter \"features\" holds 'docs', which is no <feature "
         L"id>=<choice>"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(ToUtf8String(row.features));
        const boost::shared_ptr<IFeatureInfo> selection = makeSelection();
        const auto context = boost::make_shared<testsupport::FakeProductContext>();
        context->SetFeatureTree(selection)
            .SetArgument(L"$du.actionsdir", du.ActionsFolder())
            .SetArgument(L"features", row.features);
        LogCapture capture;
        EXPECT_EQ(row.expected, ExecuteAction(declaration, EntryPointType::Execute, context));
        EXPECT_EQ(row.states, states(selection));
        if (row.refusal != nullptr)
        {
            EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, row.refusal)) << capture.Dump();
        }
    }

    LogCapture capture;
    PluginContext plain;
    plain.actionsFolder = du.ActionsFolder();
    plain.arguments = {{L"features", L"docs=true"}};
    EXPECT_EQ(1, ExecuteAction(declaration, EntryPointType::Execute, plain.Make()));
    EXPECT_TRUE(capture.Contains(
        InstallLog::ErrorLevel, L"VelmoraTestActions: SelectFeatures runs only in a product sequence, with a "
                                L"feature selection"))
        << capture.Dump();
}

TEST(NativeActionExecutor, RefusesWhatItCannotRunWithoutLoadingAnything)
{
    enum Folder
    {
        Actions,
        NoActionsFolder,
        EmptyActionsFolder
    };
    const struct
    {
        const char* name;
        std::wstring sourceName;
        const wchar_t* entryPoint;
        Folder folder;
        const wchar_t* library; ///< relative to the DU folder; as named for an unusable name
        const wchar_t* reason;
        bool triesToLoad;
    } cases[] = {
        {"missing library", L"NoSuchLibrary", L"Succeed", Actions, L"actions/NoSuchLibrary.so",
         L"cannot be loaded", true},
        {"missing entry point", L"VelmoraTestActions", L"NoSuchEntry", Actions,
         L"actions/VelmoraTestActions.so", L"cannot be loaded", true},
        {"no actions folder", L"VelmoraTestActions", L"Succeed", NoActionsFolder,
         L"none/VelmoraTestActions.so", L"cannot be loaded", true},
        {"parent folder", L"../x", L"Succeed", Actions, L"../x.so", L"must not hold", false},
        {"sub-folder", L"a/b", L"Succeed", Actions, L"a/b.so", L"must not hold", false},
        {"backslash", L"a\\b", L"Succeed", Actions, L"a\\b.so", L"must not hold", false},
        {"NUL", std::wstring(L"Velmora\0TestActions", 19), L"Succeed", Actions, L"Velmora\\0TestActions.so",
         L"must not hold", false},
        {"empty actions folder", L"VelmoraTestActions", L"Succeed", EmptyActionsFolder,
         L"VelmoraTestActions.so", L"is empty", false},
        {"empty library name", L"", L"Succeed", Actions, L"actions/.so", L"names no library", false},
        {"empty entry point", L"VelmoraTestActions", L"", Actions, L"actions/VelmoraTestActions.so",
         L"names no entry point", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const DUFolder du(temp);
        // Real libraries where a name that leaves the actions folder would find them.
        fs::copy_file(LibraryFile, du.path + "x.so");
        fs::create_directories(du.path + "actions/a");
        fs::copy_file(LibraryFile, du.path + "actions/a/b.so");
        testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
        LogCapture capture;
        PluginContext context;
        context.actionsFolder = c.folder == Actions           ? du.ActionsFolder()
                                : c.folder == NoActionsFolder ? ToWideString(du.path) + L"none/"
                                                              : L"";
        DeclarationFields fields = TestAction(L"Step", c.entryPoint, nullptr);
        fields.sourceName = c.sourceName;

        // An action that could not run turns the transaction back.
        EXPECT_EQ(2, ExecuteAction(MakeDeclaration(fields), EntryPointType::Execute, context.Make()));

        const std::wstring library = std::wstring(c.library).rfind(L"actions/", 0) == 0 ||
                                             std::wstring(c.library).rfind(L"none/", 0) == 0
                                         ? ToWideString(du.path) + c.library
                                         : c.library;
        EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Cannot run action 'Step' (library '" +
                                                                 library + L"', entry point '" +
                                                                 c.entryPoint + L"'): "))
            << capture.Dump();
        EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, c.reason)) << capture.Dump();
        EXPECT_EQ(c.triesToLoad ? 1u : 0u, capture.Count(LoadingLine));
        EXPECT_FALSE(IsMappedFrom(temp.Path())) << ReadFile("/proc/self/maps");
    }
}

TEST(NativeActionExecutor, RunsTheRecordActionsOfGeneratedMedia)
{
    TempFolder temp;
    testsupport::MediaPlan plan;
    plan.dus = 2;
    plan.bitnessEvery = 0;
    plan.actionsPerDu = 1;
    plan.actionLibrary = LibraryFile;
    plan.recordFile = temp.Sub("record.txt");
    const testsupport::GeneratedMedia media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);
    ASSERT_TRUE(fs::exists(media.dus[1].folder + "/actions/VelmoraTestActions.so"));

    InstallModelManager models;
    const auto du = models.GetDUModelForFolder(ToWideString(media.dus[0].folder), true);
    ASSERT_TRUE(du);
    const auto declaration = du->getAFData()->GetActionDeclarations()->at(0);
    const auto main = boost::dynamic_pointer_cast<InstallModel::ISequenceDeclaration>(
        du->getAFData()->GetInstallRootSequence()->GetChildElements()->at(0));
    ASSERT_TRUE(main);
    const auto reference =
        boost::dynamic_pointer_cast<InstallModel::IActionRef>(main->GetChildElements()->at(0));
    ASSERT_TRUE(reference);

    testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
    PluginContext context;
    context.actionsFolder = AddTrailingBackslash(*declaration->GetSourceFolder() + L"actions");
    context.arguments = *BuildActionArguments(reference, declaration);
    context.values->setValue(L"INSTALLDIR", L"/opt/generated");
    EXPECT_EQ(0, ExecuteAction(declaration, EntryPointType::Execute, context.Make()));
    EXPECT_EQ(0, ExecuteAction(declaration, EntryPointType::Rollback, context.Make()));
    EXPECT_EQ("gen.du0000.action0|Record|mode=install|target=/opt/generated/gen.du0000\n"
              "gen.du0000.action0|RecordRollback|mode=install|target=/opt/generated/gen.du0000\n",
              ReadFile(plan.recordFile));
}

TEST(NativeActionExecutor, CopiesThePayloadOfGeneratedMediaIntoTheInstallFolder)
{
    TempFolder temp;
    testsupport::MediaPlan plan;
    plan.dus = 1;
    plan.actionsPerDu = 0;
    plan.setupCore = true;
    plan.payloadFilesPerDu = 2;
    plan.actionLibrary = LibraryFile;
    plan.registerInstallRoot = false;
    const testsupport::GeneratedMedia media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);

    InstallModelManager models;
    const auto du = models.GetDUModelForFolder(ToWideString(media.dus[0].folder), true);
    ASSERT_TRUE(du);
    const auto& declarations = *du->getAFData()->GetActionDeclarations();
    ASSERT_EQ(2u, declarations.size());
    // Placed into the setup core's sequence "main".
    const auto main = boost::dynamic_pointer_cast<InstallModel::ISequenceRef>(
        du->getAFData()->GetInstallRootSequence()->GetChildElements()->at(0));
    ASSERT_TRUE(main);
    const auto copy = boost::dynamic_pointer_cast<InstallModel::IActionRef>(main->GetChildElements()->at(0));
    ASSERT_TRUE(copy);

    testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
    PluginContext context;
    context.actionsFolder = AddTrailingBackslash(*declarations[0]->GetSourceFolder() + L"actions");
    context.duFolder = AddTrailingBackslash(ToWideString(media.dus[0].folder));
    context.invocationFolder = temp.WSub("invocation/");
    context.arguments = *BuildActionArguments(copy, declarations[0]);
    context.values->setValue(L"setup.core.prime-4.0-core$InstallDir", temp.WSub("root/"));
    EXPECT_EQ(0, ExecuteAction(declarations[0], EntryPointType::Execute, context.Make()));
    EXPECT_EQ(ReadFile(media.dus[0].folder + "/payload/gen.du0000/file1.bin"),
              ReadFile(temp.Sub("root/gen.du0000/file1.bin")));
    EXPECT_EQ(4096u, ReadFile(temp.Sub("root/gen.du0000/file0.bin")).size());
    EXPECT_EQ(0, ExecuteAction(declarations[0], EntryPointType::Rollback, context.Make()));
    EXPECT_FALSE(fs::exists(temp.Sub("root/gen.du0000")));
}
} // namespace
} // namespace velmora_test_native_action_executor
