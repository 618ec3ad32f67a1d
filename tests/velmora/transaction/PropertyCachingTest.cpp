/*
 * Checks how InstallManifest keeps properties in two places: snapshots of whole banks, filed by
 * category and phase in the working manifest, and properties of single DUs in the current
 * manifest. The tests write through the caching calls, read back through new banks or raw rows,
 * and compare sorted texts along with the log. For DU properties, a target state and an attribute
 * provider built from one suite model decide what may be stored, so hidden values must reach
 * neither the database files nor the log.
 */
#include "velmora/transaction/PropertyCaching.h"

#include "model/IProcessedInstallState.h"
#include "properties/BasicPropertyBank.h"
#include "properties/PropertyAttributeProvider.h"
#include "properties/PropertyResolver.h"
#include "support/model/FakeInstallState.h"
#include "support/model/FakeModelManager.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/properties/PropertyFixtures.h"
#include "support/properties/PropertyModelFixtures.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/InstallManifestFixture.h"

#include <algorithm>
#include <set>
#include <vector>

namespace velmora_test_property_caching
{
namespace
{
using propertyfixtures::MakeBank;
typedef std::vector<std::wstring> Texts;

/// "id=value" of every property of the provider, sorted.
Texts Contents(IPropertyProvider& provider)
{
    Texts texts;
    const auto ids = provider.getPropertyIds();
    for (const std::wstring& id : *ids)
        texts.push_back(id + L"=" + provider.getValue(id));
    std::sort(texts.begin(), texts.end());
    return texts;
}

/// "duId|name|value" of every DU property row, sorted.
Texts DUPropertyRows(IManifestDB& manifest)
{
    Texts texts;
    const auto rows = manifest.GetAllDUProperties();
    for (const ManifestDUProperty& row : *rows)
        texts.push_back(row.duId + L"|" + row.name + L"|" + row.value);
    std::sort(texts.begin(), texts.end());
    return texts;
}

class PropertyCachingTest : public transactiontest::InstallManifestFixture
{
  protected:
    PropertyCachingTest() : InstallManifestFixture(boost::make_shared<testsupport::FakeModelManager>())
    {
    }

    // Initialized after the base class, so the fixture is fully constructed by the time Open runs.
    boost::shared_ptr<InstallManifest> m_manifest = Open();
};

TEST_F(PropertyCachingTest, SnapshotsAreReadBackByCategoryAndPhaseTheLaterValueWinning)
{
    testsupport::LogCapture log;
    m_manifest->CachePreExecuteProperties(MakeBank({{L"Dir", L"/a"}, {L"core-4.0-core$Pw", L"secret"}}),
                                          true);
    // The same category and phase that CachePreExecuteProperties(…, true) files under, so the two
    // snapshots merge: Dir becomes /b, while the password from the first call is kept.
    m_manifest->CacheProperties(MakeBank({{L"Dir", L"/b"}}), L"pre-execute", true,
                                m_manifest->GetWorkingManifest());
    // The other phase of the same category, which must not mix with the snapshots above.
    m_manifest->CachePreExecuteProperties(MakeBank({{L"Other", L"x"}}), false);
    m_manifest->CacheProperties(MakeBank({{L"Step", L"1"}}), L"0-1", true, m_manifest->GetWorkingManifest());

    // Each call is one record on the working manifest, under its own name.
    EXPECT_EQ(2u, log.Count(L": CachePreExecuteProperties on WorkingManifest.sqlite")) << log.Dump();
    EXPECT_EQ(2u, log.Count(L": CacheProperties on WorkingManifest.sqlite")) << log.Dump();
    EXPECT_TRUE(m_manifest->GetCurrentManifest()->GetAllProperties()->empty());

    // Property names come back in lower case, values as they were given.
    EXPECT_EQ((Texts{L"core-4.0-core$pw=secret", L"dir=/b"}),
              Contents(*m_manifest->GetPreExecutePropertyBank(true)));
    EXPECT_EQ((Texts{L"other=x"}), Contents(*m_manifest->GetPreExecutePropertyBank(false)));
    EXPECT_EQ((Texts{L"step=1"}), Contents(*m_manifest->GetCachedPropertyBank(L"0-1", true)));
    struct Row
    {
        const wchar_t* category;
        // Category and phase must match exactly: "0-10" and "0" do not find "0-1", and neither do
        // the other phase or other letter case. No match gives an empty bank, not a null one.
        bool isInstall;
    } empty[] = {{L"0-1", false}, {L"0-10", true}, {L"0", true}, {L"", true}, {L"PRE-EXECUTE", true}};
    for (const Row& row : empty)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.category)));
        const auto bank = m_manifest->GetCachedPropertyBank(row.category, row.isInstall);
        ASSERT_TRUE(bank);
        EXPECT_TRUE(bank->getPropertyIds()->empty());
    }
}

