// One product at two revisions and a patch carrying the newer one, laid out as an
// install cache of product DU folders, for the tests of instance adjustment and of the
// install state decorators.
#pragma once

#include "model/InstallModelManager.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/TempFolder.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace statestest
{
extern const std::wstring App;   ///< "app-1.0-core-nu"
extern const std::wstring App10; ///< "app-1.0-core-nu,1.0"
extern const std::wstring App11; ///< "app-1.0-core-nu,1.1"
extern const std::wstring Fix;   ///< "fix-1.0-core-nu"
extern const std::wstring Fix1;  ///< "fix-1.0-core-nu,1"
extern const std::wstring Fonts; ///< "fonts-4.0-core-nu,1.0"

/// <cache>/app-1.0-core-nu/1.0/  revision 1.0: app { fa (instance a), fb (instance b) }
/// <cache>/app-1.0-core-nu/1.1/  revision 1.1: app { fg { fb (instance b),
///                                 fd (hidden, installs by default, instance d) }, fc (instance c) }
/// <cache>/fix-1.0-core-nu/1/    the patch product: fix { ffix (patch instance Fix naming the
///                                 product DU app-1.0-core in "nu") }
/// <cache>/fonts-4.0-core-nu/1.0/ an empty DU folder
/// read through a real model manager.
class ProductRevisions
{
  public:
    ProductRevisions();

    /// Writes a further product DU folder of the product ("<cache>/app-1.0-core-nu/<revision>/").
    void WriteAppRevision(const std::string& revision, const std::string& rootFeature) const;

    /// A state over the cache (folders derived from the cache root):
    ///   app   enabled, DUs app 1.0 and fonts, instances a, b
    ///   fix   a patch, enabled as asked, DUs fix 1 and app 1.1, instance Fix
    boost::shared_ptr<testsupport::FakeInstallState> MakeState(bool fixEnabled) const;

    testsupport::TempFolder temp;
    const std::wstring cache; ///< ends with "/"
    const boost::shared_ptr<InstallModelManager> models;
};
} // namespace statestest
