/*
 * Turns chained descriptions of DUs into the engine's model objects. The builders hold plain
 * values until DUBuilder::Build makes one source id object and passes it down through
 * ActionDecl::Make and Seed::Make, the latter recursing into child seeds. On the way, texts become
 * string pointers, and two small helpers decide whether an empty text is kept or becomes null.
 * MakeDUIndex then gathers finished units into an index.
 */
#include "support/model/ModelBuilder.h"

#include "InstallModelImpl/ActionDeclaration.h"
#include "InstallModelImpl/ActionRef.h"
#include "InstallModelImpl/ArgData.h"
#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/OutputData.h"
#include "InstallModelImpl/ParamData.h"
#include "InstallModelImpl/PropertyDeclaration.h"
#include "InstallModelImpl/PropertyElement.h"
#include "InstallModelImpl/RequiredDUData.h"
#include "InstallModelImpl/RootSequence.h"
#include "InstallModelImpl/SequenceDeclaration.h"
#include "InstallModelImpl/SequenceRef.h"
#include "setuplib/DUID.h"

#include <boost/make_shared.hpp>

namespace testsupport
{
using namespace InstallModel;

namespace
{
// Never null: an empty text gives a pointer to an empty string, which keeps "present but empty"
// distinct from "absent".
WStringPtr Present(const std::wstring& text)
{
    return boost::make_shared<std::wstring>(text);
}

/// Null for the empty text: the attribute is absent.
WStringPtr Optional(const std::wstring& text)
{
    return text.empty() ? WStringPtr() : Present(text);
}

// Calls Seed::Make for each seed, which calls back here for the children of a sequence, so nested
// seeds are built depth first and in order. The result is an empty list, not null, when there are
// no seeds; that also ends the recursion.
ElementListPtr<IDUSeedElement> MakeAll(const std::vector<Seed>& seeds,
                                       const boost::shared_ptr<RevisionedID>& sourceDU)
{
    const ElementListPtr<IDUSeedElement> elements = boost::make_shared<ElementList<IDUSeedElement>>();
    for (const Seed& seed : seeds)
        elements->push_back(seed.Make(sourceDU));
    return elements;
}

/// The outputs as a list, or null when there are none (as the readers leave it).
ElementListPtr<IOutputData> MakeOutputs(const std::vector<std::pair<std::wstring, std::wstring>>& outputs,
                                        bool present)
{
    // The caller decides about null, so an empty vector with present set would still give an empty
    // list.
    if (!present)
        return ElementListPtr<IOutputData>();
    const ElementListPtr<IOutputData> list = boost::make_shared<ElementList<IOutputData>>();
    for (const auto& output : outputs)
        list->push_back(boost::make_shared<OutputData>(Present(output.first), Optional(output.second)));
    return list;
}
} // namespace

Seed::Seed(Kind kind, const std::wstring& id) : m_kind(kind), m_id(id)
{
}

Seed Seed::Action(const std::wstring& id)
{
    return Seed(Kind::Action, id);
}

Seed Seed::Property(const std::wstring& id, const std::wstring& value)
{
    Seed seed(Kind::Property, id);
    seed.m_value = value;
    return seed;
}

Seed Seed::Sequence(const std::wstring& id, const std::vector<Seed>& children)
{
    Seed seed(Kind::Sequence, id);
    seed.m_children = children;
    return seed;
}

Seed Seed::SequenceRef(const std::wstring& refId, const std::vector<Seed>& children)
{
    Seed seed(Kind::SequenceRef, refId);
    seed.m_children = children;
    return seed;
}

Seed Seed::Prebuilt(const boost::shared_ptr<IDUSeedElement>& element)
{
    // The id stays empty because Make returns a prebuilt element without reading it.
    Seed seed(Kind::Prebuilt, std::wstring());
    seed.m_prebuilt = element;
    return seed;
}

Seed Seed::Before(const std::wstring& sequence) const
{
    // Works on a copy, so one seed can serve as the base for several variants: s.Before(L"a")
    // leaves s itself unscheduled, and a call whose result is dropped has no effect.
    Seed seed(*this);
    seed.m_before = sequence;
    return seed;
}

Seed Seed::After(const std::wstring& sequence) const
{
    Seed seed(*this);
    seed.m_after = sequence;
    return seed;
}

Seed Seed::Arg(const std::wstring& name, const std::wstring& value) const
{
    Seed seed(*this);
    // Appends, so repeated calls add up in call order, and the same name given twice yields two
    // arguments.
    seed.m_args.emplace_back(name, value);
    return seed;
}

Seed Seed::Output(const std::wstring& id, const std::wstring& property) const
{
    Seed seed(*this);
    seed.m_outputs.emplace_back(id, property);
    return seed;
}

Seed Seed::ActionText(const std::wstring& text) const
{
    Seed seed(*this);
    seed.m_actionText = text;
    // The flag records that the setter was called, so ActionText(L"") gives an empty text while no
    // call gives null. ActionDecl has no such flag and treats both as absent.
    seed.m_hasActionText = true;
    return seed;
}

// Reads only the fields that matter to the kind; a setting that does not belong to it, such as an
// argument on a property, is silently ignored.
boost::shared_ptr<IDUSeedElement> Seed::Make(const boost::shared_ptr<RevisionedID>& sourceDU) const
{
    switch (m_kind)
    {
    case Kind::Action: {
        // The argument list exists even when empty, unlike the outputs, which become null when
        // there are none. Argument values go through Present, so an empty value stays an empty
        // string.
        const ElementListPtr<IArgData> args = boost::make_shared<ElementList<IArgData>>();
        for (const auto& arg : m_args)
            args->push_back(boost::make_shared<ArgData>(Present(arg.first), Present(arg.second)));
        return boost::make_shared<ActionRef>(sourceDU, Present(m_id),
                                             m_hasActionText ? Present(m_actionText) : WStringPtr(), args,
                                             MakeOutputs(m_outputs, !m_outputs.empty()));
    }
    case Kind::Property:
        return boost::make_shared<PropertyElement>(sourceDU, Present(m_id), Present(m_value));
    case Kind::Sequence:
        return boost::make_shared<SequenceDeclaration>(sourceDU, Present(m_id), Optional(m_before),
                                                       Optional(m_after), MakeAll(m_children, sourceDU));
    case Kind::SequenceRef:
        // The qualified name is needed because inside Seed a plain SequenceRef finds the static
        // factory function instead of the model class. Before and After have no effect here, since
        // only a declaration takes them.
        return boost::make_shared<InstallModel::SequenceRef>(sourceDU, Present(m_id),
                                                             MakeAll(m_children, sourceDU));
    case Kind::Prebuilt:
        // Ignores sourceDU and returns the same object each time, so two builds from this seed
        // share the element.
        return m_prebuilt;
    }
    // Reached only if m_kind holds none of the listed values; it gives every path out of the
    // function a return value.
    return m_prebuilt;
}

ActionDecl::ActionDecl(const std::wstring& id) : m_id(id)
{
}

ActionDecl& ActionDecl::DefaultSequences(const std::wstring& install, const std::wstring& uninstall)
{
    // Sets both sequences at once, so a later call overwrites the pair, including with empty
    // texts.
    m_install = install;
    m_uninstall = uninstall;
    return *this;
}

ActionDecl& ActionDecl::Source(const std::wstring& name, const std::wstring& type)
{
    m_sourceName = name;
    m_sourceType = type;
    return *this;
}

ActionDecl& ActionDecl::SourceFolder(const std::wstring& folder)
{
    m_sourceFolder = folder;
    return *this;
}

ActionDecl& ActionDecl::EntryPoints(const std::wstring& execute, const std::wstring& rollback,
                                    const std::wstring& cleanup)
{
    m_execute = execute;
    m_rollback = rollback;
    m_cleanup = cleanup;
    return *this;
}

ActionDecl& ActionDecl::ActionText(const std::wstring& text)
{
    m_actionText = text;
    return *this;
}

ActionDecl& ActionDecl::Param(const std::wstring& name, const std::wstring& defaultValue)
{
    m_params.emplace_back(name, defaultValue);
    return *this;
}

ActionDecl& ActionDecl::Output(const std::wstring& id, const std::wstring& defaultProperty)
{
    m_outputs.emplace_back(id, defaultProperty);
    m_hasOutputs = true;
    return *this;
}

// The parameter list is made even when empty, while outputs stay null until Output has been
// called. For example, Param(L"dir") alone yields one parameter with a null default and a null
// output list.
boost::shared_ptr<IActionDeclaration> ActionDecl::Make(const boost::shared_ptr<RevisionedID>& sourceDU) const
{
    const ElementListPtr<IParamData> params = boost::make_shared<ElementList<IParamData>>();
    for (const auto& param : m_params)
        params->push_back(boost::make_shared<ParamData>(Present(param.first), Optional(param.second)));
    // The arguments are positional and many share one pointer type, so a swapped pair would still
    // compile; keep the order in step with the ActionDeclaration constructor.
    return boost::make_shared<ActionDeclaration>(
        sourceDU, Present(m_id), Optional(m_actionText), Present(m_sourceName), Present(m_sourceType),
        Optional(m_sourceFolder), Optional(m_execute), Optional(m_rollback), Optional(m_cleanup),
        Optional(m_install), Optional(m_uninstall), params, MakeOutputs(m_outputs, m_hasOutputs));
}

DUBuilder::DUBuilder(const std::wstring& revisionedId) : m_id(revisionedId)
{
}

DUBuilder& DUBuilder::Requires(const std::wstring& refId, bool trigger)
{
    m_required.emplace_back(refId, trigger);
    return *this;
}

DUBuilder& DUBuilder::Declares(const ActionDecl& action)
{
    // Stores a copy, so later changes to the caller's ActionDecl do not reach this DU.
    m_actions.push_back(action);
    return *this;
}

DUBuilder& DUBuilder::DeclaresAction(const std::wstring& id, const std::wstring& defaultInstall,
                                     const std::wstring& defaultUninstall)
{
    return Declares(ActionDecl(id).DefaultSequences(defaultInstall, defaultUninstall));
}

DUBuilder& DUBuilder::DeclaresProperty(const std::wstring& id)
{
    m_properties.push_back(id);
    return *this;
}

DUBuilder& DUBuilder::Install(const std::vector<Seed>& elements)
{
    m_install.insert(m_install.end(), elements.begin(), elements.end());
    return *this;
}

DUBuilder& DUBuilder::Uninstall(const std::vector<Seed>& elements)
{
    m_uninstall.insert(m_uninstall.end(), elements.begin(), elements.end());
    return *this;
}

DUBuilder& DUBuilder::Activation(ActivationType activation)
{
    m_activation = activation;
    return *this;
}

DUBuilder& DUBuilder::SchemaVersion(const std::wstring& schemaVersion)
{
    m_schemaVersion = schemaVersion;
    return *this;
}

// Const and reads the stored settings without using them up, so the builder can be extended after
// a build and built again.
boost::shared_ptr<DeploymentUnit> DUBuilder::Build() const
{
    const RevisionedID id(m_id);
    const boost::shared_ptr<DeploymentUnit> du = boost::make_shared<DeploymentUnit>();
    // The id and the revision come from the same parsed value, so they cannot disagree.
    du->setId(id);
    du->setRevision(id.Revision());
    du->setSchemaVersion(m_schemaVersion);
    du->setActivationType(m_activation);

    const boost::shared_ptr<IDeploymentUnit::RequiredDUList> required =
        boost::make_shared<IDeploymentUnit::RequiredDUList>();
    for (const auto& requirement : m_required)
        required->push_back(boost::make_shared<RequiredDUData>(RefID(requirement.first), requirement.second));
    du->setRequiredDUs(required);

    // One id object is shared by the declarations, both root sequences and the elements made from
    // seeds in this build. Prebuilt elements are the exception, as they keep whatever source they
    // came with.
    const boost::shared_ptr<RevisionedID> source = boost::make_shared<RevisionedID>(id);
    const ElementListPtr<IActionDeclaration> actions = boost::make_shared<ElementList<IActionDeclaration>>();
    for (const ActionDecl& action : m_actions)
        actions->push_back(action.Make(source));
    const ElementListPtr<IPropertyDeclaration> properties =
        boost::make_shared<ElementList<IPropertyDeclaration>>();
    for (const std::wstring& property : m_properties)
    {
        // The null pointer fills the attributes after the id, so the declaration carries nothing
        // but its id.
        const WStringPtr absent;
        properties->push_back(boost::make_shared<PropertyDeclaration>(
            boost::make_shared<std::wstring>(property), absent, absent, absent, absent, absent));
    }
    // Both root sequences are created in any case, because MakeAll gives an empty list for a DU
    // without seeds.
    du->setAFData(boost::make_shared<IAFData>(
        boost::make_shared<ElementList<IPrerequisite>>(), properties, actions,
        boost::make_shared<RootSequence>(RootSequenceType::Install, source, MakeAll(m_install, source)),
        boost::make_shared<RootSequence>(RootSequenceType::Uninstall, source, MakeAll(m_uninstall, source))));
    // Empty containers are set explicitly so that the unit does not depend on what a new
    // DeploymentUnit starts with.
    du->setDiskCostByFolder(boost::make_shared<IDeploymentUnit::DiskCostByFolderMap>());
    du->setExtraDiskCostInfo(boost::make_shared<IDeploymentUnit::DiskCostInfoList>());
    return du;
}

boost::shared_ptr<DUMapIndex> MakeDUIndex(const std::vector<boost::shared_ptr<DeploymentUnit>>& dus)
{
    const boost::shared_ptr<DUMapIndex> index = boost::make_shared<DUMapIndex>();
    // The DUs are added in the order given.
    for (const boost::shared_ptr<DeploymentUnit>& du : dus)
        index->AddDU(du);
    return index;
}
} // namespace testsupport