TEST_F(PropertyCachingTest, KeptRebootFlagReadsFalseAndDUsAreChosenBySet)
{
    IManifestDB& current = *m_manifest->GetCurrentManifest();
    current.AddDUProperty(ManifestDUProperty{L"app-1.0-core", L"appdir", L"/opt/app"});
    current.AddDUProperty(ManifestDUProperty{L"lib-1.0-core", L"libonly", L"lib"});

    testsupport::LogCapture log;
    // A null set means no filter, so the properties of both DUs are returned.
    EXPECT_EQ((Texts{L"app-1.0-core$appdir=/opt/app", L"lib-1.0-core$libonly=lib"}),
              Contents(*m_manifest->GetDUPropertyBank(boost::shared_ptr<std::set<RefID>>())));
    // An empty set is a filter that lets nothing through, the opposite of a null one.
    EXPECT_TRUE(Contents(*m_manifest->GetDUPropertyBank(boost::make_shared<std::set<RefID>>())).empty());
    // The id is matched without regard to case: LIB-1.0-core finds the rows of lib-1.0-core.
    EXPECT_EQ((Texts{L"lib-1.0-core$libonly=lib"}),
              Contents(*m_manifest->GetDUPropertyBank(
                  boost::make_shared<std::set<RefID>>(std::set<RefID>{RefID(L"LIB-1.0-core")}))));
    EXPECT_FALSE(log.Contains(L"InstallNeedsReboot")) << log.Dump();

    current.AddDUProperty(ManifestDUProperty{L"setup.core.prime-4.0-core", L"InstallNeedsReboot", L"true"});
    const auto bank = m_manifest->GetDUPropertyBank(boost::shared_ptr<std::set<RefID>>());
    // The row says "true", but the bank answers "false", so a reboot request kept from earlier
    // does not carry over. Other properties are not affected.
    EXPECT_EQ(L"false", bank->getValue(L"setup.core.prime-4.0-core$InstallNeedsReboot"));
    EXPECT_EQ(L"/opt/app", bank->getValue(L"app-1.0-core$appdir"));
    // The exact list also shows that the three earlier calls, made before the flag had a row,
    // logged nothing at this level.
    EXPECT_EQ((Texts{L"Force setup.core.prime-4.0-core$InstallNeedsReboot to false"}),
              log.Lines(InstallLog::InfoLevel));
}

/// A target of the DUs core-4.0-core-nu,1.0 and app-1.0-core-nu,1.0 of the suite model,
/// whose product hides app's "Token" and whose core DU hides its own "Password".
class DUPropertyUpdateTest : public PropertyCachingTest
{
  protected:
    DUPropertyUpdateTest()
    {
        const auto revisions = boost::make_shared<std::set<RevisionedID>>(std::set<RevisionedID>{
            RevisionedID(L"core-4.0-core-nu,1.0"), RevisionedID(L"app-1.0-core-nu,1.0")});
        m_target = boost::make_shared<ProcessedInstallState>(
            boost::make_shared<testsupport::FakeInstallState>(), revisions, m_suite.index, m_models);
        // Uses the same product and index as the target state, so the declarations and hidden
        // marks belong to the DUs the target lists.
        m_attributes = CreatePropertyAttributeProvider(
            m_suite.product, m_suite.index,
            boost::make_shared<PropertyResolver>(m_suite.product, m_suite.index));
    }

    // Takes the uninstalled DUs as revisioned texts such as "old-1.0-core-nu,1". The target stays
    // the same for each call.
    void Update(const boost::shared_ptr<IPropertyBank>& bank, const std::vector<std::wstring>& uninstalled)
    {
        const auto dus = boost::make_shared<std::vector<RevisionedID>>();
        for (const std::wstring& du : uninstalled)
            dus->emplace_back(du);
        m_manifest->UpdateDUProperties(bank, dus, m_target, m_attributes);
    }

    propertyfixtures::SuiteModel m_suite;
    boost::shared_ptr<IProcessedInstallState> m_target;
    boost::shared_ptr<IPropertyAttributeProvider> m_attributes;
};

