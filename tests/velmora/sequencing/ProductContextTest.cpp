/*
 * Checks what an action sees when it runs under a ProductContext: expanded arguments, scoped
 * properties and outputs, logging, texts and disk costs. ProductContextParts holds the pieces and
 * Make builds a context over them, so a test can alter the view afterwards and tell what the
 * context reads anew from what it keeps. The disk cost tests first fill a disk coster's cache
 * under the key of a feature selection, and GetDiskCost then turns the cached costs per folder id
 * into costs per path.
 */
#include "velmora/sequencing/ProductContext.h"

#include "model/DiskCostInfo.h"
#include "model/Feature.h"
#include "model/InstallModelManager.h"
#include "platform/IFileSystem.h"
#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/DialogStringResolver.h"
#include "properties/MapArgProvider.h"
#include "properties/Property.h"
#include "properties/SimplePropertyProvider.h"
#include "support/platform/LogCapture.h"
#include "support/platform/RecordingLogger.h"
#include "support/platform/TempFolder.h"
#include "support/properties/PropertyFixtures.h"
#include "velmora/sequencing/ActionEntryPoint.h"
#include "velmora/states/DiskCoster.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using testsupport::LogCapture;

/// What a product context is made of: the element's view with a few product-scoped
/// properties, the names the product declares, the action's raw arguments, and a
/// dialog string resolver with its own view of the run.
struct ProductContextParts
{
    testsupport::TempFolder temp;
    // Shared with each context that Make builds, so a value set later is visible to it.
    boost::shared_ptr<BasicPropertyBank> view = boost::make_shared<BasicPropertyBank>();
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> resolver =
        boost::make_shared<propertyfixtures::FakePropertyResolver>();
    std::map<std::wstring, std::wstring> arguments{{L"target", L"[InstallDir]/bin"},
                                                   {L"plain", L"as written"}};
    boost::shared_ptr<testsupport::RecordingLogger> logger =
        boost::make_shared<testsupport::RecordingLogger>();

    // Three names get scoped ids, but only InstallDir has a value in the view. Result is there to
    // be written by SetOutput, and UserName has a value in the dialog view alone, which shows
    // whose view a text was resolved from.
    ProductContextParts()
    {
        for (const wchar_t* name : {L"InstallDir", L"Result", L"UserName"})
            resolver->Declare(L"$$product", name, std::wstring(L"_$") + name);
        view->setValue(L"_$InstallDir", L"/opt/product");
    }

    boost::shared_ptr<DialogStringResolver> MakeDialogStringResolver()
    {
        // No UI text files: only property references expand.
        const boost::shared_ptr<IPropertyProvider> dialogView =
            CreateSimplePropertyProvider({{L"$product.uitext.dir", temp.WSub("product/")},
                                          {L"$framework.uitext.dir", temp.WSub("framework/")},
                                          {L"_$UserName", L"Ann"}});
        return boost::make_shared<DialogStringResolver>(dialogView, resolver, L"en");
    }

    boost::shared_ptr<ProductContext> Make(
        const boost::shared_ptr<IFeatureInfo>& featureTree = boost::shared_ptr<IFeatureInfo>(),
        const boost::shared_ptr<DiskCoster::DiskCoster>& diskCoster =
            boost::shared_ptr<DiskCoster::DiskCoster>())
    {
        const boost::shared_ptr<DialogStringResolver> dialogStrings = MakeDialogStringResolver();
        // A new context over the same view, arguments and resolver; what an earlier context has
        // kept does not carry over. Without a feature tree and disk coster GetDiskCost gives an
        // empty list.
        return boost::make_shared<ProductContext>(featureTree, view, CreateMapArgProvider(arguments), logger,
                                                  resolver, dialogStrings, diskCoster);
    }
};

