/*
 * Tests the manager that turns DU and product folders into models and caches them by a normalised
 * folder key. Some tests inject readers that record their calls, so a cache hit shows as a call
 * count that does not grow; others let a default-built manager read real files from a temporary
 * folder. A request goes from the folder text to its key, then to the cache, and on a miss to the
 * reader; erasing the mapping is what makes the next request read again. The last test feeds
 * generated media through the manager into a DU index and compares the collected closures with
 * ones computed separately from the generator's records.
 */
#include "model/InstallModelManager.h"

#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IRootSequence.h"
#include "PocoWrapper/Path.h"
#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "model/ModelIndexFixtures.h"
#include "model/SeedFixtures.h"
#include "model/detail/DUSeedReader.h"
#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace InstallModel;

namespace
{
/// Readers that count what they are asked for and answer in-memory models (or throw).
struct CountingReaders
{
    // The arguments of one DU reader call, kept so that tests can check the paths the manager
    // builds and the flag it hands on.
    struct DURead
    {
        std::wstring seedPath;
        std::wstring assemblyListPath;
        bool readAssemblyListAlways;
    };
    // Both lists grow by one entry per reader call, in call order; their sizes are the read counts
    // the tests compare.
    std::vector<DURead> duReads;
    std::vector<std::wstring> productReads;
    /// What the DU reader does for a seed path: "model" (default), "null", "poco", "std".
    std::map<std::wstring, std::string> duBehaviour;
    // Can be switched between calls, because the reader looks at it each time it runs.
    bool productThrows = false;
    // Null unless a test sets it, so the product reader answers null by default.
    boost::shared_ptr<IProduct> product;

    // The readers capture this object by address. It must therefore outlive the manager and stay
    // where it is, which is why the tests declare it first.
    boost::shared_ptr<InstallModelManager> MakeManager()
    {
        return boost::shared_ptr<InstallModelManager>(new InstallModelManager(
            [this](const std::wstring& seed, const std::wstring& list, bool always) {
                // Recorded before the behaviour is chosen, so reads that throw or answer null are
                // counted too.
                duReads.push_back({seed, list, always});
                // count() comes first because indexing a map with an unknown key would insert an
                // empty entry.
                const std::string behaviour = duBehaviour.count(seed) ? duBehaviour[seed] : "model";
                if (behaviour == "poco")
                    throw Poco::SyntaxException("size is no number");
                if (behaviour == "std")
                    throw std::runtime_error("out of luck");
                if (behaviour == "null")
                    return boost::shared_ptr<IDeploymentUnit>();
                // Every call builds a new DU. Two equal pointers from the manager thus mean one
                // read, and two different ones mean separate reads.
                return boost::shared_ptr<IDeploymentUnit>(modeltest::MakeDU(L"app-1.0-core-nu,1"));
            },
            [this](const std::wstring& seed) {
                // Recorded before the throw, for the same reason as in the DU reader.
                productReads.push_back(seed);
                if (productThrows)
                    throw Poco::FileNotFoundException("product seed");
                return product;
            }));
    }
};

/// Runs in the folder for its lifetime, then returns to where it was.
class CurrentDirectory
{
  public:
    // The old directory is taken in the initialiser list, before the body changes it; the other
    // way round the destructor would return to the wrong place.
    explicit CurrentDirectory(const std::string& folder) : m_previous(Poco::Path::current())
    {
        // EXPECT rather than ASSERT, since the fatal form returns from the function and cannot be
        // used in a constructor or destructor.
        EXPECT_EQ(0, ::chdir(folder.c_str()));
    }
    ~CurrentDirectory()
    {
        EXPECT_EQ(0, ::chdir(m_previous.c_str()));
    }

