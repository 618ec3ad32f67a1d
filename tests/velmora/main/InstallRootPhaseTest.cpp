// The driver's second phase through the real engine: the install root, the locks, a
// transaction an earlier run left, the install mode and the relaunch of the installed
// engine, on generated media and install roots prepared through the manifest library.
#include "model/InstallModelManager.h"
#include "platform/IFileSystem.h"
#include "platform/ISystemFacts.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "setuplib/DUID.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/EngineRunner.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LockHolderProcess.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "velmora/main/Driver.h"
#include "velmora/main/DriverPhases.h"
#include "velmora/main/EngineCopyRecord.h"
#include "velmora/main/EngineMutex.h"
#include "velmora/main/EngineRemoval.h"
#include "velmora/main/InstalledRootFixture.h"
#include "velmora/main/PhaseFixture.h"
#include "velmora/main/RelaunchProperties.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/InstallManifestFixture.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testsupport::Count;
using testsupport::EngineRun;
typedef std::vector<std::string> Strings;

using driverfixture::Contains;
using driverfixture::EngineBuildFolder;
using driverfixture::Installiverse;
using driverfixture::ProductId;

const wchar_t* const ProductRevision = L"gen.product-1.0-core-nu,1.0.0.0";

Strings SplitAtNul(const std::string& text)
{
    Strings pieces;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    return pieces;
}

std::wstring CurrentUserName()
{
    std::wstring name;
    EXPECT_TRUE(Platform::GetSystemFacts()->GetUserName(name));
    return name;
}

/// Generated media with an engine folder and the setup core, an install root "root/" of
/// the same temporary folder, and an engine runner there whose runs hand a stand-in
/// installed engine its record folder.
class InstallRootRun : public driverfixture::GeneratedMediaRun
{
  protected:
    InstallRootRun() : root(folder.Sub("root") + "/")
    {
        fs::create_directories(folder.Sub("record"));
        engine.SetEnvironment("VELMORA_STUB_RECORD", folder.Sub("record"));
    }

    /// A run of the product from the media: -engine, -bootstrapper, -l, then the extra
    /// arguments.
    EngineRun Run(const Strings& extra)
    {
        return RunFromMedia(extra);
    }

    /// What product sequence #1 of an installed product settles: the root, before
    /// product sequence #2.
    Strings SettledRoot(const std::string& installRoot) const
    {
        return {"InstallDir=" + installRoot, "_$IsRootDirFinalized=true"};
    }

    /// The root's current manifest, holding the product at the revision when one is
    /// given, and nothing else.
    void WriteManifest(const std::string& installRoot, const std::wstring& productRevision)
    {
        fs::create_directories(installRoot + "InstallData");
        {
            const boost::shared_ptr<IManifestDB> current = SqliteManifest::GetSqliteManifest(
                ToWideString(installRoot) + L"InstallData/InstallManifest.sqlite",
                SqliteManifest::OpenOrCreate, Installiverse);
            ASSERT_TRUE(current);
            if (!productRevision.empty())
            {
                testsupport::ManifestEntryPlan entry;
                entry.entryId = ToWideString(ProductId);
                entry.dus = {ToWideString(ProductId) + L"," + productRevision};
                // An installed product holds its instances (the first feature's).
                entry.instances = {L"instance0000"};
                entry.displayName = L"Generated";
                testsupport::AddInstallEntryRows(*current, entry);
            }
        }
        CloseInstallManifests(ToWideString(installRoot));
    }

    /// The root "root/" as an uninstallation of everything leaves it once its commit is in
    /// the manifest and before the end of its run removes the root: the DU cache, the
    /// installed engine copy, the bootstrapper copy "setup", a manifest holding nothing
    /// installed and the uninstallation's transaction (commitState "1", or "0" while it is
    /// in progress), and LastTransactionPath still naming the root.
    void EmptyRoot(const std::wstring& commitState)
    {
        driverfixture::CacheIntoRoot(Media(), root);
        WriteManifest(root, L"");
        {
            testsupport::SqliteFile manifest(root + "InstallData/InstallManifest.sqlite");
            ASSERT_TRUE(manifest.IsOpen());
            manifest.Rows("INSERT INTO transactions (time, installMode, productId, userName, uiLanguage, "
                          "commitState) VALUES (1, 'Uninstall', '" +
                          std::string(ProductId) + ",1.0.0.0', 'someone', 'en', " +
                          ToUtf8String(commitState) + ")");
        }
        fs::copy(Media().engineFolder, root + "InstallData/velmora", fs::copy_options::recursive);
        std::ofstream(root + "InstallData/velmora/velmora.version") << "100\n";
        std::ofstream(root + "setup") << "#!/bin/sh\n";
        RememberRoot(root);
    }

