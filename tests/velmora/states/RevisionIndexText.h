// Readable one-line texts of the structures of a processed install state's computation,
// so that tests compare a whole index, working set or decision list at once.
#pragma once

#include "setuplib/ObjectModel.h"
#include "support/model/DUGraph.h"
#include "velmora/states/ProcessedInstallStateTypes.h"

#include <set>
#include <string>
#include <vector>

namespace testsupport
{
inline std::wstring ContextText(const RefContext& context)
{
    return DUGraph::Short(context.refId.Text()) + L"(" + ObjectModel::ToSuffix(context.objectModel) + L")";
}

template <class Ids> std::wstring JoinShort(const Ids& ids)
{
    std::wstring text;
    for (const auto& id : ids)
        text += L" " + DUGraph::Short(std::wstring(id));
    return text;
}

inline std::vector<std::wstring> ShortTexts(const std::set<RevisionedID>& ids)
{
    std::vector<std::wstring> texts;
    for (const RevisionedID& id : ids)
        texts.push_back(DUGraph::Short(id.Text()));
    return texts;
}

/// "a(nu) a,1 <- p,1 -> b,1 k,1": each unpruned revision with its parents and children.
inline std::vector<std::wstring> IndexLines(const DURevisionIndex& index)
{
    std::vector<std::wstring> lines;
    for (const auto& context : index.unprunedRevisions)
    {
        for (const auto& revision : context.second)
        {
            std::wstring line =
                ContextText(context.first) + L" " + DUGraph::Short(revision.first.Text()) + L" <-";
            for (const RevisionedID& parent : revision.second.incomingEdges)
                line += L" " + DUGraph::Short(parent.Text());
            line += L" ->";
            for (const RevisionedID& child : revision.second.outgoingEdges)
                line += L" " + DUGraph::Short(child.Text());
            lines.push_back(line);
        }
    }
    return lines;
}

/// "a(nu) a,2: app fix": each revision the working set asks for, with its install entries.
inline std::vector<std::wstring> WorkingSetLines(const WorkingSet& workingSet)
{
    std::vector<std::wstring> lines;
    for (const auto& context : workingSet)
    {
        for (const auto& revision : context.second)
            lines.push_back(ContextText(context.first) + L" " + DUGraph::Short(revision.first.Text()) + L":" +
                            JoinShort(revision.second));
    }
    return lines;
}

/// "a(nu) = a,2 /graph/a-1.0-core-nu/2/: app fix": each decision with its folder and entries.
inline std::vector<std::wstring> FinalizedLines(const FinalizedRefs& finalizedRefs)
{
    std::vector<std::wstring> lines;
    for (const auto& decision : finalizedRefs)
        lines.push_back(ContextText(decision.first) + L" = " +
                        DUGraph::Short(decision.second.finalizationInfo.first.Text()) + L" " +
                        decision.second.finalizationInfo.second + L":" +
                        JoinShort(decision.second.referringInstallEntryIds));
    return lines;
}
} // namespace testsupport
