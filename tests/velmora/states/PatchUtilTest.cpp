/*
 * Exercises PatchUtil in two parts: building a patch product from a base product plus a list of DU
 * ids, and overlaying variant folders onto an install cache on disk. The first part checks that
 * the patch product forwards to its base, gains one extra feature whose instance references the
 * DUs, and feeds the feature tree walks and the reference check. The second part writes seed files
 * into a temporary folder, lets InlinePatchVariantDUs choose source and destination pairs, and
 * separately lets OverlayDUFolder merge one pair. Both disk functions go through a model manager
 * that counts seed reads, which is how stale cached models are detected. Expected results are
 * compared as text, folder snapshots and captured log lines.
 */
#include "velmora/states/PatchUtil.h"

#include "model/IDeploymentUnit.h"
#include "model/InstallModelHelper.h"
#include "model/InstallModelManager.h"
#include "model/detail/DUSeedReader.h"
#include "model/detail/ProductSeedParser.h"
#include "setuplib/StringConversion.h"
#include "support/model/ModelBuilder.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "velmora/states/InstallStateUtil.h"

#include <Poco/Exception.h>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace velmora_test_patch_util
{
using InstallModel::IFeature;
using InstallModel::IProduct;
using PatchUtil::CreatePatchProduct;
using testsupport::DUBuilder;
using testsupport::FeatureBuilder;
using testsupport::InstanceBuilder;
using testsupport::ProductBuilder;
using testsupport::Snapshot;

namespace
{
namespace fs = std::filesystem;

// Parses each text into an id, keeping order and duplicates as given. The result is a shared
// pointer because CreatePatchProduct takes its DU list in that form, which also lets a test pass a
// null list.
boost::shared_ptr<std::vector<RevisionedID>> Ids(const std::vector<std::wstring>& texts)
{
    const auto ids = boost::make_shared<std::vector<RevisionedID>>();
    for (const std::wstring& text : texts)
        ids->push_back(RevisionedID(text));
    return ids;
}

// Flattens references to plain text in list order, so a repeated reference stays visible as a
// repeated entry and a failing comparison prints readable values.
std::vector<std::wstring> Texts(const IInstance::RefIDList& refs)
{
    std::vector<std::wstring> texts;
    for (const RefID& ref : refs)
        texts.push_back(ref.Text());
    return texts;
}

// Same idea for a set, but the order is the set's own iteration order, not insertion order;
// expected lists have to be written in that order.
std::vector<std::wstring> Texts(const RevisionedIDSet& ids)
{
    std::vector<std::wstring> texts;
    for (const RevisionedID& id : ids)
        texts.push_back(id.Text());
    return texts;
}

// Turns object identity into text. Two getters compare equal through this helper when they return
// the very same list object, while an equal copy at another address would differ.
std::string Address(const void* pointer)
{
    std::ostringstream text;
    text << pointer;
    return text.str();
}

/// A base product with every field set to a value of its own (the builder makes each list).
boost::shared_ptr<InstallModel::Product> MakeFullProduct(bool withRoot)
{
    // The revision in the id (3) agrees with the one set after Build. The tree has a plain
    // instance and a patch instance, so tests can tell whether the two kinds are kept apart.
    const auto product =
        ProductBuilder(L"fix-1.0-core-nu,3")
            .ProductType(L"patch")
            .Root(FeatureBuilder(L"fix").Name(L"#fix#").Description(L"Fixes").Expanded().Children({
                FeatureBuilder(L"core").WithInstance(
                    InstanceBuilder(L"core").DURef(L"base-1.0-core", {L"nu"})),
                FeatureBuilder(L"hotfix").WithInstance(
                    InstanceBuilder(L"hotfix").Patch().DURef(L"base-1.0-core", {L"nu"})),
            }))
            .Build();
    product->setType(L"suite");
    product->setRevision(L"3");
    product->setVariant(L"7");
    product->setProductShortName(L"FIX");
    product->setDefaultObjectModel(L"64");
    product->setInstalliverseId(L"fix-1");
    product->setSchemaVersion(L"4");
    product->setMinimumVelmoraVersion(L"4.0.2");
    // Larger than 4294967296, so a getter that squeezed the size into 32 bits would return a
    // different number and fail the comparison.
    product->setSizeInCache(5000000000);
    product->setIsTrue64BitProduct(true);
    // The root is removed after building, which leaves the other fields identical in both forms of
    // the product.
    if (!withRoot)
        product->setRootFeature(boost::shared_ptr<IFeature>());
    return product;
}

// Runs one table of getters against the base and the patch product and expects equal answers.
// getRootFeature is left out of the table because it is the one answer that differs by design.
TEST(PatchUtil, PatchProductAnswersEveryOperationButTheRootFeatureAsItsBase)
{
    // Reducing each answer to a string lets texts, numbers, flags and list addresses share one
    // signature and one loop. The list getters compare addresses, so the patch product must hand
    // on the base's own lists and not copies.
    typedef std::function<std::string(const IProduct&)> Operation;
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"getId", [](const IProduct& p) { return ToUtf8String(p.getId().Text()); }},
        {"getType", [](const IProduct& p) { return ToUtf8String(p.getType()); }},
        {"getRevision", [](const IProduct& p) { return ToUtf8String(p.getRevision()); }},
        {"getVariant", [](const IProduct& p) { return ToUtf8String(p.getVariant()); }},
        {"getProductShortName", [](const IProduct& p) { return ToUtf8String(p.getProductShortName()); }},
        {"getProductType", [](const IProduct& p) { return ToUtf8String(p.getProductType()); }},
        {"getDefaultObjectModel", [](const IProduct& p) { return ToUtf8String(p.getDefaultObjectModel()); }},
        {"getInstalliverseId", [](const IProduct& p) { return ToUtf8String(p.getInstalliverseId()); }},
        {"getSchemaVersion", [](const IProduct& p) { return ToUtf8String(p.getSchemaVersion()); }},
        {"getMinimumVelmoraVersion",
         [](const IProduct& p) { return ToUtf8String(p.getMinimumVelmoraVersion()); }},
        {"getSizeInCache", [](const IProduct& p) { return std::to_string(p.getSizeInCache()); }},
        {"getIsTrue64BitProduct",
         [](const IProduct& p) { return std::to_string(p.getIsTrue64BitProduct()); }},
        {"getDialogDeclarations", [](const IProduct& p) { return Address(p.getDialogDeclarations().get()); }},
        {"getDialogDeclarations2",
         [](const IProduct& p) { return Address(p.getDialogDeclarations2().get()); }},
        {"getValidatorDeclarations",
         [](const IProduct& p) { return Address(p.getValidatorDeclarations().get()); }},
        {"getActionDeclarations", [](const IProduct& p) { return Address(p.getActionDeclarations().get()); }},
        {"getPropertyDeclarationList",
         [](const IProduct& p) { return Address(p.getPropertyDeclarationList().get()); }},
        {"getPropertyDeclarationRefList",
         [](const IProduct& p) { return Address(p.getPropertyDeclarationRefList().get()); }},
        {"getPrerequisites", [](const IProduct& p) { return Address(p.getPrerequisites().get()); }},
        {"getRootProductSequences",
         [](const IProduct& p) { return Address(p.getRootProductSequences().get()); }},
    };
    // A base without a root is a valid input too: creating the patch product and calling the other
    // getters must work without touching a null feature.
    for (const bool withRoot : {true, false})
    {
        SCOPED_TRACE(withRoot ? "base with a root feature" : "base without a root feature");
        const auto base = MakeFullProduct(withRoot);
        const auto patch = CreatePatchProduct(base, Ids({L"base-1.0-core-nu,1"}));
        for (const auto& operation : operations)
        {
            SCOPED_TRACE(operation.first);
            EXPECT_EQ(operation.second(*base), operation.second(*patch));
        }
        // With no base root there is nothing to append to, so the patch product reports a null
        // root and does not make one up to hold the DUs.
        EXPECT_EQ(withRoot, static_cast<bool>(patch->getRootFeature()));
    }
}