TEST_F(DUPropertyUpdateTest, KeepsDeclaredShownPropertiesOfTargetDUsAndDropsDUsThatLeave)
{
    IManifestDB& current = *m_manifest->GetCurrentManifest();
    // Three rows with different fates: old is uninstalled and loses its row, app's value is
    // overwritten, and lib is neither uninstalled nor in the bank, so its row stays.
    current.AddDUProperty(ManifestDUProperty{L"old-1.0-core", L"dir", L"/old"});
    current.AddDUProperty(ManifestDUProperty{L"app-1.0-core", L"appdir", L"/opt/app-0.9"});
    current.AddDUProperty(ManifestDUProperty{L"lib-1.0-core", L"libonly", L"kept"});

    const auto bank = MakeBank({
        {L"core-4.0-core$Dir", L"/opt/core"},
        {L"core-4.0-core$Password", L"hunter2-du"}, // hidden by its DU
        {L"app-1.0-core$Token", L"tok-secret"},     // hidden by the product's reference
        {L"app-1.0-core$AppDir", L"/opt/app"},
        {L"app-1.0-core$Undeclared", L"x"},
        {L"InstallDir", L"/opt"},
        {L"_$InstallDir", L"/opt"},
        {L"foreign-1.0-core$Dir", L"/f"},
    });
    testsupport::LogCapture log;
    // old leaves the target; app only changes revision.
    Update(bank, {L"old-1.0-core-nu,1", L"app-1.0-core-nu,0.9"});

    // Of the eight properties in the bank two are stored. The others are hidden, undeclared, not
    // qualified by a DU, or belong to a DU outside the target.
    EXPECT_EQ((Texts{L"app-1.0-core|appdir|/opt/app", L"core-4.0-core|dir|/opt/core",
                     L"lib-1.0-core|libonly|kept"}),
              DUPropertyRows(current));
    EXPECT_EQ((Texts{L"** CACHING PROPERTIES..."}), log.Lines(InstallLog::InfoLevel));
    // The hidden and undeclared properties have no line here, not even a "Skip" one, so their
    // names are not mentioned under these prefixes.
    EXPECT_EQ((Texts{L"Removing all properties for du: old-1.0-core",
                     L"Skip adding: installdir - not a qualified DU property.",
                     L"Skip adding: _$installdir - not a qualified DU property.",
                     L"Adding property: app-1.0-core$appdir.  Value: /opt/app",
                     L"Adding property: core-4.0-core$dir.  Value: /opt/core",
                     L"Skip adding: foreign-1.0-core$dir - in du foreign, which is not in target state."}),
              [&] {
                  // Keeps the lines with the three prefixes in their logged order, so other debug
                  // output does not disturb the comparison.
                  Texts lines;
                  for (const std::wstring& line : log.Lines(InstallLog::DebugLevel))
                      if (line.rfind(L"Removing", 0) == 0 || line.rfind(L"Skip", 0) == 0 ||
                          line.rfind(L"Adding", 0) == 0)
                          lines.push_back(line);
                  return lines;
              }());
    EXPECT_EQ(1u, log.Count(L": UpdateDUProperties on InstallManifest.sqlite")) << log.Dump();

    // A second run updates the rows in place.
    Update(MakeBank({{L"app-1.0-core$AppDir", L"/srv/app"}}), {});
    // core is missing from this bank, yet its row stays: leaving a property out does not delete
    // it.
    EXPECT_EQ((Texts{L"app-1.0-core|appdir|/srv/app", L"core-4.0-core|dir|/opt/core",
                     L"lib-1.0-core|libonly|kept"}),
              DUPropertyRows(current));

    // No hidden value reached the committed manifest's files or the log.
    current.Close();
    // In SQLite's write-ahead mode recent pages may still sit in the -wal file, so both files are
    // searched for the hidden values.
    const std::string bytes =
        testsupport::ReadFile(CurrentPath()) + testsupport::ReadFile(CurrentPath() + "-wal");
    for (const char* secret : {"hunter2-du", "tok-secret"})
    {
        EXPECT_EQ(std::string::npos, bytes.find(secret)) << secret;
        EXPECT_FALSE(log.Contains(ToWideString(secret))) << secret;
    }
}

// Each call has one bad argument and otherwise valid ones, so the assertion that fires must name
// that argument.
TEST_F(DUPropertyUpdateTest, NullArgumentsFailTheirAssertions)
{
    const auto bank = MakeBank({});
    const auto dus = boost::make_shared<std::vector<RevisionedID>>();
    const auto working = m_manifest->GetWorkingManifest();
    EXPECT_VELMORA_ASSERT(m_manifest->CacheProperties(nullptr, L"0", true, working), "propertyBank");
    EXPECT_VELMORA_ASSERT(m_manifest->CacheProperties(bank, L"0", true, nullptr), "manifest");
    EXPECT_VELMORA_ASSERT(m_manifest->UpdateDUProperties(nullptr, dus, m_target, m_attributes), "propBank");
    EXPECT_VELMORA_ASSERT(m_manifest->UpdateDUProperties(bank, nullptr, m_target, m_attributes),
                          "dusToUninstall");
    EXPECT_VELMORA_ASSERT(m_manifest->UpdateDUProperties(bank, dus, nullptr, m_attributes),
                          "targetProcessedInstallState");
    EXPECT_VELMORA_ASSERT(m_manifest->UpdateDUProperties(bank, dus, m_target, nullptr), "attributeProvider");
    // A default RefID is empty and names no DU, so removing by it must fail and not run with an
    // empty id.
    EXPECT_VELMORA_ASSERT(m_manifest->RemoveDUProperties(RefID()), "!duId.IsEmpty");
}
} // namespace
} // namespace velmora_test_property_caching
