/*
 * Turns plain wide texts into the install model's argument, parameter, output, validator and
 * dialog elements. The Make functions build each element in one call, while DialogRef2Builder
 * gathers the parts of a reference and creates it in Build. Text converts the texts throughout and
 * keeps an absent one apart from an empty one.
 */
#include "support/installmodelimpl/DialogModelBuilders.h"

#include "InstallModelImpl/ArgData.h"
#include "InstallModelImpl/DialogDeclaration2.h"
#include "InstallModelImpl/DialogRef2.h"
#include "InstallModelImpl/OutputData.h"
#include "InstallModelImpl/ParamData.h"
#include "InstallModelImpl/ValidatorDeclaration.h"
#include "InstallModelImpl/ValidatorRef.h"
#include "setuplib/DUID.h"

#include <boost/make_shared.hpp>

namespace testsupport
{
namespace
{
using namespace InstallModel;

// Null gives a null pointer and L"" gives a pointer to an empty string, so a test can tell a
// missing attribute from an empty one. The characters are copied.
WStringPtr Text(const wchar_t* text)
{
    return text ? WStringPtr(new std::wstring(text)) : WStringPtr();
}
} // namespace

ElementListPtr<IArgData> MakeArgs(const TextPairs& args)
{
    const auto list = boost::make_shared<ElementList<IArgData>>();
    // Only the value is replaced when null; a null name stays a null pointer.
    for (const auto& arg : args)
        list->push_back(boost::make_shared<ArgData>(Text(arg.first), Text(arg.second ? arg.second : L"")));
    return list;
}

ElementListPtr<IParamData> MakeParams(const TextPairs& params)
{
    const auto list = boost::make_shared<ElementList<IParamData>>();
    // Unlike in MakeArgs, a null second text stays null here, so a parameter without a default
    // differs from one whose default is empty.
    for (const auto& param : params)
        list->push_back(boost::make_shared<ParamData>(Text(param.first), Text(param.second)));
    return list;
}

ElementListPtr<IOutputData> MakeOutputs(const TextPairs& outputs)
{
    // No pairs give an empty list, which is not the same as the null list of a reference built
    // without outputs.
    const auto list = boost::make_shared<ElementList<IOutputData>>();
    for (const auto& output : outputs)
        list->push_back(boost::make_shared<OutputData>(Text(output.first), Text(output.second)));
    return list;
}

boost::shared_ptr<IValidatorRef> MakeValidatorRef(const wchar_t* id, const TextPairs& args,
                                                  const wchar_t* severity, const wchar_t* errorMessage)
{
    // The fourth text is passed as null, and callers of this function have no way to set it.
    return boost::make_shared<ValidatorRef>(Text(id), Text(severity), Text(errorMessage), WStringPtr(),
                                            MakeArgs(args));
}

boost::shared_ptr<IValidatorDeclaration> MakeValidatorDeclaration(const ValidatorDeclarationSpec& spec)
{
    // Each declaration gets its own default-made RevisionedID. A null text in the spec, such as
    // entryPoint, reaches the declaration as a null pointer.
    return boost::make_shared<ValidatorDeclaration>(
        boost::make_shared<RevisionedID>(), Text(spec.id), Text(spec.severity), Text(spec.errorMessage),
        WStringPtr(), Text(spec.sourceName), Text(spec.sourceType), Text(spec.entryPoint),
        MakeParams(spec.params));
}

boost::shared_ptr<IDialogDeclaration2> MakeDialogDeclaration2(
    const wchar_t* id, const ElementListPtr<IParamData>& params, const ElementListPtr<IOutputData>& outputs,
    const ElementListPtr<IValidatorRef>& validatorRefs)
{
    // The lists are handed on as the caller's own pointers, null included. The constructor takes
    // the validator references before the outputs, the reverse of this function's parameters.
    return boost::make_shared<DialogDeclaration2>(boost::make_shared<RevisionedID>(), Text(id),
                                                  Text(L"Pages.so"), Text(L"sharedlib"), Text(L"ShowPage"),
                                                  params, validatorRefs, outputs);
}

// Arguments and validator references start as empty lists, while m_outputs and m_validate stay
// null. The id is kept as a bare pointer, so its text must live until the last Build; a literal
// does.
DialogRef2Builder::DialogRef2Builder(const wchar_t* id)
    : m_id(id), m_args(MakeArgs({})), m_validatorRefs(boost::make_shared<ElementList<IValidatorRef>>())
{
}

DialogRef2Builder& DialogRef2Builder::Args(const TextPairs& args)
{
    // A second call replaces the earlier arguments instead of adding to them.
    m_args = MakeArgs(args);
    return *this;
}

DialogRef2Builder& DialogRef2Builder::Outputs(const TextPairs& outputs)
{
    m_outputs = MakeOutputs(outputs);
    return *this;
}

DialogRef2Builder& DialogRef2Builder::ValidatorRef(const boost::shared_ptr<IValidatorRef>& validatorRef)
{
    // Adds to the list in place, so repeated calls accumulate in call order.
    m_validatorRefs->push_back(validatorRef);
    return *this;
}

DialogRef2Builder& DialogRef2Builder::Validate(const wchar_t* validate)
{
    // Only the pointer is kept; Build reads the text, which must still exist then.
    m_validate = validate;
    return *this;
}

boost::shared_ptr<IDialogRef2> DialogRef2Builder::Build() const
{
    // Args and Outputs swap in a new list, so a reference already built keeps its own.
    // ValidatorRef changes its list in place, which is why that list goes through CopyElementList
    // before it is handed over.
    return boost::make_shared<DialogRef2>(Text(m_id), m_args, m_outputs, CopyElementList(m_validatorRefs),
                                          Text(m_validate));
}
} // namespace testsupport