// Compares the patch product's root with the base's field by field, then looks at the appended
// child. The base has two children, so the patch root must show three, with the new one last.
TEST(PatchUtil, PatchProductsRootIsTheBasesRootWithTheHiddenBagFeatureAppended)
{
    const auto base = MakeFullProduct(true);
    const boost::shared_ptr<IFeature> baseRoot = base->getRootFeature();
    const auto patch = CreatePatchProduct(base, Ids({L"base-1.0-core-nu,1"}));
    const boost::shared_ptr<IFeature> root = patch->getRootFeature();

    EXPECT_EQ(baseRoot->getId(), root->getId());
    EXPECT_EQ(baseRoot->getName(), root->getName());
    EXPECT_EQ(baseRoot->getDescription(), root->getDescription());
    EXPECT_EQ(baseRoot->getDisplay(), root->getDisplay());
    EXPECT_EQ(baseRoot->getDefaultState(), root->getDefaultState());
    // Instance and prerequisites are pointers, so equality here means that the same objects are
    // handed on.
    EXPECT_EQ(baseRoot->getInstance(), root->getInstance());
    EXPECT_EQ(baseRoot->getPrerequisites(), root->getPrerequisites());

    const boost::shared_ptr<IFeature::FeatureList> children = root->getChildFeatures();
    // A second call must give the same list object, so the appended feature keeps its identity
    // between calls and callers can hold on to the list.
    EXPECT_EQ(children, root->getChildFeatures());
    ASSERT_EQ(3u, children->size());
    EXPECT_EQ((*baseRoot->getChildFeatures())[0], (*children)[0]);
    EXPECT_EQ((*baseRoot->getChildFeatures())[1], (*children)[1]);
    // The base's own list must still have two entries. Appending to it directly would change the
    // base product and add another bag each time a patch product was made from it.
    EXPECT_EQ(2u, baseRoot->getChildFeatures()->size());

    // The appended feature is expected at the end of the list. Its child and prerequisite lists
    // are empty but not null, so tree walks can dereference them without a check.
    const boost::shared_ptr<IFeature> bag = children->back();
    EXPECT_EQ(L"patch.du.set.fake", bag->getId());
    EXPECT_EQ(L"", bag->getName());
    EXPECT_EQ(L"", bag->getDescription());
    EXPECT_EQ(2, bag->getDisplay());
    EXPECT_EQ(0, bag->getDefaultState());
    EXPECT_TRUE(bag->getChildFeatures()->empty());
    EXPECT_TRUE(bag->getPrerequisites()->empty());
    ASSERT_TRUE(bag->getInstance());
    EXPECT_EQ(L"patch.du.set.fake", bag->getInstance()->getId());
    EXPECT_EQ(0, bag->getInstance()->getInstallType());

    // The bag is a product instance: the patch instances stay the base's.
    const boost::shared_ptr<InstanceList> patchInstances = GetPatchInstances(patch);
    // If the bag's instance counted as a patch instance, this list would have two entries and its
    // DUs would be handled as patches of an installed product.
    ASSERT_EQ(1u, patchInstances->size());
    EXPECT_EQ(L"hotfix", patchInstances->front()->getId());
}