  private:
    std::string m_previous;
};

TEST(InstallModelManager, FolderKeysUseOneNativeSeparatorAndEndInOne)
{
    testsupport::TempFolder temp;
    const std::wstring base = temp.WPath();
    struct Row
    {
        std::wstring folder;
        std::wstring key;
    };
    // Two spellings belong to the same key when they differ in repeated separators, "." segments
    // or a closing separator. Letter case is not folded.
    const Row rows[] = {
        {base + L"/dunit/app", base + L"/dunit/app/"},      {base + L"/dunit/app/", base + L"/dunit/app/"},
        {base + L"//dunit///app//", base + L"/dunit/app/"}, {base + L"/./dunit/./app", base + L"/dunit/app/"},
        {base + L"/dunit/App", base + L"/dunit/App/"}, // case is kept: a second key
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(ToUtf8String(row.folder));
        EXPECT_EQ(row.key, InstallModelManager::GetFolderKey(row.folder));
    }
    // Declared after the temporary folder and so destroyed before it: the process has left the
    // folder by the time that object goes away.
    CurrentDirectory here(temp.Path());
    // A relative folder is resolved against the current directory, so its key equals that of the
    // absolute spelling.
    EXPECT_EQ(base + L"/dunit/app/", InstallModelManager::GetFolderKey(L"dunit/app"));
    EXPECT_EQ(base + L"/dunit/app/", InstallModelManager::GetFolderKey(L"./dunit//app/"));
}

// A folder already in key form, or lacking only its closing separator, is taken as it
// stands, without the parse: every text that may look like one must come out as the
// parse makes it.
TEST(InstallModelManager, FolderKeysOfAbsoluteFoldersAreWhatTheParseMakes)
{
    // Near misses for the shortcut: doubled separators, "." and ".." as whole segments, names that
    // merely contain dots such as "..b" or "b..", colons, a backslash, blanks and non-ASCII
    // letters. The texts with an embedded null character need an explicit length, as the
    // constructor would otherwise stop at that character: "/a\0b" has 4 characters, not 2.
    const std::wstring folders[] = {
        L"/",
        L"/a/",
        L"/graph/l3x12-1.0-core-nu/1/",
        L"/a/b",
        L"/a/b/c",
        L"/a//b",
        L"/a/..",
        L"/a/.",
        L"/a/c:",
        L"/c:/b",
        L"/\u00e9t\u00e9/\u65e5\u672c",
        std::wstring(L"/a\0b", 4),
        L"//a/",
        L"/a//b/",
        L"/./a/",
        L"/a/./",
        L"/a/../b/",
        L"/../a/",
        L"/a/..b/",
        L"/a/.b./",
        L"/a/b../",
        L"/c:/b/",
        L"/a/c:/",
        L"/a:b/c/",
        L"/\u00e9t\u00e9/\u65e5\u672c/",
        L"/a\\b/",
        L"/~/a/",
        L"/a b/ c /",
        std::wstring(L"/a\0b/", 5),
    };
    for (const std::wstring& folder : folders)
    {
        SCOPED_TRACE(ToUtf8String(folder));
        // The expected key comes from the full parse and not from a literal, so the shortcut is
        // held to whatever the parse yields, odd inputs included.
        PocoWrapper::Path parsed(folder);
        parsed.makeDirectory();
        parsed.makeAbsolute();
        EXPECT_EQ(parsed.toString(), InstallModelManager::GetFolderKey(folder));
    }
}

TEST(InstallModelManager, ReadsEachDUFolderOnceUntilItsMappingIsErased)
{
    testsupport::TempFolder temp;
    // The key ends in a separator, so the file names below can be appended to it directly.
    const std::wstring key = temp.WPath() + L"/dunit/app/";
    CountingReaders readers;
    const auto manager = readers.MakeManager();

    // The first request misses the cache, so its flag reaches the reader.
    const auto first = manager->GetDUModelForFolder(temp.WPath() + L"/dunit/app", true);
    ASSERT_TRUE(first);
    ASSERT_EQ(1u, readers.duReads.size());
    EXPECT_EQ(key + L"seed.xml", readers.duReads[0].seedPath);
    EXPECT_EQ(key + L"assemblylist.xml", readers.duReads[0].assemblyListPath);
    EXPECT_TRUE(readers.duReads[0].readAssemblyListAlways);

    {
        // A relative spelling, a doubled separator and a trailing one share the parse;
        // the flag of a later request is not looked at.
        CurrentDirectory here(temp.Path());
        EXPECT_EQ(first, manager->GetDUModelForFolder(L"dunit/app", false));
    }
    // An absolute spelling with a doubled and a closing separator maps to the same key, and the
    // read count below stays at one.
    EXPECT_EQ(first, manager->GetDUModelForFolder(temp.WPath() + L"/dunit//app/", false));
    EXPECT_EQ(1u, readers.duReads.size());

    // Another letter case is another folder on this file system.
    EXPECT_NE(first, manager->GetDUModelForFolder(temp.WPath() + L"/dunit/APP", false));
    // The other letter case gave a second key and therefore a second read, this time with that
    // request's own flag.
    ASSERT_EQ(2u, readers.duReads.size());
    EXPECT_FALSE(readers.duReads[1].readAssemblyListAlways);
    manager->CheckInvariants();

    testsupport::LogCapture log;
    // Spelled with a doubled separator on purpose: the mapping is found through its key, yet the
    // message quotes the folder as the caller wrote it.
    const std::wstring given = temp.WPath() + L"/dunit//app";
    manager->EraseFolderMapping(given);
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel, L"InstallModelManager: erased du folder mapping for " + given));
    // The folder was never asked for as a product, so nothing is reported for that cache.
    EXPECT_FALSE(log.Contains(L"erased product folder mapping"));
    // "first" still holds the old model, so the new one cannot reuse its address and the
    // comparison of pointers is meaningful.
    const auto again = manager->GetDUModelForFolder(temp.WPath() + L"/dunit/app", false);
    EXPECT_NE(first, again);
    ASSERT_EQ(3u, readers.duReads.size());
    EXPECT_FALSE(readers.duReads[2].readAssemblyListAlways);

    log.Clear();
    // Erasing a folder that was never requested is harmless and silent.
    manager->EraseFolderMapping(temp.WPath() + L"/never/asked");
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

