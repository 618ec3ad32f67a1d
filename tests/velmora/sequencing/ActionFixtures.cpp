/*
 * Builds action declarations, action references and action contexts for tests from plain strings
 * and pairs. Each list is filled in input order, and entries are neither merged nor checked, so
 * duplicates and empty strings reach the model objects. Declarations and references share one
 * output-list builder and keep a missing output list (null pointer) distinct from an empty one.
 * Contexts are assembled separately, from the parts held by the fixture object.
 */
#include "ActionFixtures.h"

#include "InstallModelImpl/ActionDeclaration.h"
#include "InstallModelImpl/ActionRef.h"
#include "InstallModelImpl/ArgData.h"
#include "InstallModelImpl/OutputData.h"
#include "InstallModelImpl/ParamData.h"
#include "platform/InstallLogLogger.h"
#include "properties/MapArgProvider.h"
#include "setuplib/DUID.h"
#include "setuplib/IProgressMonitor.h"
#include "support/properties/PropertyFixtures.h"

namespace sequencingfixtures
{
namespace
{
using propertyfixtures::Text;

/// The whole text, NULs included.
InstallModel::WStringPtr Text(const std::wstring& text)
{
    // Copying the string object keeps its length, so L"a\0b" stays three characters; a call that
    // passes c_str() loses that length and can carry only L"a".
    return InstallModel::WStringPtr(new std::wstring(text));
}

InstallModel::ElementListPtr<InstallModel::IOutputData> MakeOutputs(const OptionalTexts& outputs)
{
    InstallModel::ElementListPtr<InstallModel::IOutputData> list(
        new InstallModel::ElementList<InstallModel::IOutputData>);
    for (const auto& output : outputs)
        list->push_back(boost::shared_ptr<InstallModel::IOutputData>(
            new InstallModel::OutputData(Text(output.first.c_str()), Text(output.second))));
    return list;
}
} // namespace

boost::shared_ptr<InstallModel::IActionDeclaration> MakeDeclaration(const DeclarationFields& fields)
{
    InstallModel::ElementListPtr<InstallModel::IParamData> params(
        new InstallModel::ElementList<InstallModel::IParamData>);
    for (const auto& param : fields.params)
        params->push_back(boost::shared_ptr<InstallModel::IParamData>(
            new InstallModel::ParamData(Text(param.first.c_str()), Text(param.second))));
    // An empty sourceDU selects the default-constructed ID, so an empty string is never handed to
    // the RevisionedID string constructor.
    const boost::shared_ptr<RevisionedID> sourceDU(
        fields.sourceDU.empty() ? new RevisionedID : new RevisionedID(fields.sourceDU));
    // With hasOutputs false the declaration gets a null list and fields.outputs is ignored; with
    // it true and no entries, it gets a non-null list of size zero.
    return boost::shared_ptr<InstallModel::IActionDeclaration>(new InstallModel::ActionDeclaration(
        sourceDU, Text(fields.id), Text(nullptr), Text(fields.sourceName), Text(fields.sourceType),
        Text(fields.sourceFolder), Text(fields.execute), Text(fields.rollback), Text(fields.cleanup),
        Text(L"main"), Text(L"main"), params,
        fields.hasOutputs ? MakeOutputs(fields.outputs)
                          : InstallModel::ElementListPtr<InstallModel::IOutputData>()));
}

// A null outputs pointer yields a null output list, while a pointer to an empty collection yields
// an empty list. Every reference carries the same fixed source ID, so tests can vary only the
// action id, arguments and outputs.
boost::shared_ptr<InstallModel::IActionRef> MakeActionRef(
    const std::wstring& id, const std::vector<std::pair<std::wstring, std::wstring>>& args,
    const OptionalTexts* outputs)
{
    InstallModel::ElementListPtr<InstallModel::IArgData> list(
        new InstallModel::ElementList<InstallModel::IArgData>);
    for (const auto& arg : args)
        list->push_back(boost::shared_ptr<InstallModel::IArgData>(
            new InstallModel::ArgData(Text(arg.first.c_str()), Text(arg.second.c_str()))));
    return boost::shared_ptr<InstallModel::IActionRef>(new InstallModel::ActionRef(
        boost::shared_ptr<RevisionedID>(new RevisionedID(L"app-1.0-core-32,1.0")), Text(id.c_str()),
        Text(nullptr), list,
        outputs ? MakeOutputs(*outputs) : InstallModel::ElementListPtr<InstallModel::IOutputData>()));
}

// A null resolver is replaced by a new FakePropertyResolver on each call, so two contexts made
// this way do not share one; pass a resolver to keep a handle on it.
boost::shared_ptr<DefaultActionContext> ContextParts::Make(
    const boost::shared_ptr<IPropertyResolver>& resolver) const
{
    return CreateDefaultActionContext(
        bank, CreateMapArgProvider(arguments), InstallLogLogger::GetInstallLogLogger(),
        resolver ? resolver
                 : boost::shared_ptr<IPropertyResolver>(new propertyfixtures::FakePropertyResolver),
        scope, monitor);
}
} // namespace sequencingfixtures