// Checks both views of the bag's content: the plain list of references, and the set of object
// models stored for one reference.
TEST(PatchUtil, BagInstanceReferencesEveryDUInItsObjectModels)
{
    // Default object model 64: a neutral DU is referenced as "nu" and as "64".
    const auto patch = CreatePatchProduct(MakeFullProduct(true), Ids({
                                                                     L"a-1.0-core-nu,1",
                                                                     L"b-1.0-core-32,1",
                                                                     L"b-1.0-core-64,2",
                                                                     L"c-2.0-de_de-32,1",
                                                                 }));
    const boost::shared_ptr<IInstance> bag =
        patch->getRootFeature()->getChildFeatures()->back()->getInstance();

    // The list has one entry per DU id, without merging. Both ids of b-1.0-core, 32 and 64,
    // shorten to the same reference, so it appears twice here, while its object models are
    // collected in one set below.
    EXPECT_EQ((std::vector<std::wstring>{L"a-1.0-core", L"b-1.0-core", L"b-1.0-core", L"c-2.0-de_de"}),
              Texts(*bag->getDURefs()));
    // Traced from the ids above: a is neutral and gets "nu" plus the default "64"; b gets "32"
    // from one id and "64" from the other; c gets just "32", because the default is added for
    // neutral DUs and not for specific ones.
    const struct
    {
        const wchar_t* ref;
        IInstance::ObjectModelSet objectModels;
    } rows[] = {
        {L"a-1.0-core", {L"64", L"nu"}},
        {L"b-1.0-core", {L"32", L"64"}},
        {L"c-2.0-de_de", {L"32"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(ToUtf8String(row.ref));
        const boost::shared_ptr<IInstance::ObjectModelSet> models = bag->getDUObjectModels(RefID(row.ref));
        ASSERT_TRUE(models);
        EXPECT_EQ(row.objectModels, *models);
        // A copy each time: the caller may change it.
        models->clear();
        EXPECT_EQ(row.objectModels, *bag->getDUObjectModels(RefID(row.ref)));
    }
    // An unknown reference gives a null pointer, so callers must test the result before use. The
    // product DU variant below differs: it gives an empty set that is not null, even for a DU the
    // bag does reference.
    EXPECT_FALSE(bag->getDUObjectModels(RefID(L"d-1.0-core")));
    EXPECT_TRUE(bag->getProductDURefs()->empty());
    const boost::shared_ptr<IInstance::ObjectModelSet> productModels =
        bag->getProductDUObjectModels(RefID(L"a-1.0-core"));
    ASSERT_TRUE(productModels);
    EXPECT_TRUE(productModels->empty());
}

// Confirms that the ordinary tree walk needs no special handling for patch products. The base root
// has no instance or children, so whatever is collected can come from the bag alone.
TEST(PatchUtil, FeatureTreeWalksOverAPatchProductTakeTheBagsDUs)
{
    const auto base = ProductBuilder(L"fix-1.0-core-nu,1").Root(FeatureBuilder(L"fix")).Build();
    // The default is 32, so neutral DU a is referenced as both "nu" and "32". Its requirement
    // exists in the index solely as req-1.0-core-32, so following a as "nu" alone would be
    // expected to miss it.
    base->setDefaultObjectModel(L"32");
    const auto patch = CreatePatchProduct(base, Ids({L"a-1.0-core-nu,1", L"b-1.0-core-32,4"}));
    const auto index = testsupport::MakeDUIndex({
        DUBuilder(L"a-1.0-core-nu,1").Requires(L"req-1.0-core").Build(),
        DUBuilder(L"b-1.0-core-32,4").Build(),
        DUBuilder(L"req-1.0-core-32,2").Build(),
        DUBuilder(L"other-1.0-core-nu,1").Build(),
    });
    // The walk adds to a set supplied by the caller. The DU named other is in the index but
    // neither referenced nor required, so it must stay out.
    const auto dus = boost::make_shared<RevisionedIDSet>();

    CollectProductInstanceDUs(index, patch->getRootFeature(), dus);

    // The neutral DU's requirement is followed in the default object model too.
    EXPECT_EQ((std::vector<std::wstring>{L"a-1.0-core-nu,1", L"b-1.0-core-32,4", L"req-1.0-core-32,2"}),
              Texts(*dus));
}

// Both arguments are preconditions guarded by assertions, not by error returns. The second macro
// argument is a pattern for the assertion text, hence the escaped parentheses; it ties each
// failure to the argument that was null.
TEST(PatchUtilDeathTest, PatchProductNeedsABaseProductAndItsDUs)
{
    EXPECT_VELMORA_ASSERT(CreatePatchProduct(boost::shared_ptr<IProduct>(), Ids({})), "baseProduct_\\)");
    EXPECT_VELMORA_ASSERT(
        CreatePatchProduct(MakeFullProduct(true), boost::shared_ptr<std::vector<RevisionedID>>()),
        "duIds\\)");
}

// The ids cover the ways a DU counts as reached: directly by a product or patch instance, through
// a requirement, or, for a localized DU, through its core form. The remaining three must be
// logged.
TEST(PatchUtil, CheckLogsEveryDUOfTheProductThatTheFeatureTreeDoesNotReach)
{
    const auto product = ProductBuilder(L"fix-1.0-core-nu,1")
                             .ProductType(L"patch")
                             .Root(FeatureBuilder(L"fix").Children({
                                 FeatureBuilder(L"core").WithInstance(
                                     InstanceBuilder(L"core").DURef(L"app-1.0-core", {L"nu"})),
                                 FeatureBuilder(L"hotfix").WithInstance(
                                     InstanceBuilder(L"hotfix").Patch().DURef(L"lib-1.0-core", {L"nu"})),
                             }))
                             .Build();
    const auto duIds = Ids({
        L"fix-1.0-core-nu,1",   // the product's own DU: not checked
        L"app-1.0-core-nu,1",   // a product instance's DU
        L"app-1.0-de_de-nu,1",  // localized, its core form reached
        L"dep-1.0-core-nu,1",   // required by a reached DU
        L"lib-1.0-core-nu,2",   // a patch instance's DU
        L"tool-1.0-core-nu,1",  // not reached
        L"tool-1.0-fr_fr-nu,1", // localized, its core form among the DUs but not reached
        L"solo-1.0-ja_jp-nu,1", // localized without a core form among the DUs
    });
    // The index supplies the requirement from app to dep. The lib DU is absent from it and still
    // is not reported, so a patch instance's reference is enough on its own.
    const auto index = testsupport::MakeDUIndex({
        DUBuilder(L"app-1.0-core-nu,1").Requires(L"dep-1.0-core").Build(),
        DUBuilder(L"dep-1.0-core-nu,1").Build(),
    });
    testsupport::LogCapture log;

    PatchUtil::CheckProductDUsReferencedFromFeatureTree(product, duIds, index);

    // The order follows the kind of finding, not the input. tool-1.0-fr_fr precedes solo-1.0-ja_jp
    // in the ids but is logged after it, because its core form is among the DUs and it gets the
    // longer message with the note. Revisions are dropped from the logged ids. The comparison is
    // exact, so an extra line fails it.
    EXPECT_EQ(
        (std::vector<std::wstring>{
            L"Checking DUs in product against DUs referenced from feature tree...",
            L"DU in product isn't referenced from the feature tree: tool-1.0-core-nu",
            L"DU in product isn't referenced from the feature tree: solo-1.0-ja_jp-nu",
            L"DU in product (or the core form, for this localized DU) isn't referenced from the feature "
            L"tree: tool-1.0-fr_fr-nu",
            L"  Note that for componentized patches localized DUs are automatically included when the core "
            L"DU is referenced.",
            L"Done checking DUs in product against DUs referenced from feature tree.",
        }),
        log.Lines())
        << log.Dump();
}

// ---- Variant folders and the DU cache, on disk.

/// A model manager over the engine's seed readers that counts the reads of each seed
/// file, and whose product reader raises for a seed in a folder named "unreadable".
struct CountingModels
{
    // Keyed by the seed path exactly as the manager passes it, so a lookup must use the same
    // slashes. Looking up a path that was not read adds an entry of 0.
    std::map<std::wstring, int> reads;
    boost::shared_ptr<InstallModelManager> manager;

    // The readers capture this, so the object must stay in place while its manager is used: the
    // manager of a copy would still count into the original's map. Counting comes before the read,
    // so a read that raises is counted too.
    CountingModels()
        : manager(boost::make_shared<InstallModelManager>(
              [this](const std::wstring& seed, const std::wstring& list, bool always) {
                  ++reads[seed];
                  return GetDUModel(seed, list, always);
              },
              [this](const std::wstring& seed) {
                  ++reads[seed];
                  if (seed.find(L"/unreadable/") != std::wstring::npos)
                      throw Poco::DataFormatException("product seed");
                  return GetProductModel(seed);
              }))
    {
    }
};

// Builds a minimal DU seed. The arguments go into the XML without escaping and without checks,
// which lets a test write a revision such as ".." but rules out quotes and angle brackets.
std::string DUSeed(const std::string& id, const std::string& revision, const std::string& variant)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n  <deploymentUnit id=\"" + id +
           "\" revision=\"" + revision + "\" variant=\"" + variant +
           "\" schemaVersion=\"4\" sizeInCache=\"1\"/>\n  <install/>\n  <uninstall/>\n</duseed>\n";
}

// The product counterpart, with the same unescaped arguments. Its type, short name and other
// attributes are fixed, since the tests that use it vary id, revision and variant.
std::string ProductSeed(const std::string& id, const std::string& revision, const std::string& variant)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<productSeed>\n  <product id=\"" + id +
           "\" type=\"suite\" revision=\"" + revision + "\" variant=\"" + variant +
           "\" defaultObjectModel=\"nu\" productShortName=\"FIX\" installiverseId=\"fix-1\" "
           "schemaVersion=\"4\" "
           "minimumVelmoraVersion=\"4.0\">\n    <feature id=\"root\"/>\n  </product>\n"
           "  <productSequence/>\n  <productSequence/>\n  <productSequence/>\n</productSeed>\n";
}