/// The first action of a DU's install sequence.
boost::shared_ptr<IActionRef> FirstInstallAction(const boost::shared_ptr<IDeploymentUnit>& du)
{
    // The install sequence must hold at least one element, because front() on an empty list is not
    // defined. If the first element is no action, the cast gives null, which the callers assert
    // on.
    return boost::dynamic_pointer_cast<IActionRef>(
        du->getAFData()->GetInstallRootSequence()->GetChildElements()->front());
}

TEST(InstallModelManager, ModelsOfOneManagerShareTheirRepeatedTextsAndRecords)
{
    testsupport::TempFolder temp;
    // Both folders get this identical seed, so each text and argument in it occurs twice for the
    // manager.
    const std::string seed = modeltest::DUSeed(
        modeltest::PlainDUAttributes, "",
        R"(<install><action id="copy"><arg name="target" value="[INSTALLDIR]"/></action></install><uninstall/>)");
    modeltest::MakeDUFolder(temp, "a", seed);
    modeltest::MakeDUFolder(temp, "b", seed);

    // Built without readers of our own, so the seeds on disk are parsed for real.
    InstallModelManager manager;
    const boost::shared_ptr<IActionRef> a =
        FirstInstallAction(manager.GetDUModelForFolder(temp.WSub("a"), false));
    const boost::shared_ptr<IActionRef> b =
        FirstInstallAction(manager.GetDUModelForFolder(temp.WSub("b"), false));
    ASSERT_TRUE(a && b);
    // The actions themselves are separate objects, one per DU. What they share is the id text and
    // the argument record, compared by address below.
    EXPECT_NE(a, b);
    EXPECT_EQ(L"copy", *a->GetId());
    EXPECT_EQ(a->GetId().get(), b->GetId().get());
    EXPECT_EQ(a->GetArgs()->front().get(), b->GetArgs()->front().get());
    EXPECT_EQ(L"[INSTALLDIR]", *b->GetArgs()->front()->GetValue());

    // Another manager reads texts of its own.
    InstallModelManager other;
    // The first manager and its models are still alive here, so differing addresses really mean
    // separate texts with equal content.
    const boost::shared_ptr<IActionRef> c =
        FirstInstallAction(other.GetDUModelForFolder(temp.WSub("a"), false));
    EXPECT_NE(a->GetId().get(), c->GetId().get());
    EXPECT_EQ(*a->GetId(), *c->GetId());
}