TEST(ProductContext, ExpandsEachArgumentOnceAtProductScope)
{
    ProductContextParts parts;
    const boost::shared_ptr<ProductContext> context = parts.Make();
    LogCapture log;

    // InstallDir resolves to _$InstallDir, which holds "/opt/product", so "[InstallDir]/bin"
    // becomes "/opt/product/bin".
    const boost::shared_ptr<std::wstring> first = context->GetArgument(L"target");
    EXPECT_EQ(L"/opt/product/bin", *first);
    EXPECT_EQ(L"as written", *context->GetArgument(L"plain"));

    // The property changes; the argument keeps the text of its first read.
    parts.view->setValue(L"_$InstallDir", L"/srv/elsewhere");
    // Compares the pointers: the second read returns the same string object, not just an equal
    // text.
    EXPECT_EQ(first, context->GetArgument(L"target"));
    EXPECT_EQ(L"/opt/product/bin", *context->GetArgument(L"target"));

    // A missing argument reads "" and is reported on its first read only.
    EXPECT_EQ(L"", *context->GetArgument(L"missing"));
    EXPECT_EQ(L"", *context->GetArgument(L"missing"));
    EXPECT_EQ(std::vector<std::wstring>{L"ProductContext: Attempt to read non-context argument: missing"},
              log.Lines(InstallLog::ErrorLevel));

    // Another context over the same parts expands afresh.
    EXPECT_EQ(L"/srv/elsewhere/bin", *parts.Make()->GetArgument(L"target"));
}

TEST(ProductContext, WritesOutputsAndReadsPropertiesAtProductScope)
{
    ProductContextParts parts;
    const boost::shared_ptr<ProductContext> context = parts.Make();

    // Result is declared and lands under its scoped id _$Result; Undeclared has no scoped id and
    // is written under the name as given.
    context->SetOutput(L"Result", L"done");
    context->SetOutput(L"Undeclared", L"kept as named");
    EXPECT_EQ(L"done", parts.view->getValue(L"_$Result"));
    EXPECT_EQ(L"kept as named", parts.view->getValue(L"Undeclared"));

    EXPECT_EQ(L"done", context->getValue(L"Result"));
    EXPECT_EQ(L"/opt/product", context->getValue(L"InstallDir"));
    EXPECT_EQ(L"/opt/product", context->getValue(L"_$InstallDir"));
    ASSERT_TRUE(context->getProperty(L"Result"));
    EXPECT_EQ(L"done", context->getProperty(L"Result")->GetValue());
    // An unset property is a null pointer from getProperty but an empty text from getValue, so
    // only getProperty tells unset from empty.
    EXPECT_FALSE(context->getProperty(L"Nothing"));
    EXPECT_EQ(L"", context->getValue(L"Nothing"));
    EXPECT_EQ(*parts.view->getPropertyIds(), *context->getPropertyIds());
}

TEST(ProductContext, NeitherCancelsNorShowsErrorsAndResolvesTextsThroughTheDialogStrings)
{
    ProductContextParts parts;
    const boost::shared_ptr<ProductContext> context = parts.Make();
    LogCapture log;

    EXPECT_FALSE(context->IsCanceled());
    // An action under a product context has no way to cancel the run.
    EXPECT_EQ(nullptr, dynamic_cast<IRunCanceler*>(static_cast<IActionContext*>(context.get())));
    // It reaches the engine's registry store, as every engine context does.
    IRegistryAccess* registry = dynamic_cast<IRegistryAccess*>(static_cast<IActionContext*>(context.get()));
    ASSERT_NE(nullptr, registry);
    EXPECT_EQ(Platform::GetRegistryStore(), registry->GetRegistryStore());
    // And the file seam, so that an action's file steps are the engine's to count and fail.
    IFileSystemAccess* files = dynamic_cast<IFileSystemAccess*>(static_cast<IActionContext*>(context.get()));
    ASSERT_NE(nullptr, files);
    EXPECT_EQ(Platform::GetFileSystem(), files->GetFileSystem());
    context->HandleError(3, boost::make_shared<std::wstring>(L"disk full"), 1);
    context->Reserved(boost::shared_ptr<void>());
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();

    // Goes to the logger given at construction, which is separate from the captured install log.
    context->Log(InstallLog::WarnLevel, L"from the action");
    EXPECT_EQ((std::vector<std::pair<int, std::wstring>>{{InstallLog::WarnLevel, L"from the action"}}),
              parts.logger->lines);

    // The dialog strings read their own view ("Ann"), not the context's.
    EXPECT_EQ(L"Hello Ann", context->ResolveString(L"Hello [UserName]", L"ignored"));
}