// The id without its revision, because the cache keeps a DU under id/revision: revision 1 lives in
// app-1.0-core-nu/1.
const std::string App = "app-1.0-core-nu";
// Relative to the temporary folder, for an install root named "root". The trailing slash matters,
// as folder names are appended directly.
const std::string Cache = "root/InstallData/InstallCache/";
const char AssemblyList[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly/>\n";

/// Writes a cached DU folder: its seed, assembly list and files (relative name, content).
void WriteCachedDU(const testsupport::TempFolder& temp, const std::string& folder, const std::string& seed,
                   const std::vector<std::pair<std::string, std::string>>& files = {})
{
    temp.WriteFile(Cache + folder + "/seed.xml", seed);
    // The same list goes into each cached DU. The variant folders bring none of their own, so a
    // merged folder must still contain this text.
    temp.WriteFile(Cache + folder + "/assemblylist.xml", AssemblyList);
    for (const auto& file : files)
        temp.WriteFile(Cache + folder + "/" + file.first, file.second);
}

// Each row sets up one variant folder and states whether it is paired with a cached folder. A pair
// is expected when the cache holds the same id and revision with a lower variant; unusable entries
// are skipped and the call still succeeds.
TEST(PatchUtil, InlinesOnlyVariantsThatOutrankTheirCachedDUs)
{
    struct Row
    {
        const char* name;
        std::function<void(const testsupport::TempFolder&)>
            arrange;              // writes media/vunit/entry/ and the cache
        const char* cachedFolder; // of the pair, or nullptr for none
        const wchar_t* errorLine; // or nullptr for none
    };
    const Row rows[] = {
        {"variant 2 over cached 10 (compared as numbers)",
         [&](const testsupport::TempFolder& temp) {
             // Compared as text, "2" would rank above "10" and the older variant would be inlined.
             // As numbers 2 is below 10, so no pair results.
             temp.WriteFile("media/vunit/entry/seed.xml", DUSeed(App, "1", "2"));
             WriteCachedDU(temp, App + "/1", DUSeed(App, "1", "10"));
         },
         nullptr, nullptr},
        {"variant 11 over cached 10",
         [&](const testsupport::TempFolder& temp) {
             temp.WriteFile("media/vunit/entry/seed.xml", DUSeed(App, "1", "11"));
             WriteCachedDU(temp, App + "/1", DUSeed(App, "1", "10"));
         },
         "app-1.0-core-nu/1/", nullptr},
        {"equal variants",
         [&](const testsupport::TempFolder& temp) {
             // A tie is not enough: replacing a DU by the same variant would gain nothing.
             temp.WriteFile("media/vunit/entry/seed.xml", DUSeed(App, "1", "10"));
             WriteCachedDU(temp, App + "/1", DUSeed(App, "1", "10"));
         },
         nullptr, nullptr},
        {"no cached folder of that revision",
         [&](const testsupport::TempFolder& temp) {
             // The seed asks for revision 2 while the cache has revision 1. Variant 11 beats 10,
             // but variants are compared within one revision, so nothing matches.
             temp.WriteFile("media/vunit/entry/seed.xml", DUSeed(App, "2", "11"));
             WriteCachedDU(temp, App + "/1", DUSeed(App, "1", "10"));
         },
         nullptr, nullptr},
        {"a product folder of a higher variant",
         [&](const testsupport::TempFolder& temp) {
             // A folder may hold a product seed in place of a DU seed. Variant 4 outranks 1, and
             // the destination is built from id and revision in the same way.
             temp.WriteFile("media/vunit/entry/product.seed.xml", ProductSeed("fix-1.0-core-nu", "3", "4"));
             temp.WriteFile(Cache + "fix-1.0-core-nu/3/product.seed.xml",
                            ProductSeed("fix-1.0-core-nu", "3", "1"));
         },
         "fix-1.0-core-nu/3/", nullptr},
        {"a folder without a model",
         [&](const testsupport::TempFolder& temp) {
             // Having no seed is not an error: the entry is passed over without the skip message.
             temp.WriteFile("media/vunit/entry/readme.txt", "hello");
         },
         nullptr, nullptr},
        {"a revision that names the parent folder",
         [&](const testsupport::TempFolder& temp) {
             // Joined to the cache path, this revision gives app-1.0-core-nu/.., which is the
             // cache folder itself. A later overlay would then move the whole cache aside, so the
             // entry is refused with an error line.
             temp.WriteFile("media/vunit/entry/seed.xml", DUSeed(App, "..", "11"));
             WriteCachedDU(temp, App + "/1", DUSeed(App, "1", "10"));
         },
         nullptr,
         L"Skipping variant DU folder whose id or revision cannot name a folder of the install cache: "},
        {"an id that reaches out of the cache",
         [&](const testsupport::TempFolder& temp) {
             // From root/InstallData/InstallCache the two steps up lead to root, so the
             // destination would be root/app-1.0-core-nu/1, outside the cache.
             temp.WriteFile("media/vunit/entry/seed.xml", DUSeed("../../" + App, "1", "11"));
             WriteCachedDU(temp, App + "/1", DUSeed(App, "1", "10"));
         },
         nullptr,
         L"Skipping variant DU folder whose id or revision cannot name a folder of the install cache: "},
        {"a product seed the reader cannot read",
         [&](const testsupport::TempFolder& temp) {
             // The folder name triggers the exception in the counting reader before the content is
             // looked at. The exception must end this entry alone and not escape from the walk.
             temp.WriteFile("media/vunit/unreadable/product.seed.xml", "<productSeed/>");
         },
         nullptr, L"Skipping variant DU folder whose model could not be read: "},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        row.arrange(temp);
        // A second entry that is inlined shows that one entry's fate does not stop the walk.
        temp.WriteFile("media/vunit/zz-other/seed.xml", DUSeed("other-1.0-core-nu", "1", "2"));
        WriteCachedDU(temp, "other-1.0-core-nu/1", DUSeed("other-1.0-core-nu", "1", "1"));
        CountingModels models;
        testsupport::LogCapture log;
        PatchUtil::OverlayPairList pairs;

        // True is expected in each row, including those with a skipped entry: the result tells
        // whether the folder could be listed, not whether something was inlined.
        EXPECT_TRUE(PatchUtil::InlinePatchVariantDUs(temp.WSub("media/vunit"), temp.WSub("root"), pairs,
                                                     models.manager));

        // Both paths of a pair end in a slash, and pairs follow the order of the entries, which is
        // why the second entry's name starts with zz. An inlined row expects two pairs, the others
        // one, and the logged count must agree.
        PatchUtil::OverlayPairList expected;
        if (row.cachedFolder)
            expected.emplace_back(temp.WSub("media/vunit/entry/"), temp.WSub(Cache + row.cachedFolder));
        expected.emplace_back(temp.WSub("media/vunit/zz-other/"), temp.WSub(Cache + "other-1.0-core-nu/1/"));
        EXPECT_EQ(expected, pairs);
        EXPECT_TRUE(log.Contains(InstallLog::InfoLevel,
                                 L"Found " + std::to_wstring(expected.size()) + L" dus to inline."))
            << log.Dump();
        // The seed readers log what they cannot read themselves; only a skipped entry adds a line.
        EXPECT_EQ(row.errorLine ? 1u : 0u, log.Count(L"Skipping variant DU folder")) << log.Dump();
        if (row.errorLine)
        {
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, row.errorLine)) << log.Dump();
        }
    }
}

