// Processed install states of in-memory DU models and product DUs, and install deltas,
// for the tests of the DU sequencer's root sequences and activation passes.
#pragma once

#include "model/IInstallDelta.h"
#include "model/IProcessedInstallState.h"
#include "support/model/FakeModelManager.h"
#include "support/model/ModelBuilder.h"
#include "support/platform/TempFolder.h"
#include "velmora/sequencing/DUSequencer.h"
#include "velmora/sequencing/DUUpdateCalculation.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace dusequencerfixtures
{
// Short ids as tests/support/model/DUGraph.h reads them: "t,1" is "t-1.0-core-nu,1", "t" as a
// reference is "t-1.0-core"; longer texts are taken as written.

/// A DU with something to run in both root sequences (a property element), requiring
/// the references in order.
testsupport::DUBuilder Du(const std::wstring& shortId, const std::vector<std::wstring>& requires = {});
/// A DU whose root sequences are empty.
testsupport::DUBuilder EmptyDu(const std::wstring& shortId, const std::vector<std::wstring>& requires = {});

/// The text with every "{x}" replaced by the full id: "{t,1}" a RevisionedID text, "{t}"
/// a ResolvedID text ("t-1.0-core-nu").
std::wstring Expand(const std::wstring& text);
/// The ids in their short forms, in order.
std::vector<std::wstring> Short(const std::set<RevisionedID>& ids);

typedef std::vector<std::wstring> Texts;

/// True when the lines hold the expected ones (expanded) in this order (others may come
/// between).
::testing::AssertionResult HasInOrder(const Texts& lines, const Texts& expected);

/// A product DU of a state: its one feature's instance "Core" references the DUs (short
/// references, neutral variants); the state's entry has it on ("core", lower case) unless
/// told otherwise. A language pack (a product DU of another locale) holds the DUs instead.
struct ProductPlan
{
    std::wstring id;
    std::vector<std::wstring> refs;
    bool installed = true;
};

/// One processed install state: its revisions are the DUs' and the products' ids, its
/// index holds the DU models, every product DU has its own folder (with an empty
/// "product.seed.xml") and its product model served by the model manager unless
/// unserved lists it. Bare ids are revisions with neither model nor folder.
struct Side
{
    Side(const std::vector<testsupport::DUBuilder>& dus_ = {}, const std::vector<ProductPlan>& products_ = {},
         const std::vector<std::wstring>& unserved_ = {}, const std::vector<std::wstring>& bare_ = {})
        : dus(dus_), products(products_), unserved(unserved_), bare(bare_)
    {
    }

    std::vector<testsupport::DUBuilder> dus;
    std::vector<ProductPlan> products;
    std::vector<std::wstring> unserved;
    std::vector<std::wstring> bare;
};

/// Both sides of a transaction, made into processed states on demand.
class Transaction
{
  public:
    Transaction() = default;
    Transaction(const Side& current, const Side& target);

    boost::shared_ptr<IProcessedInstallState> Current() const;
    boost::shared_ptr<IProcessedInstallState> Target() const;

    /// CalculateRootSequences over a delta of these lists (short ids).
    DUSequencer::CalculatedRootSequences Calculate(
        const std::vector<std::wstring>& install, const std::vector<std::wstring>& uninstall,
        ObjectModel::ObjectModel defaultObjectModel = ObjectModel::_64);

    /// The working record CalculateRootSequences makes for a side.
    DUSequencer::SequencingState Sequencing(const boost::shared_ptr<IProcessedInstallState>& state,
                                            const std::vector<std::wstring>& targets) const;

    const boost::shared_ptr<testsupport::FakeModelManager>& Models() const
    {
        return m_models;
    }
    /// The folder of a product DU (short id).
    std::wstring ProductFolder(const std::wstring& shortId) const;

    Side current;
    Side target;

  private:
    boost::shared_ptr<IProcessedInstallState> Build(const Side& side) const;

    testsupport::TempFolder m_temp;
    boost::shared_ptr<testsupport::FakeModelManager> m_models =
        boost::make_shared<testsupport::FakeModelManager>();
};

/// An install delta of these lists (short ids); every other list empty.
boost::shared_ptr<IInstallDelta> MakeDelta(const std::vector<std::wstring>& install,
                                           const std::vector<std::wstring>& uninstall);
} // namespace dusequencerfixtures