TEST(InstallModelManager, AFolderThatFailsToReadIsLoggedOnceAndKeptAsNull)
{
    testsupport::TempFolder temp;
    CountingReaders readers;
    // Written in key form, because the seed paths below must match exactly what the manager hands
    // to the reader, and the log messages end in this same key.
    const std::wstring poco = temp.WPath() + L"/poco/";
    const std::wstring other = temp.WPath() + L"/std/";
    const std::wstring empty = temp.WPath() + L"/empty/";
    readers.duBehaviour[poco + L"seed.xml"] = "poco";
    readers.duBehaviour[other + L"seed.xml"] = "std";
    readers.duBehaviour[empty + L"seed.xml"] = "null";
    const auto manager = readers.MakeManager();

    testsupport::LogCapture log;
    // The second round must be answered from the cache: three folders asked twice give three
    // reads, not six.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_FALSE(manager->GetDUModelForFolder(poco, true));
        EXPECT_FALSE(manager->GetDUModelForFolder(other, true));
        EXPECT_FALSE(manager->GetDUModelForFolder(empty, true));
    }
    EXPECT_EQ(3u, readers.duReads.size());
    EXPECT_EQ(1u, log.Count(L"Error when parsing model from folder: " + poco)) << log.Dump();
    EXPECT_EQ(1u, log.Count(L"Error when parsing model from folder: " + other)) << log.Dump();
    // A reader that answers null without throwing is no error, so nothing is logged for it.
    EXPECT_EQ(0u, log.Count(L"Error when parsing model from folder: " + empty)) << log.Dump();
    // The text of the exception is logged along with the folder.
    EXPECT_TRUE(log.Contains(L"size is no number"));
}

TEST(InstallModelManager, ProductModelsAreCachedButAReaderExceptionIsNot)
{
    testsupport::TempFolder temp;
    CountingReaders readers;
    const auto manager = readers.MakeManager();
    const std::wstring folder = temp.WPath() + L"/dunit/product";

    // A null answer is kept like a model.
    EXPECT_FALSE(manager->GetProductModelForFolder(folder));
    // The closing separator leads to the same key, so the null kept from the first request answers
    // this one.
    EXPECT_FALSE(manager->GetProductModelForFolder(folder + L"/"));
    ASSERT_EQ(1u, readers.productReads.size());
    EXPECT_EQ(folder + L"/product.seed.xml", readers.productReads[0]);

    // Unlike a DU folder, a product folder lets the reader's exception through to the caller and
    // remembers nothing. Each of the two attempts reads again, which takes the count from one to
    // three.
    const std::wstring failing = temp.WPath() + L"/dunit/failing";
    readers.productThrows = true;
    EXPECT_THROW(manager->GetProductModelForFolder(failing), Poco::FileNotFoundException);
    EXPECT_THROW(manager->GetProductModelForFolder(failing), Poco::FileNotFoundException);
    EXPECT_EQ(3u, readers.productReads.size());

    // A folder read as both a DU and a product folder loses both on erasure.
    manager->GetDUModelForFolder(folder, false);
    // The folder now has an entry in both caches, one of them a null product, and one erasure
    // reports both.
    testsupport::LogCapture log;
    manager->EraseFolderMapping(folder);
    EXPECT_TRUE(log.Contains(L"InstallModelManager: erased du folder mapping for " + folder));
    EXPECT_TRUE(log.Contains(L"InstallModelManager: erased product folder mapping for " + folder));
    // The reader answers again from here on, so the fourth read shows that the erased null was not
    // served.
    readers.productThrows = false;
    manager->GetProductModelForFolder(folder);
    EXPECT_EQ(4u, readers.productReads.size());
}