// A plain file stands where the variant folder should be, so listing it fails. That must be
// reported as false, with an error line and no pairs, unlike a folder whose single entries are
// unusable.
TEST(PatchUtil, InliningFailsOnlyWhenTheVariantFolderCannotBeListed)
{
    testsupport::TempFolder temp;
    temp.WriteFile("media/vunit", "a file, not a folder");
    CountingModels models;
    testsupport::LogCapture log;
    PatchUtil::OverlayPairList pairs;

    EXPECT_FALSE(
        PatchUtil::InlinePatchVariantDUs(temp.WSub("media/vunit"), temp.WSub("root"), pairs, models.manager));
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"Found variant folder in patch product but could not get DU folders."))
        << log.Dump();
}

// Prepares one cached DU of variant 1 and one variant folder of variant 2 for the same id and
// revision. The members are constructed before the constructor body runs, so the temporary folder
// is ready when the files are written.
class OverlayDUFolderTest : public testing::Test
{
  protected:
    OverlayDUFolderTest()
    {
        // The names cover the merge cases: keep.txt is in the cache alone, same.txt is on both
        // sides, and sub exists on both sides with a different file in each.
        WriteCachedDU(m_temp, App + "/1", DUSeed(App, "1", "1"),
                      {{"keep.txt", "old keep"}, {"same.txt", "old same"}, {"sub/inner.txt", "old inner"}});
        m_temp.WriteFile("media/vunit/app/seed.xml", DUSeed(App, "1", "2"));
        m_temp.WriteFile("media/vunit/app/same.txt", "new same");
        m_temp.WriteFile("media/vunit/app/sub/added.txt", "new added");
    }