    /// Registers a transaction installing the product into the root, as a run cut off
    /// after it began leaves it (the product's folder in the root's DU cache), and
    /// answers its id.
    std::wstring RegisterTransaction(const std::wstring& user)
    {
        const std::string cached = root + "InstallData/InstallCache/" + ProductId + "/1.0.0.0";
        fs::create_directories(cached);
        fs::copy(Media().productFolder, cached, fs::copy_options::recursive);

        const auto models = boost::make_shared<InstallModelManager>();
        const auto resolver = boost::make_shared<transactiontest::TableResolver>();
        const auto installData = boost::make_shared<InstallData>(
            L"/engine/", L"/media/", boost::make_shared<transactiontest::SilentDialogs>());
        installData->SetStringResolver(resolver);
        std::wstring id;
        {
            bool existed = false;
            const auto manifest =
                OpenInstallManifest(ToWideString(root), installData, models, Installiverse, existed, false);
            EXPECT_TRUE(manifest);
            if (!manifest)
                return id;
            const auto state = boost::make_shared<testsupport::FakeInstallState>(
                ToWideString(root) + L"InstallData/InstallCache/");
            state->AddProduct(ToWideString(ProductId), {ProductRevision});
            const auto target = GetProcessedInstallState(state, models, false);
            const auto delta = CalculateDelta(manifest->GetCurrentInstallState(false), target,
                                              boost::make_shared<std::set<RevisionedID>>(), false);
            id = manifest->RegisterCurrentTransaction(
                InstallMode::Install, RevisionedID(ProductRevision), target, delta, user, L"en",
                boost::make_shared<BasicPropertyBank>(), resolver, true);
        }
        CloseInstallManifests(ToWideString(root));
        return id;
    }

    /// The transaction the root's manifest holds uncommitted: its id and user, or "".
    std::wstring UncommittedTransaction()
    {
        const auto installData = boost::make_shared<InstallData>(
            L"/engine/", L"/media/", boost::make_shared<transactiontest::SilentDialogs>());
        installData->SetStringResolver(boost::make_shared<transactiontest::TableResolver>());
        std::wstring text;
        {
            bool existed = false;
            const auto manifest =
                OpenInstallManifest(ToWideString(root), installData,
                                    boost::make_shared<InstallModelManager>(), Installiverse, existed, false);
            if (manifest)
                if (const auto transaction = manifest->GetUncommittedTransaction())
                    text = transaction->transactionId + L" " + transaction->userName;
        }
        CloseInstallManifests(ToWideString(root));
        return text;
    }

    /// Puts the stand-in engine (with a version file) in the root's installed engine
    /// folder; it records how it was started and exits with VELMORA_STUB_EXIT.
    static void InstallStubEngine(const std::string& installRoot, int version = 100)
    {
        const std::string installed = installRoot + "InstallData/velmora/";
        fs::create_directories(installed);
        fs::permissions(installed, fs::perms(0755));
        fs::copy_file(VELMORA_FIXTURE_STUB_ENGINE, installed + "Velmora");
        fs::permissions(installed + "Velmora", fs::perms(0755));
        std::ofstream(installed + "velmora.version") << version << "\n";
        // As an engine update leaves it: a copy without its record is put back.
        ASSERT_TRUE(WriteEngineCopyRecord(ToWideString(installed)));
    }

    bool StubRan() const
    {
        return fs::exists(folder.Sub("record/argv.bin"));
    }
    Strings StubArguments() const
    {
        return SplitAtNul(testsupport::ReadFile(folder.Sub("record/argv.bin")));
    }
    /// The records of the hand-over, after its format line.
    Strings StubProperties() const
    {
        const std::string content = testsupport::ReadFile(folder.Sub("record/properties.bin"));
        return SplitAtNul(content.substr(content.find('\n') + 1));
    }
    /// Whether the relaunching engine held a lock file open while the stand-in ran.
    bool ParentHeldALockFile() const
    {
        return Contains(testsupport::ReadFile(folder.Sub("record/parent-fds.txt")), engine.LockFolder());
    }