// The answers do not depend on the DU text. Each call logs an error, repeated calls included,
// unlike a missing argument, which is reported once.
TEST(ProductContext, KeepsTheFixedAnswersOfTheDeprecatedQueriesAndReportsEveryCall)
{
    ProductContextParts parts;
    const boost::shared_ptr<ProductContext> context = parts.Make();
    const std::wstring deprecated = L"() called.  This function is deprecated and does nothing.";
    LogCapture log;

    for (const wchar_t* du : {L"", L"setup.core.prime-4.0-core-nu,1", L"anything"})
    {
        SCOPED_TRACE(testing::Message() << "DU " << testing::PrintToString(std::wstring(du)));
        EXPECT_EQ(InstalledState::Absent, context->GetDUInstalledState(du));
        EXPECT_EQ(InstallingState::Install, context->GetDUInstallingState(du));
    }
    const boost::shared_ptr<std::vector<std::wstring>> products = context->GetInstalledProducts();
    ASSERT_TRUE(products);
    EXPECT_TRUE(products->empty());

    // Three DU texts with two lines each, then one for GetInstalledProducts: seven lines in the
    // order of the calls.
    std::vector<std::wstring> expected;
    for (int i = 0; i < 3; ++i)
    {
        expected.push_back(L"IProductContext::GetDUInstalledState" + deprecated);
        expected.push_back(L"IProductContext::GetDUInstallingState" + deprecated);
    }
    expected.push_back(L"IProductContext::GetInstalledProducts" + deprecated);
    EXPECT_EQ(expected, log.Lines(InstallLog::ErrorLevel));
}

// Callers get an empty list, not null, and the opening and closing lines are logged with nothing
// in between.
TEST(ProductContext, HasNoDiskCostWithoutDiskCoster)
{
    ProductContextParts parts;
    const boost::shared_ptr<ProductContext> context = parts.Make();
    LogCapture log;

    const boost::shared_ptr<IProductContext::DiskCostList> costs = context->GetDiskCost();
    ASSERT_TRUE(costs);
    EXPECT_TRUE(costs->empty());
    EXPECT_EQ((std::vector<std::wstring>{L"ProductContext::GetDiskCost results",
                                         L"ProductContext::GetDiskCost results completed"}),
              log.Lines(InstallLog::InfoLevel));
}
/// A product with one feature, selected for install.
boost::shared_ptr<IFeatureInfo> MakeSelection()
{
    // Each call makes a separate tree with the same content. GetFeatureSelectionKey goes by
    // content, not by object, so two such trees share a key as long as their states are equal.
    const auto feature = boost::make_shared<InstallModel::Feature>();
    feature->setId(L"app");
    return CreateRootFeatureInfo(feature, boost::make_shared<std::set<std::wstring>>(),
                                 boost::make_shared<EnableAllFeatureInfoProvider>(), true, false);
}

/// A disk coster that knows the costs of the selection already and reads no model.
boost::shared_ptr<DiskCoster::DiskCoster> MakeDiskCoster(const boost::shared_ptr<IFeatureInfo>& selection,
                                                         const DiskCoster::CostMap& installCost,
                                                         const DiskCoster::CostMap& uninstallCost)
{
    // Without a model the coster has nothing to calculate from, so a test must cache the cost of
    // each selection it asks about.
    const auto coster = boost::make_shared<DiskCoster::DiskCoster>(nullptr, nullptr, L"", nullptr,
                                                                   boost::make_shared<InstallModelManager>());
    // CacheCost takes the uninstall costs before the install costs, the reverse of this function's
    // own parameters. Both have the same type, so a swap would compile.
    coster->CacheCost(GetFeatureSelectionKey(selection), uninstallCost, installCost);
    return coster;
}

/// The lines from "ProductContext::GetDiskCost results" on (the disk coster logs its own
/// lines before).
std::vector<std::wstring> DiskCostResultLines(const LogCapture& log)
{
    // If the opening line is missing, the result is empty and the comparison in the test fails.
    const std::vector<std::wstring> lines = log.Lines(InstallLog::InfoLevel);
    return std::vector<std::wstring>(
        std::find(lines.begin(), lines.end(), L"ProductContext::GetDiskCost results"), lines.end());
}