    // Ends in a slash, so adding a file name gives the path under which the manager reads the seed
    // and the counter records it.
    std::wstring Destination() const
    {
        return m_temp.WSub(Cache + App + "/1/");
    }

    testsupport::TempFolder m_temp;
    testsupport::LogCapture m_log;
    CountingModels m_models;
};

// Loads the old model first, overlays, and then checks the files, the scratch folder and the model
// that the manager returns afterwards.
TEST_F(OverlayDUFolderTest, ReplacesSameNamedFilesKeepsTheOthersAndDropsTheCachedModel)
{
    const std::wstring seed = Destination() + L"seed.xml";
    // This read fills the manager's cache with variant 1. Without it, the later check could not
    // tell a dropped model from one that had not been loaded.
    EXPECT_EQ(L"1", m_models.manager->GetDUModelForFolder(Destination(), true)->getVariant());

    ASSERT_TRUE(PatchUtil::OverlayDUFolder(m_temp.WSub("media/vunit/app"), Destination(), m_temp.WSub("root"),
                                           m_models.manager))
        << m_log.Dump();

    // The snapshot lists folders with a trailing slash and files as path=content. keep.txt and
    // inner.txt keep their old text, same.txt and the seed are new, and added.txt joins the
    // existing subfolder.
    EXPECT_EQ(
        (std::vector<std::string>{App + "/", App + "/1/", App + "/1/assemblylist.xml=" + AssemblyList,
                                  App + "/1/keep.txt=old keep", App + "/1/same.txt=new same",
                                  App + "/1/seed.xml=" + DUSeed(App, "1", "2"), App + "/1/sub/",
                                  App + "/1/sub/added.txt=new added", App + "/1/sub/inner.txt=old inner"}),
        Snapshot(m_temp.Sub(Cache)));
    // Neither the merged copy nor the old DU that was moved aside may remain in the scratch folder
    // after success.
    EXPECT_EQ(std::vector<std::string>{}, Snapshot(m_temp.Sub("root/InstallData/tmp")));
    EXPECT_EQ(L"2", m_models.manager->GetDUModelForFolder(Destination(), true)->getVariant());
    // One read before the overlay and one after it. A count of 1 would mean the old model was
    // still cached.
    EXPECT_EQ(2, m_models.reads[seed]);
    EXPECT_TRUE(m_log.Lines(InstallLog::ErrorLevel).empty()) << m_log.Dump();
}

