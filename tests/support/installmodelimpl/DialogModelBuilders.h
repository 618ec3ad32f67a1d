// Newer-style dialog and validator elements built in code, as a product seed would give
// them, for the tests of what the user interface does with them.
//
//     const auto declaration = testsupport::MakeDialogDeclaration2(
//         L"Welcome", testsupport::MakeParams({{L"Title", L"Hello"}, {L"Folder", nullptr}}),
//         testsupport::MakeOutputs({{L"Chosen", L"InstallDir"}}));
//     const auto reference = testsupport::MakeDialogRef2(L"Welcome").Args({{L"Folder", L"/opt"}}).Build();
#pragma once

#include "InstallModelImpl/IArgData.h"
#include "InstallModelImpl/IDialogDeclaration2.h"
#include "InstallModelImpl/IDialogRef2.h"
#include "InstallModelImpl/IOutputData.h"
#include "InstallModelImpl/IParamData.h"
#include "InstallModelImpl/IValidatorDeclaration.h"
#include "InstallModelImpl/IValidatorRef.h"
#include "InstallModelImpl/SeedTypes.h"

#include <boost/shared_ptr.hpp>
#include <utility>
#include <vector>

namespace testsupport
{
/// Pairs of texts; a null second text is an absent attribute.
typedef std::vector<std::pair<const wchar_t*, const wchar_t*>> TextPairs;

/// Arguments (name, value); a null value is an empty one, as the reader never gives none.
InstallModel::ElementListPtr<InstallModel::IArgData> MakeArgs(const TextPairs& args);
/// Parameters (name, default or null).
InstallModel::ElementListPtr<InstallModel::IParamData> MakeParams(const TextPairs& params);
/// Outputs (id, bound property or null).
InstallModel::ElementListPtr<InstallModel::IOutputData> MakeOutputs(const TextPairs& outputs);

/// A validator reference; null texts are absent attributes.
boost::shared_ptr<InstallModel::IValidatorRef> MakeValidatorRef(const wchar_t* id, const TextPairs& args = {},
                                                                const wchar_t* severity = nullptr,
                                                                const wchar_t* errorMessage = nullptr);

/// A validator declaration of the library "TestValidators.so" unless told otherwise.
struct ValidatorDeclarationSpec
{
    const wchar_t* id = L"Check";
    const wchar_t* entryPoint = L"PassValidator"; ///< null: no execute entry point
    const wchar_t* severity = L"block";
    const wchar_t* errorMessage = L"Declared message.";
    TextPairs params;
    const wchar_t* sourceName = L"TestValidators.so";
    const wchar_t* sourceType = L"sharedlib";
};
boost::shared_ptr<InstallModel::IValidatorDeclaration> MakeValidatorDeclaration(
    const ValidatorDeclarationSpec& spec);

/// A newer-style dialog declaration of a "sharedlib" page; null outputs: no output list.
boost::shared_ptr<InstallModel::IDialogDeclaration2> MakeDialogDeclaration2(
    const wchar_t* id, const InstallModel::ElementListPtr<InstallModel::IParamData>& params = MakeParams({}),
    const InstallModel::ElementListPtr<InstallModel::IOutputData>& outputs = MakeOutputs({}),
    const InstallModel::ElementListPtr<InstallModel::IValidatorRef>& validatorRefs =
        InstallModel::ElementListPtr<InstallModel::IValidatorRef>(
            new InstallModel::ElementList<InstallModel::IValidatorRef>()));

/// A newer-style dialog reference, built up part by part.
class DialogRef2Builder
{
  public:
    explicit DialogRef2Builder(const wchar_t* id);

    DialogRef2Builder& Args(const TextPairs& args);
    /// Without a call the reference has no output list.
    DialogRef2Builder& Outputs(const TextPairs& outputs);
    DialogRef2Builder& ValidatorRef(const boost::shared_ptr<InstallModel::IValidatorRef>& validatorRef);
    DialogRef2Builder& Validate(const wchar_t* validate);

    boost::shared_ptr<InstallModel::IDialogRef2> Build() const;

  private:
    const wchar_t* m_id;
    InstallModel::ElementListPtr<InstallModel::IArgData> m_args;
    InstallModel::ElementListPtr<InstallModel::IOutputData> m_outputs;
    InstallModel::ElementListPtr<InstallModel::IValidatorRef> m_validatorRefs;
    const wchar_t* m_validate = nullptr;
};

inline DialogRef2Builder MakeDialogRef2(const wchar_t* id)
{
    return DialogRef2Builder(id);
}
} // namespace testsupport
