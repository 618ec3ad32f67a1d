// A DU graph declared in a few lines of text: DU revisions with the DUs they require,
// install entries with the revisions they hold, and the instances of their feature
// trees. It gives the install state (a FakeInstallState) and a real model manager whose
// readers answer from the declared models in memory.
//
//     DUGraph graph({
//         L"a,2 requires b, c",                 // a-1.0-core-nu,2 requires b-1.0-core, c-1.0-core
//         L"b,1",
//         L"c-1.0-core-32,1 nomodel",           // a folder whose seed cannot be read
//         L"product app,1 holds a,2 b,1 c-1.0-core-32,1",
//         L"instance app core refs a, c 32 64", // feature "core" whose instance is on
//     });
//     GetProcessedInstallState(graph.State(), graph.Models(), false);
#pragma once

#include "model/InstallModelManager.h"
#include "support/model/FakeInstallState.h"
#include "support/model/ProductBuilder.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace InstallModel
{
class DeploymentUnit;
class IProduct;
} // namespace InstallModel

namespace testsupport
{
/// Line forms (words separated by blanks, list items by ", "):
///
///   <du>,<revision> [nofolder] [nomodel] [runs] [requires <ref>, ...]
///       A DU revision and its model. nofolder: the install state knows no folder for it;
///       nomodel: its folder holds no readable seed; runs: both its root sequences hold a
///       property element (empty otherwise).
///   product <du>,<revision> [disabled] [oem] [nomodel] holds <du>,<revision> ...
///   patch <du>,<revision> [disabled] [oem] [nomodel] holds <du>,<revision> ...
///       An install entry (enabled unless disabled) holding its product DU and the DUs
///       listed; a product DU of another locale than "core" makes a language-pack entry.
///       Its product model (type "patch" for a patch) is read from the product DU's
///       folder unless nomodel.
///   instance <product du> <instance id> [off] [patch] [children] refs <ref> [<om> ...], ...
///       A feature named after the instance, under the product's root feature, whose
///       instance references the DUs in the object models listed ("nu" when none). The
///       instance is on in the entry unless off; patch makes a patch instance; children
///       gives the feature a child feature as well.
///
/// Short identifiers: a core id alone stands for version "1.0" and locale "core"
/// ("a" is "a-1.0-core"), a reference without object model takes "nu" where a DU is
/// meant ("a,2" is "a-1.0-core-nu,2"). Core ids hold no "-".
///
/// The folder of a DU revision is "/graph/<ResolvedID>/<revision>/". Declare everything
/// before the first query: the model manager keeps what it read.
class DUGraph
{
  public:
    explicit DUGraph(const std::vector<std::wstring>& lines = {});

    /// Adds one line; a line that does not parse throws std::invalid_argument.
    DUGraph& Add(const std::wstring& line);

    const boost::shared_ptr<FakeInstallState>& State() const
    {
        return m_state;
    }
    const boost::shared_ptr<InstallModelManager>& Models() const
    {
        return m_models;
    }

    /// The folders the DU reader was asked for so far, in order (the model manager asks
    /// once per folder).
    const std::vector<std::wstring>& DUFoldersRead() const
    {
        return *m_duFoldersRead;
    }

    /// "a,2" -> "a-1.0-core-nu,2"; full texts are kept.
    static std::wstring Revisioned(const std::wstring& shortId);
    /// "a" -> "a-1.0-core"; "a-2.0" -> "a-2.0-core".
    static std::wstring Ref(const std::wstring& shortRef);
    /// The folder of a revision (short form allowed) in the graph's layout.
    static std::wstring Folder(const std::wstring& shortId);
    /// The short form of an identifier text for readable expectations: the version
    /// "1.0", the locale "core" and the object model "nu" are left out where the short
    /// forms above would add them back ("a-1.0-core-nu,2" -> "a,2", "a-1.0-core-32,2"
    /// -> "a-1.0-core-32,2", "app-1.0-core-nu" -> "app").
    static std::wstring Short(const std::wstring& id);

  private:
    struct ProductPlan
    {
        std::wstring id; // RevisionedID text of the product DU
        bool patch = false;
        std::vector<FeatureBuilder> features;
    };

    void AddDU(const std::vector<std::wstring>& words);
    void AddEntry(const std::vector<std::wstring>& words, bool patch);
    void AddInstance(const std::vector<std::wstring>& words);

    boost::shared_ptr<FakeInstallState> m_state;
    boost::shared_ptr<InstallModelManager> m_models;
    boost::shared_ptr<std::vector<std::wstring>> m_duFoldersRead;
    boost::shared_ptr<std::map<std::wstring, boost::shared_ptr<InstallModel::DeploymentUnit>>> m_duModels;
    boost::shared_ptr<std::map<std::wstring, ProductPlan>> m_products; // by product DU folder
};
} // namespace testsupport