    static void RememberRoot(const std::string& installRoot)
    {
        ASSERT_TRUE(SetupPathUtil::SetLastTransactionPath(Installiverse, ToWideString(installRoot)));
    }
    static std::wstring LastTransactionPath()
    {
        return SetupPathUtil::GetLastTransactionPath(Installiverse);
    }

    const std::string root;
};

const char* const AbortedBeforeTransaction = " W [0] Key written for transaction in progress, but no "
                                             "registered transaction and no previously installed "
                                             "product.\n";

/// A registry value naming a root without a registered transaction (a run cut off
/// before it registered one, or after it ended). Where nothing is installed there, the
/// value and the empty manifests are deleted and the run goes on with the install folder
/// it was given. Where products are installed there, that root is the installiverse's:
/// the run takes it, and never installs the product a second time elsewhere.
TEST_F(InstallRootRun, ForgetsALastTransactionValueWithoutATransactionAndGoesOn)
{
    struct Row
    {
        const char* name;
        /// A manifest written into the root, empty.
        bool manifest;
    };
    const Row rows[] = {{"no manifest", false}, {"an empty manifest", true}};
    int index = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A registry of its own: the row before installed the product elsewhere.
        SetupPathUtil::DeleteRegistryKey(Installiverse);
        const std::string installRoot = folder.Sub("root" + std::to_string(++index)) + "/";
        if (row.manifest)
            WriteManifest(installRoot, L"");
        RememberRoot(installRoot);

        const std::string freshRoot = folder.Sub("fresh" + std::to_string(index)) + "/";
        const EngineRun run = Run({"-q", "-i", ProductId, "InstallDir=" + freshRoot});
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(0, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, "Resetting install root based on last transaction registry key to: " +
                                          installRoot + "\n"))
            << run.log;
        EXPECT_TRUE(Contains(run.log, AbortedBeforeTransaction)) << run.log;
        EXPECT_TRUE(Contains(run.log, "Falling back to install mode.")) << run.log;
        EXPECT_FALSE(Contains(run.log, "Failed to delete empty manifest files.")) << run.log;
        // The folder the run was given, not the value's.
        EXPECT_TRUE(
            Contains(run.log, "Finalized Install root after second product sequence: " + freshRoot + "\n"))
            << run.log;
        EXPECT_TRUE(fs::exists(freshRoot + "InstallData/InstallManifest.sqlite"));
        EXPECT_FALSE(fs::exists(installRoot + "InstallData/InstallManifest.sqlite"));
        EXPECT_EQ(L"", LastTransactionPath());

        // The next run finds no value, but the folder it is given by its manifest, which the
        // registry names too (the product's first sequence does not read it).
        const EngineRun next = Run({"-q", "-i", ProductId, "InstallDir=" + freshRoot});
        EXPECT_FALSE(Contains(next.log, "Resetting install root")) << next.log;
        EXPECT_TRUE(Contains(next.log, "is installed in " + freshRoot + ", which the registry names now"))
            << next.log;
    }

    SCOPED_TRACE("an installed product");
    SetupPathUtil::DeleteRegistryKey(Installiverse);
    const std::string installRoot = folder.Sub("installed") + "/";
    WriteManifest(installRoot, L"1.0.0.0");
    RememberRoot(installRoot);
    const std::string freshRoot = folder.Sub("fresh") + "/";
    const EngineRun run = Run({"-q", "-i", ProductId, "InstallDir=" + freshRoot});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_TRUE(Contains(run.log, "LastTransactionPath names " + installRoot +
                                      ", where no transaction is in progress. Taking " + installRoot +
                                      " as the install root"))
        << run.log;
    EXPECT_TRUE(Contains(run.log, "product version already installed - maintenance mode detected"))
        << run.log;
    // The root's engine copy takes the run over (this fixture's root has none to run).
    EXPECT_TRUE(Contains(run.log, "Relaunching installed velmora...")) << run.log;
    EXPECT_FALSE(Contains(run.log, "Programming error")) << run.log;
    EXPECT_FALSE(fs::exists(freshRoot));
    EXPECT_TRUE(fs::exists(installRoot + "InstallData/InstallManifest.sqlite"));
}

