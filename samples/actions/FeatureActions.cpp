// The product-level action of "VelmoraTestActions": SelectFeatures puts the user's
// choice of features (properties a dialog or the command line set) into the run's feature
// selection, which decides what the installation adds, keeps and removes.
//
// A choice changes only the feature it names, and only as far as it differs from what is
// installed: the selection adjusts each state to what is there (adding an installed
// feature keeps it, removing an absent one leaves it out), so a choice that repeats what
// the run would do anyway changes nothing. Going back over the action needs no undo of
// its own: the engine puts the selection back as it stood before the action ran.
#include "ActionSupport.h"
#include "model/IFeatureInfo.h"
#include "velmora/sequencing/IProductContext.h"

#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace testactions;

/// The node of the tree with that id (compared exactly); null when there is none.
boost::shared_ptr<IFeatureInfo> FindFeature(const boost::shared_ptr<IFeatureInfo>& node,
                                            const std::wstring& id)
{
    const boost::shared_ptr<std::wstring> nodeId = node->GetId();
    if (nodeId && *nodeId == id)
        return node;
    const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = node->GetChildren();
    if (children)
        for (const boost::shared_ptr<IFeatureInfo>& child : *children)
            if (const boost::shared_ptr<IFeatureInfo> found = FindFeature(child, id))
                return found;
    return boost::shared_ptr<IFeatureInfo>();
}

std::wstring Trimmed(const std::wstring& text)
{
    const std::wstring::size_type first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

/// One feature and what the user chose for it.
struct Choice
{
    boost::shared_ptr<IFeatureInfo> feature;
    std::wstring id;
    std::wstring value; ///< "true", "false" or "" (no choice)
};
} // namespace

/// Applies "features": "<feature id>=<choice>" pairs separated by ";", each choice usually
/// a property reference ("docs=[InstallDocs]"). "true" sets the feature to be installed,
/// "false" to be removed, an empty choice leaves it as it is. Every pair is read before
/// anything changes: a pair without "=", a feature the product does not have or a choice
/// that is neither answers Failure with a line naming it, and the selection stays as it
/// was. Runs only in a product sequence, whose context holds the selection.
VELMORA_ACTION_ENTRY_POINT(SelectFeatures)
{
    return Guarded(context, data, [&] {
        IProductContext* product = dynamic_cast<IProductContext*>(context);
        const boost::shared_ptr<IFeatureInfo> root =
            product != nullptr ? product->GetFeatureTree() : boost::shared_ptr<IFeatureInfo>();
        if (!root)
            return Refuse(context,
                          L"SelectFeatures runs only in a product sequence, with a feature selection",
                          Failure);
        const std::wstring list = Argument(context, L"features");
        std::vector<Choice> choices;
        std::wstring::size_type start = 0;
        while (start <= list.size())
        {
            std::wstring::size_type end = list.find(L';', start);
            if (end == std::wstring::npos)
                end = list.size();
            const std::wstring pair = Trimmed(list.substr(start, end - start));
            start = end + 1;
            if (pair.empty())
                continue;
            const std::wstring::size_type equals = pair.find(L'=');
            if (equals == std::wstring::npos)
                return Refuse(context,
                              L"SelectFeatures: the parameter \"features\" holds '" + pair +
                                  L"', which is no <feature id>=<choice>",
                              Failure);
            Choice choice;
            choice.id = Trimmed(pair.substr(0, equals));
            choice.value = Trimmed(pair.substr(equals + 1));
            choice.feature = FindFeature(root, choice.id);
            if (!choice.feature)
                return Refuse(context, L"SelectFeatures: the product has no feature '" + choice.id + L"'",
                              Failure);
            if (!choice.value.empty() && choice.value != L"true" && choice.value != L"false")
                return Refuse(context,
                              L"SelectFeatures: the choice for the feature '" + choice.id + L"' is '" +
                                  choice.value + L"', neither true nor false",
                              Failure);
            choices.push_back(std::move(choice));
        }
        for (const Choice& choice : choices)
        {
            if (choice.value.empty())
                continue;
            choice.feature->SetInstallingState(choice.value == L"true" ? InstallingState::Install
                                                                       : InstallingState::Uninstall);
            context->Log(InfoLevel, L"SelectFeatures: the feature '" + choice.id + L"' is " +
                                        (choice.value == L"true" ? L"wanted" : L"not wanted"));
        }
        return static_cast<int>(Success);
    });
}