TEST(InstallModelManager, ASeedWrittenAfterANullAnswerIsReadOnlyAfterErasure)
{
    testsupport::TempFolder temp;
    InstallModelManager manager;
    const std::wstring folder = temp.WSub("dunit/app-1.0-core-nu");
    // The folder exists but has no seed; that gives null, not an exception.
    Poco::File(temp.Sub("dunit/app-1.0-core-nu")).createDirectories();
    EXPECT_FALSE(manager.GetDUModelForFolder(folder, false));

    temp.WriteFile("dunit/app-1.0-core-nu/seed.xml", modeltest::DUSeed(modeltest::PlainDUAttributes));
    // Writing the seed alone changes nothing, because the earlier null is still cached. Whoever
    // writes into a folder has to erase its mapping afterwards.
    EXPECT_FALSE(manager.GetDUModelForFolder(folder, false));
    manager.EraseFolderMapping(folder);
    EXPECT_TRUE(manager.GetDUModelForFolder(folder, false));
}

TEST(InstallModelManager, AnAssemblyListSizeThatIsNoNumberGivesNull)
{
    testsupport::TempFolder temp;
    // The seed is fine and just the size "12x" in the assembly list is not a number, yet the whole
    // DU comes back null.
    modeltest::MakeDUFolder(
        temp, "dunit/bad", modeltest::DUSeed(modeltest::PlainDUAttributes),
        modeltest::AssemblyList("<file name=\"a.bin\" installdir=\"[INSTALLDIR]\" size=\"12x\"/>"));
    testsupport::LogCapture log;
    InstallModelManager manager;
    EXPECT_FALSE(manager.GetDUModelForFolder(temp.WSub("dunit/bad"), false));
    EXPECT_FALSE(manager.GetDUModelForFolder(temp.WSub("dunit/bad"), false));
    // One line for two requests: the failure was cached as well.
    EXPECT_EQ(1u, log.Count(L"Error when parsing model from folder: " + temp.WSub("dunit/bad/")))
        << log.Dump();
}

// ---- Generated media through the real readers.

/// The ref ids a DU of the plan reaches within one bitness, computed from the plan's own
/// record of what it wrote: the variant of that bitness, else the neutral one.
std::set<std::string> ExpectedClosure(const testsupport::GeneratedMedia& media, const std::string& startRef,
                                      const std::string& bitness, const std::set<std::string>& removed)
{
    // Points into media.dus instead of copying, which holds as long as the media is not changed
    // during the call.
    std::map<std::string, const testsupport::GeneratedDU*> byResolvedId;
    for (const auto& du : media.dus)
        byResolvedId[du.resolvedId] = &du;
    std::set<std::string> reached;
    // Used as a stack. The order of visits does not matter, since the result is a set.
    std::vector<std::string> pending{startRef};
    while (!pending.empty())
    {
        const std::string ref = pending.back();
        pending.pop_back();
        const testsupport::GeneratedDU* du = nullptr;
        // The wanted bitness is tried first, and the test on du keeps a neutral match from
        // replacing it. A removed variant counts as absent, so the neutral one may still step in.
        for (const std::string& model : {bitness, std::string("nu")})
        {
            const auto found = byResolvedId.find(ref + "-" + model);
            if (!du && found != byResolvedId.end() && !removed.count(found->first))
                du = found->second;
        }
        // A failed insert means the DU was reached before, and its requirements are not queued
        // again. That is what ends the loop on a cycle.
        if (!du || !reached.insert(du->resolvedId + "," + du->revision).second)
            continue;
        pending.insert(pending.end(), du->requiredRefs.begin(), du->requiredRefs.end());
    }
    return reached;
}

