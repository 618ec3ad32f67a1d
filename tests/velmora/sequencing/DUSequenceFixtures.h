// Root sequences built in memory and the collaborators of a DU sequence run, for the
// tests of the DU sequence executor.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/RootSequence.h"
#include "PocoWrapper/Path.h"
#include "model/DUMapIndex.h"
#include "properties/InstallData.h"
#include "properties/SpecialProperties.h"
#include "support/model/ModelBuilder.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/InMemorySequenceTracker.h"
#include "support/sequencing/ScriptedActionExecutor.h"
#include "support/setuplib/FakeProgressMonitor.h"
#include "velmora/sequencing/DUSequenceExecutor.h"
#include "velmora/sequencing/SeedElementCoordinates.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace dusequencefixtures
{
/// The DU every element of a tree comes from unless told otherwise.
extern const wchar_t* const AppDU;

/// One element of a root sequence: a result action, a property element, a result
/// sequence, or any element made elsewhere. A value.
class Node
{
  public:
    /// A result action whose reference and declaration have this id; the declaration
    /// runs "Execute" and rolls back through "Rollback".
    static Node Action(const std::wstring& id);
    /// A result action of this reference and declaration.
    static Node Action(const testsupport::Seed& reference, const testsupport::ActionDecl& declaration);
    static Node Property(const std::wstring& id, const std::wstring& value);
    /// A result sequence with its own, before and after lists.
    static Node Sequence(const std::wstring& id, const std::vector<Node>& own,
                         const std::vector<Node>& before = {}, const std::vector<Node>& after = {});
    static Node Prebuilt(const boost::shared_ptr<InstallModel::IDUSeedElement>& element);

    /// The same element from another DU (RevisionedID text).
    Node From(const std::wstring& du) const;

    boost::shared_ptr<InstallModel::IDUSeedElement> Make() const;

  private:
    enum class Kind
    {
        Action,
        Property,
        Sequence,
        Prebuilt
    };
    explicit Node(Kind kind) : m_kind(kind)
    {
    }

    Kind m_kind;
    std::wstring m_du = AppDU;
    std::wstring m_id;
    std::wstring m_value;
    std::vector<testsupport::Seed> m_reference;
    std::vector<testsupport::ActionDecl> m_declaration;
    std::vector<Node> m_own;
    std::vector<Node> m_before;
    std::vector<Node> m_after;
    boost::shared_ptr<InstallModel::IDUSeedElement> m_prebuilt;
};

/// The ids of the result actions in the order DumpSequence lists them.
std::vector<std::string> DumpedActionOrder(const boost::shared_ptr<InstallModel::IRootSequence>& root);

/// An install root sequence holding the nodes.
boost::shared_ptr<InstallModel::RootSequence> MakeRootSequence(const std::vector<Node>& children);

/// Coordinates that only carry indices.
boost::shared_ptr<SeedElementCoordinates> At(const std::vector<unsigned>& indices);

/// Everything a DU sequence run is handed, with a scripted "sharedlib" executor in
/// place for the object's life: a run context whose special bank and property bank
/// the test may fill, a resolver that keeps plain names as they are, an attribute
/// provider, an index knowing AppDU, an in-memory tracker and a recording monitor.
struct SequenceRun
{
    SequenceRun();

    /// ResumeSequence with everything above. Gives the monitor one unit of work per
    /// action of the root sequence first.
    boost::shared_ptr<IPropertyBank> Run(const boost::shared_ptr<DUSequenceExecutor::ResumeData>& resumeData,
                                         bool forward);

    boost::shared_ptr<testsupport::ScriptedActionExecutor> executor =
        boost::make_shared<testsupport::ScriptedActionExecutor>();
    testsupport::ScopedSharedLibExecutor useExecutor{executor};
    boost::shared_ptr<SpecialPropertyBank> special;
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> resolver;
    boost::shared_ptr<propertyfixtures::FakeAttributeProvider> attributes;
    boost::shared_ptr<InstallData> installData;
    boost::shared_ptr<InstallModel::DUMapIndex> duIndex;
    boost::shared_ptr<testsupport::InMemorySequenceTracker> tracker;
    boost::shared_ptr<testsupport::FakeProgressMonitor> monitor;
    EngineSpecialProperties engine;
    PocoWrapper::Path invocationFolder;
};
} // namespace dusequencefixtures