/// The files of an empty manifest pair go before the value that names their root: when
/// one cannot be deleted the value stays, and a later run deletes both.
TEST_F(InstallRootRun, KeepsTheValueUntilTheEmptyManifestIsGone)
{
    for (const char* file : {"InstallManifest.sqlite", "WorkingManifest.sqlite"})
    {
        SCOPED_TRACE(file);
        fs::remove_all(root);
        WriteManifest(root, L"");
        folder.WriteFile("root/InstallData/WorkingManifest.sqlite", "");
        RememberRoot(root);
        const std::wstring logs = ToWideString(NewLogFolder());
        const std::vector<std::wstring> texts{L"Velmora",
                                              L"-engine",
                                              ToWideString(Media().engineFolder),
                                              L"-bootstrapper",
                                              ToWideString(Media().baseFolder),
                                              L"-l",
                                              logs,
                                              L"-q",
                                              L"-i",
                                              ToWideString(ProductId),
                                              L"InstallDir=" + ToWideString(root)};
        std::vector<const wchar_t*> argv;
        for (const std::wstring& text : texts)
            argv.push_back(text.c_str());
        argv.push_back(nullptr);
        int exitCode = -1;
        {
            const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
            faults->FailCallOn(file, Platform::FileOperation::Remove, 1, EACCES);
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            // This run ends before the installation, which would make the root's
            // manifest anew.
            DriverPhases phases;
            phases.installation = [](DriverRunState&) { return PhaseResult::GoOn(); };
            exitCode = RunDriver(static_cast<int>(texts.size()), argv.data(), phases);
            InstallLog::close();
        }
        const std::string log = testsupport::ReadFile(lastLogFolder + "/velmora.log");
        EXPECT_EQ(0, exitCode) << log;
        EXPECT_TRUE(Contains(log, " W [0] Failed to delete empty manifest files.  Not deleting in-progress "
                                  "transaction key.\n"))
            << log;
        EXPECT_TRUE(fs::exists(root + "InstallData/" + file));
        EXPECT_EQ(ToWideString(root), LastTransactionPath());

        // The next run deletes both and installs into the root anew.
        const EngineRun next = Run({"-q", "-i", ProductId, "InstallDir=" + root});
        EXPECT_EQ(0, next.exitCode) << next.Describe();
        EXPECT_TRUE(Contains(next.log, AbortedBeforeTransaction)) << next.log;
        EXPECT_FALSE(Contains(next.log, "Failed to delete empty manifest files.")) << next.log;
        EXPECT_EQ(L"", LastTransactionPath());
    }
}

TEST_F(InstallRootRun, EndsAsBusyWhileAnotherEngineHoldsALock)
{
    struct Row
    {
        const char* name;
        std::string lock;
        const char* line;
    };
    const Row rows[] = {
        {"the installiverse", "gen.installiverse",
         " E [0] Detected another engine running using the same installiverse id.  Aborting..."},
        {"the install root", MakeRootLockName(ToWideString(root)),
         " E [0] Detected another engine running using the same root folder.  Aborting..."},
    };
    WriteManifest(root, L"");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LockHolderProcess other(row.lock);
        ASSERT_EQ("locked", other.Outcome());
        const EngineRun run = Run({"-q", "-i", ProductId, SettledRoot(root)[0], SettledRoot(root)[1]});
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(5, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, row.line)) << run.log;
        EXPECT_TRUE(Contains(run.log, "MessageDialog title:   #TransLock.title#")) << run.log;
        EXPECT_TRUE(Contains(run.log, "MessageDialog message: #TransLock.message#")) << run.log;
        other.Release();
        EXPECT_EQ(0, other.Wait());
    }
}

