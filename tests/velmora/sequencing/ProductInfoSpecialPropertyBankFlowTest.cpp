// The product info bank over the real pipeline: an installation recorded in a manifest
// on generated media, its processed state, and the target state that the computing
// provider makes of a feature selection.
#include "ProductSequenceFixtures.h"
#include "model/DUMapIndex.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/SeedFiles.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/sequencing/ProductInfoSpecialPropertyBank.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/ProductFeatureCalculations.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using productsequencefixtures::ExpectAnswer;

const wchar_t ProductId[] = L"gen.product-1.0-core-nu";
const wchar_t OldRevision[] = L"0.9";

std::wstring DU(int index)
{
    return L"gen.du000" + std::to_wstring(index) + L"-1.0-core-nu";
}

/// Generated media of "gen.product" with ten independent DUs: feature0001 (instance0001:
/// du0000-du0002), feature0002 (not installed by default), feature0003 (instance0003:
/// du0006-du0008) and the hidden feature0004 (instance0004: du0009). The manifest below
/// "root/" records the default features installed by an older revision of the product,
/// which held du0000 at an older revision and every other DU at the media's; each
/// revision lies in the install cache.
class ProductInfoFlowTest : public ::testing::Test
{
  protected:
    ProductInfoFlowTest()
    {
        testsupport::MediaPlan plan;
        plan.features = 5;
        plan.bitnessEvery = 0;
        plan.requiredPerDu = 0;
        m_media = testsupport::WriteSampleMedia(m_temp.Sub("media"), plan);
        m_base = ToWideString(m_media.baseFolder);
        m_product = m_models->GetProductModelForFolder(ToWideString(m_media.productFolder));
        for (const testsupport::GeneratedDU& du : m_media.dus)
            m_mediaDUs->AddDU(m_models->GetDUModelForFolder(ToWideString(du.folder), true));

        const auto manifest =
            SqliteManifest::GetSqliteManifest(m_temp.WSub("root/InstallData/InstallManifest.sqlite"),
                                              SqliteManifest::OpenOrCreate, L"gen.installiverse");
        m_cache = m_temp.WSub("root/InstallData/InstallCache/");
        testsupport::ManifestEntryPlan entry;
        entry.entryId = ProductId;
        entry.displayName = L"Generated";
        entry.instances = {L"instance0001", L"instance0003", L"instance0004"};
        Record(m_media.productFolder, RevisionedID(m_product->getId().GetResolvedID(), OldRevision), entry);
        for (const testsupport::GeneratedDU& du : m_media.dus)
        {
            const RevisionedID id(ResolvedID(ToWideString(du.resolvedId)), ToWideString(du.revision));
            Record(du.folder,
                   id.GetResolvedID().Text() == DU(0) ? RevisionedID(id.GetResolvedID(), OldRevision) : id,
                   entry);
        }
        testsupport::AddInstallEntryRows(*manifest, entry);
        m_current = CurrentInstallState::GetCurrentInstallState(manifest, m_cache);
        m_currentProcessed = GetProcessedInstallState(m_current, m_models, false);

        auto installed = GetInstalledFeatureIds(m_product->getId().GetResolvedID(),
                                                m_product->getRootFeature(), m_current);
        m_root = CreateRootFeatureInfo(m_product->getRootFeature(), installed,
                                       boost::make_shared<EnableAllFeatureInfoProvider>(), false, false);
        m_installData = boost::make_shared<InstallData>(m_temp.WSub("engine/"), m_base, nullptr);
        m_installData->SetPropertyResolver(boost::make_shared<PropertyResolver>(m_product, m_mediaDUs));
        m_installData->SetProductModelPropertyResolver(
            boost::make_shared<PropertyResolver>(m_product, m_currentProcessed->GetDUIndex()));
        m_provider = CreateTargetProcessedInstallStateFromFeatureInfoProvider(
            m_product, m_root, m_current, LangPackUtil::GetDUsRootFolder(L"", m_base), m_installData,
            m_models);
        m_required = CalculateRequiredDUs(m_product, m_mediaDUs);
        m_bank = CreateProductInfoSpecialPropertyBank(
            m_product, m_root, m_required.folders, m_currentProcessed, m_provider, m_installData, m_models);
        m_installData->SetSpecialPropBank(m_bank);
    }

    ~ProductInfoFlowTest() override
    {
        // The bank and the run share ownership both ways; the driver keeps them for the
        // whole run, a test lets them go.
        m_installData->SetSpecialPropBank(boost::shared_ptr<IPropertyProvider>());
    }