// Breaks the overlay at different stages and expects the same outcome each time: false, a specific
// error line, an unchanged cache and nothing left in the scratch folder.
TEST(PatchUtil, AFailedOverlayLeavesTheCachedDUAsItWas)
{
    struct Row
    {
        const char* name;
        std::function<void(const testsupport::TempFolder&)> arrange;
        std::string destination; // relative to the temporary folder; empty: the cached DU
        const wchar_t* errorLine;
        // Zero injects no failure. The overlay renames twice on its normal path: first the cached
        // DU moves out of the way, then the merged copy takes its place.
        int failedRename = 0; // the rename that fails with EBUSY (1: moving the DU aside)
    };
    // The second row is the delicate one: the DU has already been moved aside when the rename
    // fails, so it must be put back. The "../tmp/" row begins with the cache path as text but
    // leads to InstallData/tmp, so comparing text prefixes would not catch it. The cache itself is
    // refused as well, because a destination has to lie below it.
    const Row rows[] = {
        {"a destination that cannot be moved aside", nullptr, "",
         L"Destination du to overlay is currently locked.", 1},
        {"a merged copy that cannot take the destination's place", nullptr, "",
         L"Failed to move the overlaid du into the place of the cached du: ", 2},
        {"a source file where the destination has a folder",
         [](const testsupport::TempFolder& temp) { temp.WriteFile("media/vunit/app/sub", "a file"); }, "",
         L"Failed to copy du to inline over the copy of the cached du: "},
        {"a file where the scratch folder must be",
         [](const testsupport::TempFolder& temp) { temp.WriteFile("root/InstallData/tmp", "a file"); }, "",
         L"Failed to create backup folder for du to inline: "},
        {"a destination that does not exist", nullptr, Cache + App + "/2/",
         L"Failed to create backup folder for du to inline: "},
        {"a destination that leaves the cache", nullptr, Cache + "../tmp/",
         L"Refusing to overlay a folder outside the install cache: "},
        {"the cache itself", nullptr, Cache, L"Refusing to overlay a folder outside the install cache: "},
        {"another root's cache", nullptr, "other/InstallData/InstallCache/" + App + "/1/",
         L"Refusing to overlay a folder outside the install cache: "},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        WriteCachedDU(temp, App + "/1", DUSeed(App, "1", "1"),
                      {{"same.txt", "old"}, {"sub/inner.txt", "old"}});
        temp.WriteFile("media/vunit/app/seed.xml", DUSeed(App, "1", "2"));
        temp.WriteFile("media/vunit/app/same.txt", "new");
        // Gives the row with another root's cache an existing DU as its target, so the refusal
        // comes from the location and not from a missing folder.
        temp.WriteFile("other/InstallData/InstallCache/" + App + "/1/seed.xml", DUSeed(App, "1", "1"));
        if (row.arrange)
            row.arrange(temp);
        // Taken after the row's own arrangement, so the files it adds are not mistaken for changes
        // made by the overlay.
        const std::vector<std::string> cacheBefore = Snapshot(temp.Sub(Cache));
        const std::vector<std::string> otherBefore = Snapshot(temp.Sub("other"));
        CountingModels models;
        testsupport::LogCapture log;
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        if (row.failedRename != 0)
            faults->FailCall(Platform::FileOperation::Rename, row.failedRename, EBUSY);

        {
            // The override lasts for this block alone, so the checks below run with the previous
            // file system restored.
            testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
            EXPECT_FALSE(PatchUtil::OverlayDUFolder(
                temp.WSub("media/vunit/app"),
                temp.WSub(row.destination.empty() ? Cache + App + "/1/" : row.destination), temp.WSub("root"),
                models.manager));
        }

        EXPECT_EQ(cacheBefore, Snapshot(temp.Sub(Cache)));
        EXPECT_EQ(otherBefore, Snapshot(temp.Sub("other")));
        // The scratch folder may be absent when the overlay is refused early, and one row puts a
        // plain file there, so its content is examined just when it is a folder.
        if (fs::is_directory(temp.Sub("root/InstallData/tmp")))
        {
            EXPECT_EQ(std::vector<std::string>{}, Snapshot(temp.Sub("root/InstallData/tmp")));
        }
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, row.errorLine)) << log.Dump();
    }
}
} // namespace
} // namespace velmora_test_patch_util
