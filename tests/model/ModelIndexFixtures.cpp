/*
 * Builds small object models in memory so that tests can run without seed files. The prerequisite
 * makers feed MakeDU and MakeFeature, DUs go into an index through MakeIndex, and instances hang
 * on features, which are nested by passing finished children to their parent. Trees are therefore
 * built from the leaves upward. Where the model tells an absent value from an empty one, the
 * helpers choose between a null pointer and an empty object on purpose.
 */
#include "model/ModelIndexFixtures.h"

#include "InstallModelImpl/Condition.h"
#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/Prerequisite.h"
#include "InstallModelImpl/RequiredDUData.h"
#include "InstallModelImpl/RootSequence.h"

namespace modeltest
{
using namespace InstallModel;

namespace
{
// Turns empty text into a null pointer, the model's form of an absent attribute. A present but
// empty attribute cannot be expressed through this helper.
WStringPtr Optional(const std::wstring& text)
{
    return text.empty() ? WStringPtr() : WStringPtr(new std::wstring(text));
}
} // namespace

boost::shared_ptr<DeploymentUnit> MakeDU(const std::wstring& id,
                                         const std::vector<std::wstring>& requiredRefs,
                                         const ElementList<IPrerequisite>& prerequisites)
{
    boost::shared_ptr<DeploymentUnit> du(new DeploymentUnit);
    const RevisionedID revisioned(id);
    du->setId(revisioned);
    // The revision is taken from the parsed id, so the two cannot disagree: for "a-1.0-core-nu,1"
    // it is the part after the comma.
    du->setRevision(revisioned.Revision());
    // The list is set even when no references are given. A bare DeploymentUnit answers null here,
    // so a DU from this helper takes the path of one that was read and requires nothing.
    boost::shared_ptr<IDeploymentUnit::RequiredDUList> required(new IDeploymentUnit::RequiredDUList);
    for (const std::wstring& ref : requiredRefs)
        required->push_back(boost::shared_ptr<IRequiredDUData>(new RequiredDUData(RefID(ref), false)));
    du->setRequiredDUs(required);
    const boost::shared_ptr<RevisionedID> source(new RevisionedID(revisioned));
    // Property declarations and actions are present but empty. The install and uninstall sequences
    // carry no steps and share one copy of the DU's id as their source.
    du->setAFData(boost::shared_ptr<IAFData>(new IAFData(
        ElementListPtr<IPrerequisite>(new ElementList<IPrerequisite>(prerequisites)),
        ElementListPtr<IPropertyDeclaration>(new ElementList<IPropertyDeclaration>),
        ElementListPtr<IActionDeclaration>(new ElementList<IActionDeclaration>),
        boost::shared_ptr<IRootSequence>(new RootSequence(RootSequenceType::Install, source)),
        boost::shared_ptr<IRootSequence>(new RootSequence(RootSequenceType::Uninstall, source)))));
    return du;
}

boost::shared_ptr<DUMapIndex> MakeIndex(const std::vector<boost::shared_ptr<DeploymentUnit>>& dus)
{
    boost::shared_ptr<DUMapIndex> index(new DUMapIndex);
    for (const auto& du : dus)
        index->AddDU(du);
    return index;
}

boost::shared_ptr<Instance> MakeInstance(
    const std::wstring& id, const std::vector<std::pair<std::wstring, std::vector<std::wstring>>>& refs,
    int installType)
{
    boost::shared_ptr<Instance> instance(new Instance);
    instance->setId(id);
    instance->setInstallType(installType);
    // Each pair adds its reference once, so a reference listed in two pairs appears twice in the
    // list while its object models gather in one set. A pair without models adds the reference
    // alone, and an empty model text takes the fallback "nu".
    for (const auto& ref : refs)
    {
        instance->addDURefs({RefID(ref.first)});
        for (const std::wstring& model : ref.second)
            instance->addDUObjectModel(RefID(ref.first), model, L"nu");
    }
    return instance;
}

boost::shared_ptr<Feature> MakeFeature(const std::wstring& id, const boost::shared_ptr<IInstance>& instance,
                                       const std::vector<boost::shared_ptr<Feature>>& children,
                                       const ElementList<IPrerequisite>& prerequisites)
{
    boost::shared_ptr<Feature> feature(new Feature);
    feature->setId(id);
    feature->setInstance(instance);
    feature->setPrerequisites(
        boost::shared_ptr<IFeature::PrerequisiteList>(new IFeature::PrerequisiteList(prerequisites)));
    for (const auto& child : children)
        feature->addChildFeature(child);
    return feature;
}

// For the id "disk" the condition is on the property "diskOK" and the description is
// "#disk.description#". The other condition fields stay null.
boost::shared_ptr<IPrerequisite> DeclaredPrerequisite(const std::wstring& id, const std::wstring& type,
                                                      const std::wstring& reason)
{
    const boost::shared_ptr<ICondition> condition(
        new Condition(Optional(id + L"OK"), WStringPtr(), WStringPtr(), WStringPtr(), WStringPtr(),
                      WStringPtr(), WStringPtr(), boost::shared_ptr<IConditionOperator>()));
    return boost::shared_ptr<IPrerequisite>(new Prerequisite(
        Optional(id), WStringPtr(), Optional(type), Optional(reason), Optional(L"#" + id + L".description#"),
        ElementListPtr<IDUSeedElement>(new ElementList<IDUSeedElement>), condition));
}

// Holds only the ref and an optional reason. Unlike a declared prerequisite, its element list is a
// null pointer and not an empty list, and it has no condition.
boost::shared_ptr<IPrerequisite> PrerequisiteRef(const std::wstring& ref, const std::wstring& reason)
{
    return boost::shared_ptr<IPrerequisite>(
        new Prerequisite(WStringPtr(), Optional(ref), WStringPtr(), Optional(reason), WStringPtr(),
                         ElementListPtr<IDUSeedElement>(), boost::shared_ptr<ICondition>()));
}
} // namespace modeltest