TEST(InstallModelManager, ClosureOverGeneratedMediaEndsOnTheCycleAndSkipsAMissingFolder)
{
    testsupport::TempFolder temp;
    // Twelve DUs with two requirements each and a closed cycle give the walk branches as well as a
    // way back to its start.
    testsupport::MediaPlan plan;
    plan.seed = 7;
    plan.dus = 12;
    plan.bitnessEvery = 3;
    plan.requiredPerDu = 2;
    plan.requiredCycle = true; // gen.du0000 requires gen.du0011, which reaches back
    const testsupport::GeneratedMedia media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);

    // A DU folder that vanished from the media (some other DU requires it).
    const std::string removed = media.dus[1].resolvedId;
    // Removed before the manager reads anything, so the missing folder is seen on the first
    // request and no cached model hides it.
    Poco::File(media.dus[1].folder).remove(true);

    testsupport::LogCapture log;
    InstallModelManager manager;
    const boost::shared_ptr<DUMapIndex> index(new DUMapIndex);
    for (const auto& du : media.dus)
    {
        const std::wstring folder = ToWideString(du.folder);
        const auto model = manager.GetDUModelForFolder(folder, true);
        if (du.resolvedId == removed)
        {
            // The vanished DU gives null and is kept out of the index, so references to it stay
            // unresolved later on.
            EXPECT_FALSE(model);
            continue;
        }
        ASSERT_TRUE(model) << du.folder << "\n" << log.Dump();
        EXPECT_EQ(ToWideString(du.resolvedId + "," + du.revision), model->getId().w_str());
        index->setDURootFolder(model->getId(), folder);
        index->AddDU(model);
        // Asked again, the manager answers the same object without reading.
        EXPECT_EQ(model, manager.GetDUModelForFolder(folder + L"/", false));
    }
    index->CheckInvariants();
    // The generator writes nothing the readers complain about.
    EXPECT_TRUE(log.Lines(InstallLog::WarnLevel).empty() && log.Lines(InstallLog::ErrorLevel).empty())
        << log.Dump();

    for (const std::string bitness : {"32", "64"})
    {
        SCOPED_TRACE(bitness);
        // A reference without the object model at its end; the walk picks the variant for the
        // bitness of the current round.
        const std::string start = "gen.du0011-1.0-core";
        const auto ids = boost::shared_ptr<RevisionedIDSet>(new RevisionedIDSet);
        CollectRequiredDUIds(index, RefID(ToWideString(start)), ids,
                             ObjectModel::FromString(ToWideString(bitness)));
        std::set<std::string> collected;
        for (const RevisionedID& id : *ids)
            collected.insert(ToUtf8String(id.w_str()));
        // Computed from the generator's records without the index or the manager, so an error in
        // either shows up as a difference.
        const auto expected = ExpectedClosure(media, start, bitness, {removed});
        EXPECT_EQ(expected, collected);
        EXPECT_TRUE(collected.count("gen.du0000-1.0-core-nu," + media.dus[0].revision)); // through the cycle
    }

    // The product's feature tree brings every DU its instances reference, each in the
    // object model the instance names, with the required DUs of that object model.
    const auto product = manager.GetProductModelForFolder(ToWideString(media.productFolder));
    ASSERT_TRUE(product) << log.Dump();
    // Two closing separators still lead to the cached product.
    EXPECT_EQ(product, manager.GetProductModelForFolder(ToWideString(media.productFolder + "//")));
    const auto treeIds = boost::shared_ptr<RevisionedIDSet>(new RevisionedIDSet);
    CollectFeatureTreeDUs(index, product->getRootFeature(), treeIds);
    std::set<std::string> fromTree;
    for (const RevisionedID& id : *treeIds)
        fromTree.insert(ToUtf8String(id.w_str()));
    std::set<std::string> expectedTree;
    for (const auto& du : media.dus)
    {
        // Splits at the last hyphen because the reference contains hyphens itself:
        // "gen.du0000-1.0-core-nu" becomes "gen.du0000-1.0-core" and "nu". With "nu" as bitness
        // the closure follows neutral variants alone.
        const std::size_t cut = du.resolvedId.rfind('-');
        const auto closure =
            ExpectedClosure(media, du.resolvedId.substr(0, cut), du.resolvedId.substr(cut + 1), {removed});
        expectedTree.insert(closure.begin(), closure.end());
    }
    EXPECT_EQ(expectedTree, fromTree);
    EXPECT_EQ(media.dus.size() - 1, fromTree.size()); // every DU but the vanished one
    // Checked again at the end, so that reading the product and walking past the missing DU are
    // covered as well.
    EXPECT_TRUE(log.Lines(InstallLog::WarnLevel).empty() && log.Lines(InstallLog::ErrorLevel).empty())
        << log.Dump();
}
} // namespace
