/*
 * Builds the DU sequencer's inputs in memory: DU builders and product plans become processed
 * install states, and lists of short ids become install deltas. A Transaction keeps a plain
 * description of each side and turns it into a state only when asked, registering product models
 * with the model manager it holds and writing seed files into its own temp folder. Calculate and
 * Sequencing hand such states and that manager to the sequencer. Expand, Short and HasInOrder
 * serve the checks afterwards, so that expected texts can be written with short ids.
 */
#include "DUSequencerFixtures.h"

#include "model/DUMapIndex.h"
#include "setuplib/StringConversion.h"
#include "support/model/DUGraph.h"
#include "support/model/FakeInstallState.h"
#include "support/model/ProductBuilder.h"
#include "velmora/sequencing/DUActivationLookups.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/ProcessedInstallState.h"

#include <algorithm>
#include <tuple>

namespace dusequencerfixtures
{
using testsupport::DUBuilder;
using testsupport::DUGraph;
using testsupport::Seed;

namespace
{
// Takes the builder by value and adds to that copy, so a builder the caller still holds gains no
// requirements.
DUBuilder Requiring(DUBuilder du, const std::vector<std::wstring>& requires)
{
    for (const std::wstring& reference : requires)
        du.Requires(DUGraph::Ref(reference));
    return du;
}

// Keeps the caller's order and any duplicates, since the delta takes lists, not sets.
std::vector<RevisionedID> Revisioned(const std::vector<std::wstring>& shortIds)
{
    std::vector<RevisionedID> ids;
    for (const std::wstring& id : shortIds)
        ids.push_back(RevisionedID(DUGraph::Revisioned(id)));
    return ids;
}
} // namespace

DUBuilder Du(const std::wstring& shortId, const std::vector<std::wstring>& requires)
{
    // Both sequences set Ran to the same short id, so its value tells which DU ran but not in
    // which direction.
    return Requiring(DUBuilder(DUGraph::Revisioned(shortId)), requires)
        .Install({Seed::Property(L"Ran", shortId)})
        .Uninstall({Seed::Property(L"Ran", shortId)});
}

DUBuilder EmptyDu(const std::wstring& shortId, const std::vector<std::wstring>& requires)
{
    return Requiring(DUBuilder(DUGraph::Revisioned(shortId)), requires);
}

std::wstring Expand(const std::wstring& text)
{
    std::wstring expanded;
    std::wstring::size_type at = 0;
    while (true)
    {
        const std::wstring::size_type open = text.find(L'{', at);
        if (open == std::wstring::npos)
            return expanded + text.substr(at);
        const std::wstring::size_type close = text.find(L'}', open);
        const std::wstring id = text.substr(open + 1, close - open - 1);
        expanded += text.substr(at, open - at);
        // A comma marks an id with a revision, which is expanded as it is. Without one, a revision
        // of 0 is added just to get a parsable id, and GetResolvedID drops it again: "{t}" goes
        // through "t-1.0-core-nu,0" to "t-1.0-core-nu".
        expanded += id.find(L',') != std::wstring::npos
                        ? DUGraph::Revisioned(id)
                        : RevisionedID(DUGraph::Revisioned(id + L",0")).GetResolvedID().w_str();
        at = close + 1;
    }
}

std::vector<std::wstring> Short(const std::set<RevisionedID>& ids)
{
    // The order is that of RevisionedID in the set, not the order in which the ids were inserted.
    std::vector<std::wstring> texts;
    for (const RevisionedID& id : ids)
        texts.push_back(DUGraph::Short(id.w_str()));
    return texts;
}

::testing::AssertionResult HasInOrder(const Texts& lines, const Texts& expected)
{
    // This index is never reset, so each expected line is searched for only after the previous
    // match.
    std::size_t at = 0;
    for (const std::wstring& line : expected)
    {
        const std::wstring wanted = Expand(line);
        while (at < lines.size() && lines[at] != wanted)
            ++at;
        if (at == lines.size())
            return ::testing::AssertionFailure()
                   << "missing or out of order: \"" << ToUtf8String(wanted) << "\"";
        // Steps past the matched line so that it can't count twice: expecting "a", "a" needs two
        // such lines, as in "a", "b", "a".
        ++at;
    }
    return ::testing::AssertionSuccess();
}

Transaction::Transaction(const Side& current_, const Side& target_) : current(current_), target(target_)
{
}

boost::shared_ptr<IProcessedInstallState> Transaction::Current() const
{
    return Build(current);
}

boost::shared_ptr<IProcessedInstallState> Transaction::Target() const
{
    return Build(target);
}

DUSequencer::CalculatedRootSequences Transaction::Calculate(const std::vector<std::wstring>& install,
                                                            const std::vector<std::wstring>& uninstall,
                                                            ObjectModel::ObjectModel defaultObjectModel)
{
    // Both states are built anew on each call, so changes made to the public sides since the last
    // call take effect.
    return DUSequencer::CalculateRootSequences(MakeDelta(install, uninstall), Current(), Target(),
                                               defaultObjectModel, m_models);
}

DUSequencer::SequencingState Transaction::Sequencing(const boost::shared_ptr<IProcessedInstallState>& state,
                                                     const std::vector<std::wstring>& targets) const
{
    DUSequencer::SequencingState sequencing;
    sequencing.duIndex = state->GetDUIndex();
    sequencing.duIds = state->GetRevisionedDUIds();
    for (const std::wstring& id : targets)
        sequencing.targetDUIds.insert(RevisionedID(DUGraph::Revisioned(id)));
    // The maps are looked up through the shared model manager, which Build fills; the state should
    // therefore come from Current or Target of this same transaction.
    std::tie(sequencing.productManagementDUIdsByProduct, sequencing.productIdsByDU) =
        DUSequencer::CalculateProductManagementMaps(state, m_models);
    return sequencing;
}

namespace
{
std::string RelativeProductFolder(const std::wstring& shortId)
{
    // The path uses the id without its revision, so "p,1" and "p,2" share the folder
    // "products/p-1.0-core-nu/", on either side. The closing slash lets Build append a file name
    // directly.
    return "products/" + ToUtf8String(RevisionedID(DUGraph::Revisioned(shortId)).GetResolvedID().w_str()) +
           "/";
}
} // namespace

std::wstring Transaction::ProductFolder(const std::wstring& shortId) const
{
    return m_temp.WSub(RelativeProductFolder(shortId));
}

// Can be const although it registers models, because only the pointer to the manager is const
// here. That manager serves both sides and nothing in this class removes a model from it, so a
// product served by one side stays registered when the other is built.
boost::shared_ptr<IProcessedInstallState> Transaction::Build(const Side& side) const
{
    const auto index = boost::make_shared<InstallModel::DUMapIndex>();
    const auto ids = boost::make_shared<std::set<RevisionedID>>();
    const auto state = boost::make_shared<testsupport::FakeInstallState>();
    for (const DUBuilder& du : side.dus)
    {
        const auto model = du.Build();
        index->AddDU(model);
        ids->insert(model->getId());
    }
    for (const ProductPlan& product : side.products)
    {
        const RevisionedID id(DUGraph::Revisioned(product.id));
        const std::wstring folder = ProductFolder(product.id);
        m_temp.WriteFile(RelativeProductFolder(product.id) + "product.seed.xml", "");
        // A product DU gets a root folder in the index but, unlike the DUs above, no DU model.
        index->setDURootFolder(id, folder);
        ids->insert(id);
        testsupport::ProductBuilder builder(id.w_str());
        std::vector<std::wstring> held;
        // The locale decides where the references go. A "core" product puts them in its feature
        // model and leaves held empty; another locale gets no root feature and passes them to the
        // state entry as full revisioned ids, so its plan lists "t,1" rather than "t".
        if (id.Locale() == L"core")
        {
            testsupport::InstanceBuilder instance(L"Core");
            for (const std::wstring& reference : product.refs)
                instance.DURef(DUGraph::Ref(reference), {L"nu"});
            builder.Root(testsupport::FeatureBuilder(id.CoreID())
                             .Children({testsupport::FeatureBuilder(L"core").WithInstance(instance)}));
        }
        else
            for (const std::wstring& du : product.refs)
                held.push_back(DUGraph::Revisioned(du));
        // Compared as plain text, so an unserved id must be spelled exactly as in the product
        // plan. Such a product keeps its folder, its seed file and its entry in the state.
        if (std::find(side.unserved.begin(), side.unserved.end(), product.id) == side.unserved.end())
            m_models->AddProduct(folder, builder.Build());
        // A product that isn't installed still gets an entry, only with no feature switched on.
        state->AddProduct(id.GetResolvedID().w_str(), held,
                          product.installed ? std::vector<std::wstring>{L"core"}
                                            : std::vector<std::wstring>{});
    }
    for (const std::wstring& id : side.bare)
        ids->insert(RevisionedID(DUGraph::Revisioned(id)));
    return boost::make_shared<ProcessedInstallState>(state, ids, index, m_models);
}

boost::shared_ptr<IInstallDelta> MakeDelta(const std::vector<std::wstring>& install,
                                           const std::vector<std::wstring>& uninstall)
{
    // The same empty lists are passed for several parameters, so they are meant to stay empty.
    const auto noIds = boost::make_shared<std::vector<RevisionedID>>();
    const auto noInstances = boost::make_shared<std::vector<QualifiedInstanceId>>();
    const auto noEntries = boost::make_shared<std::vector<InstallEntry>>();
    const auto noLinks = boost::make_shared<std::vector<InstallEntryDU>>();
    return boost::make_shared<InstallDelta>(
        boost::make_shared<std::vector<RevisionedID>>(Revisioned(install)),
        boost::make_shared<std::vector<RevisionedID>>(Revisioned(uninstall)), noInstances, noInstances,
        noEntries, noEntries, noEntries, noEntries, noLinks, noLinks, noIds, noIds);
}
} // namespace dusequencerfixtures
