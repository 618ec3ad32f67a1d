// From a manifest and a feature selection to the install delta: the target install
// state, both processed states and the delta, on generated media with two language
// packs, the current state read live from a manifest in the temporary folder.
#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IFeature.h"
#include "model/IInstance.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/InstallRoot.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/model/DeltaLists.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/SeedFiles.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/ProductFeatureCalculations.h"
#include "velmora/states/TargetInstallStateCalculator.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace velmora_test_target_install_state_pipeline
{
using testsupport::DeltaList;
using testsupport::DeltaLists;

namespace
{
typedef std::vector<std::wstring> Texts;
// An ordered set: a DU reached twice counts once, and the texts made from it come out in the order
// of RevisionedID, however the DUs were gathered.
typedef std::set<RevisionedID> Revisions;

const wchar_t ProductId[] = L"gen.product-1.0-core-nu";
const wchar_t OldRevision[] = L"0.9";

std::wstring PackId(const std::wstring& locale)
{
    return L"gen.product-1.0-" + locale + L"-nu";
}

// Builds the entry a test expects, for its identity and its place in the order. The name equals
// the displayName that Install records for the product and the packs, so change them together.
InstallEntry EntryOf(const std::wstring& productId)
{
    return InstallEntry(productId, L"Generated", L"", ResolvedID(productId), InstallEntryType::Product);
}

DeltaList TextsOf(const Revisions& revisions)
{
    DeltaList texts;
    for (const RevisionedID& revision : revisions)
        texts.push_back(revision.Text());
    return texts;
}

// The first set is taken by value, so the caller's set stays as it was and calls can be nested to
// join three or four sets.
Revisions Union(Revisions a, const Revisions& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

Revisions Minus(const Revisions& a, const Revisions& b)
{
    Revisions result;
    for (const RevisionedID& revision : a)
    {
        if (b.count(revision) == 0)
            result.insert(revision);
    }
    return result;
}

/// Every revision moved to another revision, as an older install held it.
Revisions AtRevision(const Revisions& revisions, const std::wstring& revision)
{
    Revisions result;
    for (const RevisionedID& id : revisions)
        result.insert(RevisionedID(id.GetResolvedID(), revision));
    return result;
}

/// "instance|entry" of each instance id of each entry, in the delta's pair order.
DeltaList InstanceTexts(const std::vector<std::pair<std::wstring, Texts>>& instancesByEntry)
{
    // The pairs pass through a set to get the order of QualifiedInstanceId, so callers may name
    // the entries and instances in any order.
    std::set<QualifiedInstanceId> ids;
    for (const auto& entry : instancesByEntry)
    {
        for (const std::wstring& instance : entry.second)
            ids.insert(QualifiedInstanceId(instance, entry.first));
    }
    DeltaList texts;
    for (const QualifiedInstanceId& id : ids)
        texts.push_back(id.instanceId + L"|" + id.installEntryId);
    return texts;
}

DeltaList IdentityTexts(const Texts& entryIds)
{
    // Sorted as entries before the identities are taken, since the order of InstallEntry need not
    // be that of the identity texts.
    std::set<InstallEntry> entries;
    for (const std::wstring& id : entryIds)
        entries.insert(EntryOf(id));
    DeltaList texts;
    for (const InstallEntry& entry : entries)
        texts.push_back(entry.GetIdentity());
    return texts;
}

/// The media of a generated product "gen.product" at revision 1.0.0.0, with language
/// packs de and fr, each holding its product DU and the localized du0000; and an install
/// root whose empty manifest's state is read live.
class PipelineTest : public ::testing::Test
{
  protected:
    PipelineTest()
    {
        // root: feature0000 (feature0001, feature0002 not installed by default, feature0003),
        // feature0004 (hidden); each leaf with an instance of its number.
        testsupport::MediaPlan plan;
        plan.features = 5;
        plan.bitnessEvery = 0;
        plan.requiredPerDu = 1;
        m_media = testsupport::WriteSampleMedia(m_temp.Sub("media"), plan);
        m_base = ToWideString(m_media.baseFolder);
        m_product = m_models->GetProductModelForFolder(ToWideString(m_media.productFolder));
        m_productDU = m_product->getId();
        // Loads each generated DU once for two uses: m_allDUs lets Closure follow references
        // between DUs, and m_coreDUs holds the plain ids that the product entry records. The id of
        // du0000 is kept because both packs carry a localized variant of it.
        for (const testsupport::GeneratedDU& du : m_media.dus)
        {
            const auto model = m_models->GetDUModelForFolder(ToWideString(du.folder), true);
            m_allDUs->AddDU(model);
            m_coreDUs.insert(model->getId());
            if (model->getId().CoreID() == L"gen.du0000")
                m_du0000 = model->getId();
        }
        // The localized du0000 has du0000's revision, so a repaired du0000 has a variant.
        const std::string du0000Revision = m_media.dus.front().revision;
        for (const std::string locale : {"de", "fr"})
        {
            const std::string packId = "gen.product-1.0-" + locale + "-nu";
            const std::string dunit = "media/langs/" + locale + "/dunit/";
            m_temp.WriteFile(dunit + packId + "/product.seed.xml",
                             testsupport::ProductSeedXml(packId, "1.0.0.0",
                                                         "<feature id=\"pack." + locale +
                                                             "\"><instance id=\"Pack." + locale +
                                                             "\"><deploymentUnitRef ref=\"gen.du0000-1.0-" +
                                                             locale + "\"/></instance></feature>"));
            testsupport::WriteDUFolder(m_temp, dunit + "gen.du0000-1.0-" + locale + "-nu",
                                       "gen.du0000-1.0-" + locale + "-nu", du0000Revision);
        }
        m_manifest = m_root.Current();
        m_cache = m_root.Cache();
        // Taken while the manifest is still empty. The state reads the manifest live, so rows that
        // Install adds later show up in m_current without taking it again.
        m_current = CurrentInstallState::GetCurrentInstallState(m_manifest, m_cache);
        // The expected instances come from the default selection rather than from a fixed list, so
        // they follow the generated media. This needs m_product and therefore comes after the
        // model is loaded.
        m_defaultInstances = *GetTargetInstanceIds(DefaultSelection());
    }

    boost::shared_ptr<FeatureInfo> DefaultSelection() const
    {
        return CreateRootFeatureInfo(m_product->getRootFeature(),
                                     boost::make_shared<std::set<std::wstring>>(),
                                     boost::make_shared<EnableAllFeatureInfoProvider>(), true, false);
    }

    /// The selection of what the manifest records as installed, as the driver builds it.
    boost::shared_ptr<FeatureInfo> InstalledSelection() const
    {
        // Has to run after Install, because it asks m_current which features are installed. A null
        // answer becomes an empty set, and the false passed for the default states keeps that set
        // from being read as a new install with defaults.
        auto installed =
            GetInstalledFeatureIds(m_productDU.GetResolvedID(), m_product->getRootFeature(), m_current);
        if (!installed)
            installed = boost::make_shared<std::set<std::wstring>>();
        return CreateRootFeatureInfo(m_product->getRootFeature(), installed,
                                     boost::make_shared<EnableAllFeatureInfoProvider>(), false, false);
    }

    /// The DU revisions the instances reach over the media, required DUs included.
    Revisions Closure(const Texts& instanceIds) const
    {
        // Each instance id is traced to its feature, and the DUs of that feature's instance are
        // added to one shared set, so a DU that several instances need appears once. The ids must
        // belong to the product. The product DU is not part of the result; tests add it where they
        // expect it.
        const auto reached = boost::make_shared<RevisionedIDSet>();
        for (const std::wstring& id : instanceIds)
        {
            const auto feature = FindFeatureByInstanceId(m_product->getRootFeature(), id);
            CollectFeatureDUs(m_allDUs, feature->getInstance(), reached);
        }
        return *reached;
    }

    /// What installing the product recorded: every DU of the media and the product DU.
    Revisions ProductEntryDUs(const std::wstring& revision) const
    {
        // An empty revision stands for the DUs as the media has them. Any other moves the whole
        // set, product DU included, to that revision, which is how an older install is described.
        const Revisions dus = Union(m_coreDUs, {m_productDU});
        return revision.empty() ? dus : AtRevision(dus, revision);
    }

    Revisions PackDUs(const std::wstring& locale) const
    {
        return {RevisionedID(PackId(locale) + L",1.0.0.0"), RevisionedIDWithLocale(m_du0000, locale)};
    }

    /// The revision's DU folder copied into the install cache; an old revision gets seeds
    /// that say so.
    void CacheFolder(const std::string& folder, const RevisionedID& id) const
    {
        // The target is the cache root, the resolved id and the revision, such as
        // gen.product-1.0-core-nu/0.9. Nothing is put between the root and the id, so m_cache must
        // end with a slash.
        testsupport::CopyFolderAtRevision(
            folder, ToUtf8String(m_cache + id.GetResolvedID().Text() + L"/" + id.Revision()),
            ToUtf8String(id.Revision()));
    }

    /// The product recorded with the instances (at an older revision when given), the de
    /// pack enabled and the fr pack disabled when withPacks, each DU cached.
    void Install(const Texts& instances, bool withPacks, const std::wstring& oldRevision = L"")
    {
        // Writes to whatever m_manifest and m_cache hold at the time of the call, so a test that
        // replaces them must do so before. The entry records the DUs of the whole media, not just
        // those its instances reach; the expected link lists depend on that.
        testsupport::ManifestEntryPlan product;
        product.entryId = ProductId;
        product.displayName = L"Generated";
        product.instances = instances;
        for (const RevisionedID& du : ProductEntryDUs(oldRevision))
        {
            product.dus.push_back(du.Text());
            // The product DU has a media folder of its own, while the other DUs lie below the
            // dunit folder under their resolved ids.
            const std::string folder =
                du.GetResolvedID().Text() == ProductId
                    ? m_media.productFolder
                    : m_media.dunitFolder + "/" + ToUtf8String(du.GetResolvedID().Text());
            CacheFolder(folder, du);
        }
        testsupport::AddInstallEntryRows(*m_manifest, product);
        // Without packs neither rows nor cache folders exist for de and fr, so they cannot appear
        // in the delta as disabled entries.
        if (!withPacks)
            return;
        for (const std::wstring locale : {L"de", L"fr"})
        {
            testsupport::ManifestEntryPlan pack;
            pack.entryId = PackId(locale);
            pack.displayName = L"Generated";
            // State 1 records an enabled entry and 0 a disabled one. Only the enabled pack gets
            // its instance, but both packs record and cache their DUs, so fr can be enabled later
            // and still has links to remove on uninstall.
            pack.state = locale == std::wstring(L"de") ? 1 : 0;
            if (pack.state == 1)
                pack.instances = {L"Pack." + locale};
            for (const RevisionedID& du : PackDUs(locale))
            {
                pack.dus.push_back(du.Text());
                CacheFolder(
                    ToUtf8String(LangPackUtil::GetDUsRootFolder(locale, m_base) + du.GetResolvedID().Text()),
                    du);
            }
            testsupport::AddInstallEntryRows(*m_manifest, pack);
        }
    }

    // Keeps the target beside the delta, so a test can check both steps of one run and also
    // compare the target with the current state object. The delta is null when a processed state
    // could not be made.
    struct Outcome
    {
        boost::shared_ptr<IInstallState> target;
        boost::shared_ptr<IInstallDelta> delta;
    };

    // Computes the target first, then turns both states into processed ones and compares those.
    // The root is needed twice: a repair leaves the target equal to the current state, so the DUs
    // to reinstall can be learned only from the feature states handed to the delta calculation.
    Outcome Run(const boost::shared_ptr<IFeatureInfo>& root, const boost::shared_ptr<Texts>& selected) const
    {
        const auto target =
            CalculateTargetInstallState(m_current, m_product, LangPackUtil::GetDUsRootFolder(L"", m_base),
                                        root, m_base, selected, m_models);
        const auto currentProcessed = GetProcessedInstallState(m_current, m_models, false);
        const auto targetProcessed = GetProcessedInstallState(target, m_models, false);
        // An EXPECT, because the ASSERT macros work only in functions returning void. The null
        // delta returned below makes the caller's own assertion end the test.
        EXPECT_TRUE(currentProcessed && targetProcessed);
        if (!currentProcessed || !targetProcessed)
            return {target, nullptr};
        return {target, CalculateInstallDelta(currentProcessed, targetProcessed, root, false, m_product)};
    }

    // Gives the form used inside the brackets of an entry's text: a and b become "a,b", and an
    // empty list gives an empty text.
    std::wstring Joined(const Texts& texts) const
    {
        std::wstring joined;
        for (const std::wstring& text : texts)
            joined += (joined.empty() ? L"" : L",") + text;
        return joined;
    }

    /// The links of each entry to its DUs, in the delta's pair order.
    static DeltaList LinkTexts(const std::vector<std::pair<std::wstring, Revisions>>& linksByEntry)
    {
        // Collected as pairs of entry and DU, so the lines are grouped in entry order and sorted
        // by DU within an entry, whatever order the caller used.
        std::set<InstallEntryDU> links;
        for (const auto& entry : linksByEntry)
        {
            for (const RevisionedID& du : entry.second)
                links.emplace(EntryOf(entry.first), du);
        }
        DeltaList texts;
        for (const InstallEntryDU& link : links)
            texts.push_back(link.first.GetIdentity() + L"|" + link.second.Text());
        return texts;
    }

    /// The install root "root/" with its empty manifests; the media beside it.
    testsupport::InstallRoot m_root{L"gen.installiverse"};
    // Refers into m_root, so m_root has to stay declared before it.
    const testsupport::TempFolder& m_temp = m_root.Temp();
    testsupport::GeneratedMedia m_media;
    std::wstring m_base;
    std::wstring m_cache;
    boost::shared_ptr<InstallModelManager> m_models = boost::make_shared<InstallModelManager>();
    boost::shared_ptr<InstallModel::IProduct> m_product;
    RevisionedID m_productDU;
    boost::shared_ptr<InstallModel::DUMapIndex> m_allDUs = boost::make_shared<InstallModel::DUMapIndex>();
    Revisions m_coreDUs;
    RevisionedID m_du0000;
    // This manifest, m_cache and m_current belong together: Install writes to the first two and
    // Run reads the third. A test that replaces one must replace the others too.
    boost::shared_ptr<IManifestDB> m_manifest;
    boost::shared_ptr<IInstallState> m_current;
    Texts m_defaultInstances;
};

TEST_F(PipelineTest, FreshInstallAddsTheInstancesDUsClosedOverRequiredDUs)
{
    ASSERT_TRUE(m_product);
    ASSERT_FALSE(m_defaultInstances.empty());
    const Outcome outcome = Run(DefaultSelection(), nullptr);
    ASSERT_TRUE(outcome.delta);

    EXPECT_EQ(L"enabled " + std::wstring(ProductId) + L"[" + Joined(m_defaultInstances) + L"]; disabled",
              testsupport::DescribeEntries(*outcome.target));
    const Revisions installed = Union(Closure(m_defaultInstances), {m_productDU});
    // Some DU of the media is reached by no default instance: the closure leaves it out.
    ASSERT_LT(installed.size(), ProductEntryDUs(L"").size());
    // List 0 has just the DUs the instances reach and the product DU, while lists 8 and 10 have
    // the DUs of the whole media. Recording a DU for the entry is thus kept apart from installing
    // it.
    EXPECT_EQ(DeltaLists({{0, TextsOf(installed)},
                          {2, InstanceTexts({{ProductId, m_defaultInstances}})},
                          {4, IdentityTexts({ProductId})},
                          {8, LinkTexts({{ProductId, ProductEntryDUs(L"")}})},
                          {10, TextsOf(ProductEntryDUs(L""))}}),
              DeltaLists::Of(*outcome.delta));
}

TEST_F(PipelineTest, UpgradeReplacesTheOldRevisionsByTheNewOnes)
{
    Install(m_defaultInstances, false, OldRevision);
    const Outcome outcome = Run(InstalledSelection(), nullptr);
    ASSERT_TRUE(outcome.delta);

    EXPECT_EQ(L"enabled " + std::wstring(ProductId) + L"[" + Joined(m_defaultInstances) + L"]; disabled",
              testsupport::DescribeEntries(*outcome.target));
    const Revisions reached = Union(Closure(m_defaultInstances), {m_productDU});
    // The lists come in pairs, the new revision in the even one and 0.9 in the odd one. The
    // instances and the entry itself are the same before and after, so lists 2 to 7 are expected
    // to be empty.
    EXPECT_EQ(DeltaLists({{0, TextsOf(reached)},
                          {1, TextsOf(AtRevision(reached, OldRevision))},
                          {8, LinkTexts({{ProductId, ProductEntryDUs(L"")}})},
                          {9, LinkTexts({{ProductId, ProductEntryDUs(OldRevision)}})},
                          {10, TextsOf(ProductEntryDUs(L""))},
                          {11, TextsOf(ProductEntryDUs(OldRevision))}}),
              DeltaLists::Of(*outcome.delta));
}

TEST_F(PipelineTest, MaintenanceAddsOneFeaturesInstanceAndItsDUs)
{
    Install(m_defaultInstances, false);
    const auto root = InstalledSelection();
    // A feature not installed by default, with an instance.
    const std::wstring added = L"instance0002";
    // Guards the premise of the test: if instance0002 were among the defaults, installing its
    // feature would change nothing.
    ASSERT_EQ(m_defaultInstances.end(),
              std::find(m_defaultInstances.begin(), m_defaultInstances.end(), added));
    FindFeatureById(root, L"feature0002")->SetInstallingState(InstallingState::Install);
    const Outcome outcome = Run(root, nullptr);
    ASSERT_TRUE(outcome.delta);

    Texts instances = m_defaultInstances;
    // The target lists instances in feature order, not in the order they were added, so
    // instance0002 goes right after instance0001.
    instances.insert(instances.begin() + 1, added);
    EXPECT_EQ(L"enabled " + std::wstring(ProductId) + L"[" + Joined(instances) + L"]; disabled",
              testsupport::DescribeEntries(*outcome.target));
    // DUs shared with the default instances are already installed and must not appear again. The
    // entry was recorded with the DUs of the whole media, so the new instance brings no new links
    // either.
    const Revisions newDUs = Minus(Closure({added}), Closure(m_defaultInstances));
    ASSERT_FALSE(newDUs.empty());
    EXPECT_EQ(DeltaLists({{0, TextsOf(newDUs)}, {2, InstanceTexts({{ProductId, {added}}})}}),
              DeltaLists::Of(*outcome.delta));
}

TEST_F(PipelineTest, RepairReinstallsOneFeaturesDUsAndTheirLanguagePackVariants)
{
    Install(m_defaultInstances, true);
    const auto root = InstalledSelection();
    root->SetInstallingState(InstallingState::Repair);
    FeatureIdMap features;
    BuildFeatureIdMap(root, features);
    // Repair is set on the root first and then taken back feature by feature, leaving feature0001
    // as the one feature with an instance to repair. Features without an instance are left as they
    // are. In the reverse order the root's state could overwrite the exceptions.
    for (const auto& feature : features)
    {
        if (feature.first != L"feature0001" && feature.second->GetInstance())
            feature.second->SetInstallingState(InstallingState::NoChange);
    }
    const Outcome outcome = Run(root, boost::make_shared<Texts>(Texts{L"de"}));
    ASSERT_TRUE(outcome.delta);

    // The very same object, so the entries and instances cannot differ and the delta below comes
    // from the feature states alone.
    EXPECT_EQ(m_current.get(), outcome.target.get());
    const Revisions repaired = Closure({L"instance0001"});
    // Without du0000 among the repaired DUs there would be no localized variant to expect, and the
    // test would not cover the packs.
    ASSERT_EQ(1u, repaired.count(m_du0000));
    // The same list is expected in 0 and 1, because a reinstalled DU is both removed and
    // installed. The fr variant is missing from it, as that pack is disabled.
    const DeltaList reinstalled = TextsOf(Union(repaired, {RevisionedIDWithLocale(m_du0000, L"de")}));
    EXPECT_EQ(DeltaLists({{0, reinstalled}, {1, reinstalled}}), DeltaLists::Of(*outcome.delta));
}

TEST_F(PipelineTest, UninstallHidesTheProductAndItsLanguagePacks)
{
    Install(m_defaultInstances, true);
    const auto root = InstalledSelection();
    root->SetInstallingState(InstallingState::Uninstall);
    const Outcome outcome = Run(root, boost::make_shared<Texts>(Texts{L"de"}));
    ASSERT_TRUE(outcome.delta);

    EXPECT_EQ(L"enabled; disabled", testsupport::DescribeEntries(*outcome.target));
    // The fr pack is disabled, so its DUs are not among those to remove. Its entry was recorded
    // all the same, which is why fr still appears in lists 7, 9 and 11 below.
    const Revisions installed = Union(Union(Closure(m_defaultInstances), {m_productDU}), PackDUs(L"de"));
    EXPECT_EQ(
        DeltaLists({{1, TextsOf(installed)},
                    {3, InstanceTexts({{ProductId, m_defaultInstances}, {PackId(L"de"), {L"Pack.de"}}})},
                    {5, IdentityTexts({ProductId, PackId(L"de")})},
                    {7, IdentityTexts({PackId(L"fr")})},
                    {9, LinkTexts({{ProductId, ProductEntryDUs(L"")},
                                   {PackId(L"de"), PackDUs(L"de")},
                                   {PackId(L"fr"), PackDUs(L"fr")}})},
                    {11, TextsOf(Union(Union(ProductEntryDUs(L""), PackDUs(L"de")), PackDUs(L"fr")))}}),
        DeltaLists::Of(*outcome.delta));
}

TEST_F(PipelineTest, FullProcessedStateHoldsEveryFeatureAndEveryLanguagePack)
{
    Texts everyInstance;
    const auto instances = GetFeatureInstances(m_product->getRootFeature());
    for (const boost::shared_ptr<IInstance>& instance : *instances)
        everyInstance.push_back(instance->getId());
    // Some feature must be off by default, or the full state could not be told from the default
    // one.
    ASSERT_GT(everyInstance.size(), m_defaultInstances.size());

    const auto full = CalculateFullProcessedInstallState(m_product, m_current, m_base, m_models, true, false);

    ASSERT_TRUE(full);
    EXPECT_EQ(
        TextsOf(Union(Union(Union(Closure(everyInstance), {m_productDU}), PackDUs(L"de")), PackDUs(L"fr"))),
        TextsOf(*full->GetRevisionedDUIds()));
}

TEST_F(PipelineTest, LanguagePacksFollowTheSelectedLocales)
{
    const std::wstring product = ProductId;
    const std::wstring de = PackId(L"de");
    const std::wstring fr = PackId(L"fr");
    const std::wstring defaults = Joined(m_defaultInstances);
    const Revisions installed = Union(Closure(m_defaultInstances), {m_productDU});
    // Both install rows share these links although they enable different packs: an entry that is
    // recorded as disabled is linked to its DUs as well.
    const auto allLinks =
        LinkTexts({{product, ProductEntryDUs(L"")}, {de, PackDUs(L"de")}, {fr, PackDUs(L"fr")}});
    const auto allDUs = TextsOf(Union(Union(ProductEntryDUs(L""), PackDUs(L"de")), PackDUs(L"fr")));
    struct Row
    {
        const char* name;
        // Chooses the starting manifest and, to match it, how the selection is built: from the
        // recorded features or from the default states.
        bool installed;
        Texts selected;
        std::wstring target;
        // An empty DeltaLists, as in the last row, states that nothing at all changes: de stays
        // enabled, and the unknown ja leads to a warning only.
        DeltaLists delta;
        Texts warnings;
    } rows[] = {
        {"install: de selected, fr not",
         false,
         {L"de"},
         L"enabled " + product + L"[" + defaults + L"] " + de + L"[Pack.de]; disabled " + fr,
         DeltaLists({{0, TextsOf(Union(installed, PackDUs(L"de")))},
                     {2, InstanceTexts({{product, m_defaultInstances}, {de, {L"Pack.de"}}})},
                     {4, IdentityTexts({product, de})},
                     {6, IdentityTexts({fr})},
                     {8, allLinks},
                     {10, allDUs}}),
         {}},
        // Locales compare exactly: "DE" is not the pack "de".
        {"install: DE selected",
         false,
         {L"DE"},
         L"enabled " + product + L"[" + defaults + L"]; disabled " + de + L" " + fr,
         DeltaLists({{0, TextsOf(installed)},
                     {2, InstanceTexts({{product, m_defaultInstances}})},
                     {4, IdentityTexts({product})},
                     {6, IdentityTexts({de, fr})},
                     {8, allLinks},
                     {10, allDUs}}),
         {}},
        {"maintenance: switching to fr",
         true,
         {L"fr"},
         L"enabled " + product + L"[" + defaults + L"] " + fr + L"[Pack.fr]; disabled " + de,
         DeltaLists({{0, TextsOf(PackDUs(L"fr"))},
                     {1, TextsOf(PackDUs(L"de"))},
                     {2, InstanceTexts({{fr, {L"Pack.fr"}}})},
                     {3, InstanceTexts({{de, {L"Pack.de"}}})},
                     {4, IdentityTexts({fr})},
                     {5, IdentityTexts({de})},
                     {6, IdentityTexts({de})},
                     {7, IdentityTexts({fr})}}),
         {}},
        {"maintenance: ja has no install entry",
         true,
         {L"ja", L"de"},
         L"enabled " + product + L"[" + defaults + L"] " + de + L"[Pack.de]; disabled " + fr,
         DeltaLists(),
         {L"Skipping selected lang pack locale: ja while building target install state: no disabled install "
          L"entry of it"}},
    };
    int rowNumber = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty manifest and install cache of its own.
        const std::string rowRoot = "row" + std::to_string(++rowNumber) + "/InstallData/";
        // The rows share one fixture, so the manifest, cache and state are replaced here before
        // Install writes to them. Otherwise a later row would find the entries of an earlier one.
        m_manifest = SqliteManifest::GetSqliteManifest(m_temp.WSub(rowRoot + "InstallManifest.sqlite"),
                                                       SqliteManifest::OpenOrCreate, L"gen.installiverse");
        m_cache = m_temp.WSub(rowRoot + "InstallCache/");
        m_current = CurrentInstallState::GetCurrentInstallState(m_manifest, m_cache);
        if (row.installed)
            Install(m_defaultInstances, true);
        // Starts after Install, so the lines checked below come from building the selection and
        // from the run itself.
        testsupport::LogCapture log;

        const Outcome outcome = Run(row.installed ? InstalledSelection() : DefaultSelection(),
                                    boost::make_shared<Texts>(row.selected));

        ASSERT_TRUE(outcome.delta);
        EXPECT_EQ(row.target, testsupport::DescribeEntries(*outcome.target));
        EXPECT_EQ(row.delta, DeltaLists::Of(*outcome.delta));
        Texts warnings;
        for (const std::wstring& line : log.Lines(InstallLog::WarnLevel))
        {
            // Only warnings about language packs are compared, but an error on any subject fails
            // the row.
            if (line.find(L"lang pack") != std::wstring::npos)
                warnings.push_back(line);
        }
        EXPECT_EQ(row.warnings, warnings);
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}
} // namespace
} // namespace velmora_test_target_install_state_pipeline
