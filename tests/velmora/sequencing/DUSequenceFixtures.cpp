/*
 * Builds root sequences from plain Node values and wires up what a DU sequence run needs. A Node
 * is only a description: its static methods fill in the fields for one kind, and model objects
 * appear when Make is called, which recurses through AppendAll for the lists of a sequence.
 * SequenceRun sets up its context in the constructor; Run then sizes the progress monitor and
 * hands everything to ResumeSequence. The collaborators live as long as the SequenceRun, so two
 * runs on one object share tracker, monitor and executor.
 */
#include "DUSequenceFixtures.h"

#include "InstallModelImpl/MutableResultSequence.h"
#include "InstallModelImpl/ResultAction.h"
#include "setuplib/DUID.h"
#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/DUSequenceWalk.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

namespace dusequencefixtures
{
const wchar_t* const AppDU = L"app-1.0-core-nu,1";

namespace
{
void AppendAll(const std::vector<Node>& nodes, InstallModel::ElementList<InstallModel::IDUSeedElement>& list)
{
    // Node order becomes child order, and with it the index in each element's coordinates.
    for (const Node& node : nodes)
        list.push_back(node.Make());
}
} // namespace

Node Node::Action(const std::wstring& id)
{
    return Action(testsupport::Seed::Action(id),
                  testsupport::ActionDecl(id).EntryPoints(L"Execute", L"Rollback"));
}

Node Node::Action(const testsupport::Seed& reference, const testsupport::ActionDecl& declaration)
{
    Node node(Kind::Action);
    // The vectors hold one entry for an action and none for other kinds, so those need no dummy
    // Seed or ActionDecl. Make calls front() and relies on these two pushes.
    node.m_reference.push_back(reference);
    node.m_declaration.push_back(declaration);
    return node;
}

Node Node::Property(const std::wstring& id, const std::wstring& value)
{
    Node node(Kind::Property);
    node.m_id = id;
    node.m_value = value;
    return node;
}

// The arguments come as own, before, after, but Make fills the sequence as before, own, after.
Node Node::Sequence(const std::wstring& id, const std::vector<Node>& own, const std::vector<Node>& before,
                    const std::vector<Node>& after)
{
    Node node(Kind::Sequence);
    node.m_id = id;
    node.m_own = own;
    node.m_before = before;
    node.m_after = after;
    return node;
}

Node Node::Prebuilt(const boost::shared_ptr<InstallModel::IDUSeedElement>& element)
{
    Node node(Kind::Prebuilt);
    // Shares the element: repeated Make calls return the same object, and a DU set with From does
    // not affect it.
    node.m_prebuilt = element;
    return node;
}

Node Node::From(const std::wstring& du) const
{
    // Changes a copy of this node only; the children of a sequence keep their own DU.
    Node node(*this);
    node.m_du = du;
    return node;
}

boost::shared_ptr<InstallModel::IDUSeedElement> Node::Make() const
{
    const boost::shared_ptr<RevisionedID> du = boost::make_shared<RevisionedID>(m_du);
    switch (m_kind)
    {
    case Kind::Action:
        // The cast gives null unless the seed makes an action reference, so Action has to be given
        // a seed of that kind.
        return boost::make_shared<InstallModel::ResultAction>(
            m_declaration.front().Make(du),
            boost::dynamic_pointer_cast<InstallModel::IActionRef>(m_reference.front().Make(du)));
    case Kind::Property:
        return testsupport::Seed::Property(m_id, m_value).Make(du);
    case Kind::Sequence: {
        const auto sequence = boost::make_shared<InstallModel::MutableResultSequence>(
            du, boost::make_shared<std::wstring>(m_id));
        AppendAll(m_before, *sequence->GetBeforeElements());
        AppendAll(m_own, *sequence->GetOwnElements());
        AppendAll(m_after, *sequence->GetAfterElements());
        return sequence;
    }
    case Kind::Prebuilt:
        return m_prebuilt;
    }
    return m_prebuilt;
}

std::vector<std::string> DumpedActionOrder(const boost::shared_ptr<InstallModel::IRootSequence>& root)
{
    // Must exist before DumpSequence runs, because the order is read back from the log.
    testsupport::LogCapture log;
    DumpSequence(root);
    std::vector<std::string> ids;
    const std::wstring marker = L"ResultAction.  Id: ";
    for (const std::wstring& line : log.Lines(InstallLog::InfoLevel))
    {
        const std::wstring::size_type at = line.find(marker);
        // The id reaches from the marker to the next blank. If no blank follows, find returns npos
        // and substr takes the rest of the line.
        if (at != std::wstring::npos)
            ids.push_back(ToUtf8String(
                line.substr(at + marker.size(), line.find(L' ', at + marker.size()) - at - marker.size())));
    }
    return ids;
}

boost::shared_ptr<InstallModel::RootSequence> MakeRootSequence(const std::vector<Node>& children)
{
    const auto root = boost::make_shared<InstallModel::RootSequence>(InstallModel::RootSequenceType::Install,
                                                                     boost::make_shared<RevisionedID>());
    AppendAll(children, *root->GetChildElements());
    return root;
}

boost::shared_ptr<SeedElementCoordinates> At(const std::vector<unsigned>& indices)
{
    return boost::make_shared<SeedElementCoordinates>(indices,
                                                      SeedElementCoordinates::ElementChain(indices.size()));
}

SequenceRun::SequenceRun()
    : special(boost::make_shared<SpecialPropertyBank>()),
      resolver(boost::make_shared<propertyfixtures::FakePropertyResolver>()),
      attributes(boost::make_shared<propertyfixtures::FakeAttributeProvider>()),
      installData(boost::make_shared<InstallData>(L"/opt/velmora/engine", L"/media",
                                                  boost::shared_ptr<IMessageDialogProvider>())),
      duIndex(testsupport::MakeDUIndex({testsupport::DUBuilder(AppDU).Build()})),
      tracker(boost::make_shared<testsupport::InMemorySequenceTracker>()),
      monitor(boost::make_shared<testsupport::FakeProgressMonitor>()),
      engine(L"true", L"/opt/velmora/engine", L"/tmp/logs/", L"false"),
      invocationFolder(L"/tmp/invocation/install/")
{
    installData->SetSpecialPropBank(special);
    installData->SetPropertyResolver(resolver);
    installData->SetPropertyAttributeProvider(attributes);
    duIndex->setDURootFolder(RevisionedID(AppDU), L"/media/dunit/app-1.0-core-nu/");
}

boost::shared_ptr<IPropertyBank> SequenceRun::Run(
    const boost::shared_ptr<DUSequenceExecutor::ResumeData>& resumeData, bool forward)
{
    // Starts from the work already done, so that a second run on the same monitor gets its own
    // units. With 2 done and 2 actions in the tree the total becomes 4.
    monitor->totalWork = monitor->done + DUSequenceWalk::CountResultActions(resumeData->rootSequence);
    return ResumeSequence(resumeData, forward, invocationFolder, installData, resolver, duIndex, engine,
                          tracker, monitor);
}
} // namespace dusequencefixtures
