// Action declarations, references and contexts for the tests of action execution.
#pragma once

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IActionRef.h"
#include "properties/BasicPropertyBank.h"
#include "velmora/sequencing/DefaultActionContext.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

class IPropertyResolver;

namespace sequencingfixtures
{
/// A name and a text that may be absent (null).
typedef std::vector<std::pair<std::wstring, const wchar_t*>> OptionalTexts;

/// What an action declaration holds; null texts are absent attributes.
struct DeclarationFields
{
    std::wstring id = L"Install.Files";
    std::wstring sourceDU = L"app-1.0-core-32,1.0"; ///< "" for a product-level declaration
    std::wstring sourceType = L"sharedlib";
    std::wstring sourceName = L"FileActions";
    const wchar_t* sourceFolder = L"/media/dunit/app/";
    const wchar_t* execute = L"CopyAll";
    const wchar_t* rollback = L"RemoveAll";
    const wchar_t* cleanup = nullptr;
    OptionalTexts params;   ///< name, default
    bool hasOutputs = true; ///< false: the declaration has no output list at all
    OptionalTexts outputs;  ///< id, default property id
};

boost::shared_ptr<InstallModel::IActionDeclaration> MakeDeclaration(const DeclarationFields& fields);

/// A reference from the DU "app-1.0-core-32,1.0". Without outputs it maps none (null list).
boost::shared_ptr<InstallModel::IActionRef> MakeActionRef(
    const std::wstring& id, const std::vector<std::pair<std::wstring, std::wstring>>& args,
    const OptionalTexts* outputs = nullptr);

/// The engine's context over a bank, with the given raw arguments and a resolver; the
/// engine folder "$velmora$folder" is one of the arguments unless given.
struct ContextParts
{
    boost::shared_ptr<BasicPropertyBank> bank{new BasicPropertyBank};
    std::map<std::wstring, std::wstring> arguments{{L"$velmora$folder", L"/opt/velmora/engine"}};
    std::wstring scope = L"app-1.0-core-32,1.0";
    boost::shared_ptr<IProgressMonitor> monitor;

    /// A new context over these parts and the resolver (a resolver that only keeps
    /// scoped and special ids when null).
    boost::shared_ptr<DefaultActionContext> Make(
        const boost::shared_ptr<IPropertyResolver>& resolver = boost::shared_ptr<IPropertyResolver>()) const;
};
} // namespace sequencingfixtures