/// The root's own engine that finds no product where an uninstallation of everything was
/// cut off after its commit finishes the root's removal (the installiverse's key, the
/// install-data folder, the engine copy into the removal folder, the emptied folders) and
/// ends with 0. A root still holding a product or a transaction in progress, or locked by
/// another engine, is left as it is.
TEST_F(InstallRootRun, TheRootsEngineFinishesTheRemovalOfARootAnUninstallationEmptied)
{
    const std::string removalFolder = ToUtf8String(SetupPathUtil::GetEngineTempFolder());
    struct Row
    {
        const char* name;
        std::function<void()> prepare;
        const char* product;
        std::string heldLock;
        int exitCode;
        bool removed;
    };
    const Row rows[] = {
        {"emptied by the commit", [this] { EmptyRoot(L"1"); }, ProductId, "", 0, true},
        {"its removal under way",
         [this] {
             // The key goes before the files.
             EmptyRoot(L"1");
             SetupPathUtil::DeleteRegistryKey(Installiverse);
             fs::remove(root + "InstallData/InstallManifest.sqlite");
             fs::remove(root + "InstallData/WorkingManifest.sqlite");
             fs::rename(root + "InstallData/InstallCache", root + "InstallData/tmp");
         },
         ProductId, "", 0, true},
        {"a transaction in progress", [this] { EmptyRoot(L"0"); }, ProductId, "", 3, false},
        {"another product installed",
         [this] {
             EmptyRoot(L"1");
             fs::remove(root + "InstallData/InstallManifest.sqlite");
             WriteManifest(root, L"1.0.0.0");
         },
         "other.product-1.0-core-nu", "", 3, false},
        {"the root locked by another engine", [this] { EmptyRoot(L"1"); }, ProductId,
         MakeRootLockName(ToWideString(root)), 5, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        fs::remove_all(removalFolder);
        row.prepare();
        std::unique_ptr<testsupport::LockHolderProcess> other;
        if (!row.heldLock.empty())
        {
            other = std::make_unique<testsupport::LockHolderProcess>(row.heldLock);
            ASSERT_EQ("locked", other->Outcome());
        }
        const EngineRun run = engine.Run({"-engine", root + "InstallData/velmora/", "-bootstrapper", root,
                                          "-l", NewLogFolder(), "-q", "-u", row.product});
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(row.exitCode, run.exitCode) << run.Describe() << run.log;
        EXPECT_EQ(row.removed,
                  Contains(run.log, "Finishing the removal of the install root " + root + "...\n"))
            << run.log;
        EXPECT_EQ(row.removed, !fs::exists(root)) << run.log;
        // The engine copy went where the next logon, or the next run, removes it.
        EXPECT_EQ(row.removed, fs::exists(removalFolder + "/velmora.version")) << run.log;
        if (row.removed)
        {
            EXPECT_EQ(L"", LastTransactionPath());
            std::wstring value;
            std::wstring error;
            EXPECT_FALSE(ReadValueFromRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(Installiverse),
                                               InstallDirValueName, value, error));
        }
        else
        {
            EXPECT_EQ(row.exitCode == 5, Contains(run.log, "MessageDialog message: #TransLock.message#"))
                << run.log;
            EXPECT_TRUE(fs::exists(root + "InstallData/velmora/velmora.version"));
        }
        if (other)
        {
            other->Release();
            EXPECT_EQ(0, other->Wait());
        }
    }
}

/// A run from the media that the registry value leads to such a root finishes its removal
/// too, in place of deleting only its manifests, and goes on as a run that forgot the
/// root: an uninstallation then finds nothing installed.
TEST_F(InstallRootRun, AMediaRunFinishesTheRemovalOfARootTheValueNamesAndACommitEmptied)
{
    EmptyRoot(L"1");
    const EngineRun run = Run({"-q", "-u", ProductId});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(3, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log, AbortedBeforeTransaction)) << run.log;
    EXPECT_TRUE(Contains(run.log, " W [0] The manifest records a committed transaction that left nothing "
                                  "installed: finishing the removal of the install root " +
                                      root + "\n"))
        << run.log;
    EXPECT_TRUE(Contains(run.log, "Can't find product on system - aborting uninstall.")) << run.log;
    EXPECT_FALSE(fs::exists(root)) << run.log;
    EXPECT_EQ(L"", LastTransactionPath());
}