    /// The revision as installed: listed in the entry, its folder in the install cache
    /// with seeds that name that revision.
    void Record(const std::string& folder, const RevisionedID& id,
                testsupport::ManifestEntryPlan& entry) const
    {
        entry.dus.push_back(id.Text());
        testsupport::CopyFolderAtRevision(
            folder, ToUtf8String(m_cache + id.GetResolvedID().Text() + L"/" + id.Revision()),
            ToUtf8String(id.Revision()));
    }

    void Set(const std::wstring& featureId, InstallingState state)
    {
        FindFeatureById(m_root, featureId)->SetInstallingState(state);
    }

    testsupport::TempFolder m_temp;
    testsupport::GeneratedMedia m_media;
    std::wstring m_base;
    std::wstring m_cache;
    boost::shared_ptr<InstallModelManager> m_models = boost::make_shared<InstallModelManager>();
    boost::shared_ptr<InstallModel::IProduct> m_product;
    boost::shared_ptr<InstallModel::DUMapIndex> m_mediaDUs = boost::make_shared<InstallModel::DUMapIndex>();
    boost::shared_ptr<IInstallState> m_current;
    boost::shared_ptr<IProcessedInstallState> m_currentProcessed;
    boost::shared_ptr<FeatureInfo> m_root;
    boost::shared_ptr<InstallData> m_installData;
    boost::shared_ptr<ITargetProcessedInstallStateProvider> m_provider;
    RequiredDUs m_required;
    boost::shared_ptr<IPropertyBank> m_bank;
};

TEST_F(ProductInfoFlowTest, TellsWhatTheSelectionWouldDoToEachDUAndInstance)
{
    ASSERT_TRUE(m_product);
    ASSERT_TRUE(m_currentProcessed);
    Set(L"feature0003", InstallingState::Uninstall);
    Set(L"feature0004", InstallingState::Repair);
    testsupport::LogCapture log;

    const struct
    {
        std::wstring id;
        const wchar_t* value;
    } cases[] = {
        {L"$product.id", L"gen.product-1.0-core-nu,1.0.0.0"},
        {L"$product$" + std::wstring(ProductId) + L"$installedversion", L"1.0"},
        {L"$instance$instance0001$installed", L"true"},
        {L"$instance$instance0002$installed", L"false"},
        {L"$instance$instance0001$installing", L"nochange"},
        {L"$instance$instance0003$installing", L"uninstall"},
        {L"$instance$instance0004$installing", L"repair"},
        {L"$du$" + DU(0) + L"$installedrevision", OldRevision},
        // The media hold du0000 at a higher revision than the one installed.
        {L"$du$" + DU(0) + L"$action", L"upgrade"},
        {L"$du$" + DU(1) + L"$action", L"nochange"},
        {L"$du$" + DU(6) + L"$action", L"uninstall"},
        {L"$du$" + DU(9) + L"$action", L"repair"},
        // Not installed, and not selected.
        {L"$du$" + DU(3) + L"$action", L"nochange"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(ToUtf8String(test.id));
        ExpectAnswer(*m_bank, test.id, test.value);
    }
    // The DU of the hidden feature installed by default is always required.
    ASSERT_EQ(1u, m_required.folders.count(ResolvedID(DU(9))));
    ExpectAnswer(*m_bank, L"$du$" + DU(9) + L"$dir-required", m_required.folders[ResolvedID(DU(9))].c_str());
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();

    // Declared by du0001, but no action argument refers to it. (Merging the root
    // sequences logs errors of its own: every generated DU declares a top-level "main".)
    ExpectAnswer(*m_bank, L"$property$gen.du0001.setting$isrequired", L"");
    EXPECT_FALSE(log.Contains(InstallLog::ErrorLevel, L"$isRequired")) << log.Dump();
}

TEST_F(ProductInfoFlowTest, ComputingProviderFollowsTheSelectionAtEachCall)
{
    const auto first = m_provider->GetTargetProcessedInstallState();
    Set(L"feature0003", InstallingState::Uninstall);
    const auto second = m_provider->GetTargetProcessedInstallState();

    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    const RevisionedID du6(ResolvedID(DU(6)), ToWideString(m_media.dus[6].revision));
    EXPECT_EQ(1u, first->GetRevisionedDUIds()->count(du6));
    EXPECT_EQ(0u, second->GetRevisionedDUIds()->count(du6));
    // The bank answers from the selection of the moment too.
    EXPECT_EQ(L"uninstall", m_bank->getValue(L"$du$" + DU(6) + L"$action"));
    Set(L"feature0003", InstallingState::NoChange);
    EXPECT_EQ(L"nochange", m_bank->getValue(L"$du$" + DU(6) + L"$action"));
}
} // namespace