// The net cost is what is installed minus what is removed, not below 0. For /opt/app that is 100 -
// 30 from _$installdir plus 50 from _$datadir, 120 in all; _$shrinkdir has 10 - 40 and counts 0,
// as does _$gone with 0 - 5.
TEST(ProductContext, SumsTheNetDiskCostPerPathOfTheRootFolders)
{
    const std::wstring cacheRoot = DiskCoster::DiskCoster::GetCacheRootKey();
    ProductContextParts parts;
    parts.view->setValue(L"_$installdir", L"/opt/app");
    parts.view->setValue(L"_$datadir", L"/opt/app");
    parts.view->setValue(cacheRoot, L"/opt/velmora");
    parts.view->setValue(L"_$shrinkdir", L"/srv");
    parts.view->setValue(L"_$bigdir", L"/big");
    const boost::shared_ptr<IFeatureInfo> selection = MakeSelection();
    // The cost of _$bigdir, 5000000000, does not fit in 32 bits, so it would be lost if any step
    // narrowed the sum. _$gone and ghost have no value in the view.
    const auto coster = MakeDiskCoster(selection,
                                       {{L"_$installdir", 100},
                                        {L"_$datadir", 50},
                                        {cacheRoot, 20000},
                                        {L"_$shrinkdir", 10},
                                        {L"_$bigdir", 5000000000},
                                        {L"ghost", 7}},
                                       {{L"_$installdir", 30}, {L"_$shrinkdir", 40}, {L"_$gone", 5}});
    const boost::shared_ptr<ProductContext> context = parts.Make(selection, coster);

    // The second call must repeat the first exactly, errors included, so sums may not build up in
    // the context or the coster's cache.
    for (int call = 0; call < 2; ++call)
    {
        SCOPED_TRACE(testing::Message() << "call " << call);
        LogCapture log;

        const boost::shared_ptr<IProductContext::DiskCostList> costs = context->GetDiskCost();

        // Two ids naming /opt/app add up (70 + 50); more removed than installed counts 0,
        // also for an id with nothing installed; ids without a value stand for themselves.
        const std::vector<std::pair<std::wstring, std::int64_t>> expected = {
            {L"/big", 5000000000}, {L"/opt/app", 120}, {L"/opt/velmora", 20000},
            {L"/srv", 0},          {L"_$gone", 0},     {L"ghost", 7}};
        // Copied into pairs so that the order is compared as well: sorted by text, where "/" comes
        // before "_" and "_" before "g".
        std::vector<std::pair<std::wstring, std::int64_t>> actual;
        ASSERT_TRUE(costs);
        for (const auto& cost : *costs)
            actual.emplace_back(*cost->GetRootFolder(), cost->GetCost());
        EXPECT_EQ(expected, actual);

        EXPECT_TRUE(
            log.Contains(InstallLog::InfoLevel, L"DiskCoster::CalculateCost() : Using cached value."));
        EXPECT_EQ((std::vector<std::wstring>{L"ProductContext::GetDiskCost results", L"  /big: 5000000000",
                                             L"  /opt/app: 120", L"  /opt/velmora: 20000", L"  /srv: 0",
                                             L"  _$gone: 0", L"  ghost: 7",
                                             L"ProductContext::GetDiskCost results completed"}),
                  DiskCostResultLines(log));
        // An id without a value is reported but still listed with its cost, ghost with 7.
        EXPECT_EQ((std::vector<std::wstring>{L"ProductContext::GetDiskCost:_$gone could not be resolved.",
                                             L"ProductContext::GetDiskCost:ghost could not be resolved."}),
                  log.Lines(InstallLog::ErrorLevel));
    }
}

// The key is worked out on each call from the tree's present state, so changing the selection
// after the context was built picks another cached cost: 100 before, 1 after.
TEST(ProductContext, AsksTheDiskCosterForTheCurrentSelection)
{
    ProductContextParts parts;
    parts.view->setValue(L"_$installdir", L"/opt/app");
    const boost::shared_ptr<IFeatureInfo> selection = MakeSelection();
    const auto coster = MakeDiskCoster(selection, {{L"_$installdir", 100}}, {});
    // The selection changes after its cost was known: the other selection is priced.
    const boost::shared_ptr<IFeatureInfo> other = MakeSelection();
    other->SetInstallingState(InstallingState::NoChange);
    // Stored under the key of a tree that is already in the NoChange state, so the state must be
    // set before the key is taken. Setting selection to NoChange below gives the same key, and the
    // cost 1 is found without a model.
    coster->CacheCost(GetFeatureSelectionKey(other), {}, {{L"_$installdir", 1}});
    const boost::shared_ptr<ProductContext> context = parts.Make(selection, coster);

    ASSERT_EQ(1u, context->GetDiskCost()->size());
    EXPECT_EQ(100, context->GetDiskCost()->at(0)->GetCost());
    selection->SetInstallingState(InstallingState::NoChange);
    EXPECT_EQ(1, context->GetDiskCost()->at(0)->GetCost());
}
} // namespace