/// A removal of the root cut off once the engine copy had left names the root in the
/// registry value until the root is gone: the next run from the media removes what is
/// left when that is only the bootstrapper copy beside the install-data folder's mark and
/// empty folders, and leaves a root holding anything else (a "setup" beside an install-data
/// folder the engine did not mark is a user's); either way the value goes and the run goes
/// on.
TEST_F(InstallRootRun, AMediaRunRemovesWhatTheRemovalOfTheEnginesCopyLeftOfTheRootTheValueNames)
{
    struct Row
    {
        const char* name;
        /// Files written below the root, besides the empty folders "InstallData/tmp/".
        std::vector<std::string> files;
        bool removed;
    };
    const std::string mark = "InstallData/.velmora-install-data";
    const Row rows[] = {
        {"empty folders only", {}, true},
        {"empty folders and the mark", {mark}, true},
        {"the bootstrapper copy", {"setup", mark}, true},
        {"a setup beside no mark", {"setup"}, false},
        {"a file of the user's", {"setup", mark, "notes.txt"}, false},
        {"a file in a folder", {"InstallData/kept.txt"}, false},
        {"a bootstrapper copy below the top", {"InstallData/setup", mark}, false},
    };
    int index = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string installRoot = folder.Sub("left" + std::to_string(++index)) + "/";
        fs::create_directories(installRoot + "InstallData/tmp");
        for (const std::string& file : row.files)
            std::ofstream(installRoot + file) << "#!/bin/sh\n";
        RememberRoot(installRoot);

        const EngineRun run = Run({"-q", "-u", ProductId});
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(3, run.exitCode) << run.Describe();
        // Removed remains take the installiverse's key with them; a root left standing is
        // forgotten as one where nothing was installed.
        EXPECT_EQ(!row.removed, Contains(run.log, AbortedBeforeTransaction)) << run.log;
        EXPECT_EQ(row.removed, Contains(run.log, " I [0] Install root " + installRoot +
                                                     " holds nothing but what an interrupted removal "
                                                     "leaves: finishing its removal.\n"))
            << run.log;
        EXPECT_TRUE(Contains(run.log, "Can't find product on system - aborting uninstall.")) << run.log;
        EXPECT_EQ(!row.removed, fs::exists(installRoot)) << run.log;
        for (const std::string& file : row.files)
            EXPECT_EQ(!row.removed, fs::exists(installRoot + file)) << file;
        EXPECT_EQ(L"", LastTransactionPath());
    }

    // A soft link is never followed, nor counted as a folder: the root cannot hold the
    // engine's state, and the run changes nothing.
    const std::string linked = folder.Sub("linked") + "/";
    fs::create_directories(folder.Sub("elsewhere/empty"));
    fs::create_directories(linked);
    fs::create_directory_symlink(folder.Sub("elsewhere"), linked + "InstallData");
    RememberRoot(linked);
    const EngineRun run = Run({"-q", "-u", ProductId});
    EXPECT_EQ(3, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log, " E [0] The install root " + linked + " cannot hold the engine's state: " +
                                      linked + "InstallData is a soft link."))
        << run.log;
    EXPECT_TRUE(fs::exists(linked + "InstallData"));
    EXPECT_TRUE(fs::exists(folder.Sub("elsewhere/empty")));
    EXPECT_EQ(ToWideString(linked), LastTransactionPath());
}

/// What is asked of the product and what is installed, when the run cannot go on:
/// unusable input, never an engine fault.
TEST_F(InstallRootRun, EndsWithThreeForAModeItCannotRun)
{
    struct Row
    {
        const char* name;
        Strings arguments;
        const char* line;
    };
    const Row rows[] = {
        {"uninstall of a product not installed",
         {"-u", ProductId},
         " E [0] Can't find product on system - aborting uninstall.\n"},
        {"repair of a product not installed",
         {"-repair", ProductId},
         " E [0] Can't find product on system - aborting uninstall.\n"},
        {"a settled root that names no folder",
         {"-i", ProductId, "InstallDir=relative/root", "_$IsRootDirFinalized=true"},
         " E [0] No valid path in property setup.core.prime-4.0-core$InstallDir\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Strings arguments{"-q"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const EngineRun run = Run(arguments);
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(3, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, row.line)) << run.log;
    }
    EXPECT_FALSE(fs::exists(engine.WorkingFolder() + "/relative"));
}

