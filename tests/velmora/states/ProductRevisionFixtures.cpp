/*
 * Lays out an install cache in a temporary folder and builds fake install states that point into
 * it. The constructor writes the product seeds, and MakeState then names the same DU revisions in
 * its entries, so the ids in the states and the folder names have to change together. Each
 * MakeState call returns a new state over the shared folders.
 */
#include "ProductRevisionFixtures.h"

#include "support/platform/SeedFiles.h"

#include <Poco/File.h>
#include <boost/make_shared.hpp>

namespace statestest
{
const std::wstring App = L"app-1.0-core-nu";
const std::wstring App10 = L"app-1.0-core-nu,1.0";
const std::wstring App11 = L"app-1.0-core-nu,1.1";
const std::wstring Fix = L"fix-1.0-core-nu";
const std::wstring Fix1 = L"fix-1.0-core-nu,1";
const std::wstring Fonts = L"fonts-4.0-core-nu,1.0";

ProductRevisions::ProductRevisions()
    : cache(temp.WSub("cache/")), models(boost::make_shared<InstallModelManager>())
{
    WriteAppRevision("1.0", R"(<feature id="app">
      <feature id="fa"><instance id="a"/></feature>
      <feature id="fb"><instance id="b"/></feature>
    </feature>)");
    // Against 1.0 this revision moves fb below the new fg, drops fa with instance a, and adds fd
    // and fc.
    WriteAppRevision("1.1", R"(<feature id="app">
      <feature id="fg">
        <feature id="fb"><instance id="b"/></feature>
        <feature id="fd" display="hidden" defaultState="install"><instance id="d"/></feature>
      </feature>
      <feature id="fc"><instance id="c"/></feature>
    </feature>)");
    temp.WriteFile("cache/fix-1.0-core-nu/1/product.seed.xml",
                   testsupport::ProductSeedXml("fix-1.0-core-nu", "1", R"(<feature id="fix">
      <feature id="ffix"><instance id="Fix" installType="patch">
        <productDeploymentUnitRef ref="app-1.0-core" defaultObjectModel="nu"/>
      </instance></feature>
    </feature>)",
                                               "patch"));
    Poco::File(temp.Sub("cache/fonts-4.0-core-nu/1.0")).createDirectories();
}

void ProductRevisions::WriteAppRevision(const std::string& revision, const std::string& rootFeature) const
{
    temp.WriteFile("cache/app-1.0-core-nu/" + revision + "/product.seed.xml",
                   testsupport::ProductSeedXml("app-1.0-core-nu", revision, rootFeature));
}

boost::shared_ptr<testsupport::FakeInstallState> ProductRevisions::MakeState(bool fixEnabled) const
{
    const auto state = boost::make_shared<testsupport::FakeInstallState>(cache);
    // Revision 1.1 reaches the state through the patch entry alone, so fixEnabled decides whether
    // an enabled entry carries it.
    state->AddProduct(App, {App10, Fonts}, {L"a", L"b"});
    state->AddPatch(Fix, {Fix1, App11}, {L"Fix"}, fixEnabled);
    return state;
}
} // namespace statestest