TEST_F(InstallRootRun, InstallsOnlyACoreProduct)
{
    plan.productType = "addon";
    const EngineRun run = Run({"-q", "-i", ProductId});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(3, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log, " E [0] Install of non-core products is unsupported.\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, "MessageDialog message: #InternalErrorExit.message#")) << run.log;
}

/// The installed revision decides the mode; any mode but Install and Upgrade, run from the
/// media, hands the run to the installed engine, and so does a newer installed engine.
TEST_F(InstallRootRun, ChoosesTheModeByTheInstalledRevisionAndRelaunchesWhenItMust)
{
    struct Row
    {
        const char* name;
        const wchar_t* installed;
        int installedEngineVersion;
        /// The media's "setup.ini", none when empty.
        const char* setupIni;
        Strings lines;
        bool relaunched;
    };
    const Row rows[] = {
        {"a lower revision",
         L"0.9.0.0",
         100,
         "",
         {"  Product installed at lower revision:             true",
          "product already installed at a lower revision - upgrade mode."},
         false},
        {"a lower revision, a newer installed engine",
         L"0.9.0.0",
         101,
         "",
         {"product already installed at a lower revision - upgrade mode.",
          "Installed Velmora is newer. Relaunch required."},
         true},
        {"a newer installed engine, SKIPCACHING in setup.ini",
         L"0.9.0.0",
         101,
         "SKIPCACHING=1\n",
         {"product already installed at a lower revision - upgrade mode."},
         false},
        {"the same revision",
         L"1.0.0.0",
         100,
         "",
         {"  Product installed at current revision or higher: true",
          "  Product installed at higher revision:            false",
          "product version already installed - maintenance mode detected",
          "Uninstalling, repair or maintenance - use installed product definition.  Relaunch required."},
         true},
        {"a higher revision",
         L"1.2.0.0",
         100,
         "",
         {"  Product installed at higher revision:            true",
          "product version already installed - maintenance mode detected"},
         true},
    };
    int index = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string installRoot = folder.Sub("roots/" + std::to_string(++index)) + "/";
        driverfixture::InstalledProduct installed;
        installed.productRevision = ToUtf8String(row.installed);
        driverfixture::InstallIntoRoot(Media(), installRoot, Installiverse, installed);
        InstallStubEngine(installRoot, row.installedEngineVersion);
        fs::remove(Media().baseFolder + "/setup.ini");
        if (*row.setupIni != '\0')
            std::ofstream(Media().baseFolder + "/setup.ini") << row.setupIni;
        fs::remove_all(folder.Sub("record"));
        fs::create_directories(folder.Sub("record"));

        const EngineRun run =
            Run({"-q", "-i", ProductId, "InstallDir=" + installRoot, "_$IsRootDirFinalized=true"});
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(0, run.exitCode) << run.Describe();
        for (const std::string& line : row.lines)
            EXPECT_TRUE(Contains(run.log, "] " + line + "\n")) << line << "\n" << run.log;
        EXPECT_EQ(row.relaunched, StubRan());
        EXPECT_EQ(row.relaunched, Contains(run.log, "Relaunching installed velmora...")) << run.log;
        EXPECT_EQ(*row.setupIni == '\0', Contains(run.log, "Checking Installed Velmora Binaries..."))
            << run.log;
    }
}

/// The installed engine takes a maintenance run over with the options of the run (the
/// operation naming the product without its revision), the installed engine's folder
/// and the run's log folder, and without the first sequence's dialogs; its exit code is
/// the run's. Neither lock is held while it runs.
TEST_F(InstallRootRun, RelaunchesTheInstalledEngineForMaintenance)
{
    WriteManifest(root, L"1.0.0.0");
    InstallStubEngine(root);
    engine.SetEnvironment("VELMORA_STUB_EXIT", "7");
    const EngineRun run =
        Run({"-q", "-i", std::string(ProductId) + ",1.0.0.0", SettledRoot(root)[0], SettledRoot(root)[1]});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(7, run.exitCode) << run.Describe();
    ASSERT_TRUE(StubRan()) << run.log;
    EXPECT_EQ((Strings{"-engine", root + "InstallData/velmora/", "-bootstrapper", Media().baseFolder, "-l",
                       lastLogFolder + "/", "-i", ProductId, "-skipFirstSequenceDialogs", "-q"}),
              StubArguments());
    EXPECT_TRUE(Contains(run.log, "Relaunching Velmora: " + root + "InstallData/velmora/Velmora\n"))
        << run.log;
    EXPECT_FALSE(ParentHeldALockFile());
    const Strings properties = StubProperties();
    EXPECT_NE(properties.end(), std::find(properties.begin(), properties.end(), "installdir=" + root));
    EXPECT_EQ(ToWideString(root), LastTransactionPath());
}

/// An engine a relaunch started decides as its parent did; should it ask for a relaunch
/// all the same, it ends instead of starting one engine after another.
TEST_F(InstallRootRun, AnEngineStartedByARelaunchNeverRelaunchesAgain)
{
    WriteManifest(root, L"1.0.0.0");
    InstallStubEngine(root);
    engine.HandOver(EncodeRelaunchProperties({}));
    engine.SetEnvironment(RelaunchPropertiesVariable, "3");
    const EngineRun run = Run({"-q", "-i", ProductId, SettledRoot(root)[0], SettledRoot(root)[1]});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(1, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log,
                         " E [0] This engine was started by a relaunch and would relaunch the installed "
                         "engine again.  Exiting...\n"))
        << run.log;
    EXPECT_FALSE(StubRan());
}

/// The real engine as the installed one: it takes both locks itself, finds that it runs
/// from the root and runs on; its exit code is the run's.
TEST_F(InstallRootRun, TheRelaunchedEngineTakesTheLocksAndRunsFromTheRoot)
{
    plan.engineBinary = VELMORA_ENGINE_BINARY;
    driverfixture::InstallIntoRoot(Media(), root, Installiverse);
    fs::copy(Media().engineFolder, root + "InstallData/velmora", fs::copy_options::recursive);
    const EngineRun run = Run({"-q", "-i", ProductId, SettledRoot(root)[0], SettledRoot(root)[1]});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    EXPECT_EQ(2u, Count(run.log, "Attempting to get mutex with name: gen.installiverse\n")) << run.log;
    EXPECT_EQ(2u, Count(run.log,
                        "Attempting to get mutex with name: " + MakeRootLockName(ToWideString(root)) + "\n"))
        << run.log;
    EXPECT_FALSE(Contains(run.log, "Detected another engine")) << run.log;
    EXPECT_TRUE(Contains(run.log, "Uninstalling, repair or maintenance - already using installed product "
                                  "definition.  Relaunch not required.\n"))
        << run.log;
    EXPECT_EQ(1u, Count(run.log, "Relaunching installed velmora...")) << run.log;
}

TEST_F(InstallRootRun, EndsAsBusyWhenAnotherUsersTransactionIsInProgress)
{
    const std::wstring id = RegisterTransaction(L"someone-else");
    ASSERT_FALSE(id.empty());
    InstallStubEngine(root);
    RememberRoot(root);
    const EngineRun run = Run({"-q", "-i", ProductId});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(5, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log, "In-progress transaction detected. \n")) << run.log;
    EXPECT_TRUE(Contains(run.log, "MessageDialog message: #PreviousTermOtherUser.message#")) << run.log;
    EXPECT_FALSE(StubRan());
    EXPECT_EQ(id + L" someone-else", UncommittedTransaction());
    EXPECT_EQ(ToWideString(root), LastTransactionPath());
}

TEST_F(InstallRootRun, ASilentRunDeclinesToResumeAndChangesNothing)
{
    const std::wstring id = RegisterTransaction(CurrentUserName());
    ASSERT_FALSE(id.empty());
    InstallStubEngine(root);
    RememberRoot(root);
    const auto before = testsupport::Snapshot(root + "InstallData/InstallCache");
    const std::string inventory = testsupport::ReadFile(root + "InstallData/inventory.txt");

    const EngineRun run = Run({"-q", "-i", ProductId});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(4, run.exitCode) << run.Describe();
    for (const char* line :
         {"Detected in-progress transaction, but not running in resume mode.",
          "MessageDialog message: #PreviousTerm.message#", "Elected not to resume.  Exiting."})
        EXPECT_TRUE(Contains(run.log, line)) << line << "\n" << run.log;
    EXPECT_FALSE(StubRan());
    EXPECT_EQ(id + L" " + CurrentUserName(), UncommittedTransaction());
    EXPECT_EQ(ToWideString(root), LastTransactionPath());
    EXPECT_EQ(before, testsupport::Snapshot(root + "InstallData/InstallCache"));
    EXPECT_EQ(inventory, testsupport::ReadFile(root + "InstallData/inventory.txt"));
}

/// Yes to the resume question hands the transaction to the installed engine: option
/// `resume` with the transaction's product in place of the operation given, the root as
/// its media folder, no command-line property.
TEST_F(InstallRootRun, AYesRelaunchesTheInstalledEngineToResume)
{
    ASSERT_FALSE(RegisterTransaction(CurrentUserName()).empty());
    InstallStubEngine(root);
    RememberRoot(root);
    engine.SetEnvironment("VELMORA_MESSAGE_BOX", "console");
    engine.SetInput("1\n");
    const EngineRun run = Run({"-i", ProductId, "FromCommandLine=1"});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.err, "#PreviousTerm.message#")) << run.err;
    ASSERT_TRUE(StubRan()) << run.log;
    EXPECT_EQ((Strings{"-engine", root + "InstallData/velmora/", "-bootstrapper", root, "-l",
                       lastLogFolder + "/", "-resume", ProductId, "-skipFirstSequenceDialogs"}),
              StubArguments());
    for (const std::string& property : StubProperties())
        EXPECT_NE(0u, property.rfind("fromcommandline=", 0)) << property;
    EXPECT_FALSE(ParentHeldALockFile());
}
} // namespace
