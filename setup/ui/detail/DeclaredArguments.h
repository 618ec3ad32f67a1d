// The argument rules that newer-style dialogs and validators share: a reference's
// arguments, completed with the declaration's defaults, checked against the declaration's
// parameters.
#pragma once

#include "InstallModelImpl/IArgData.h"
#include "InstallModelImpl/IParamData.h"
#include "InstallModelImpl/SeedTypes.h"
#include "platform/InstallLog.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

namespace DeclaredArguments
{
/// Argument name -> raw value text; names compare exactly.
typedef std::map<std::wstring, std::wstring> ArgumentMap;

/// The reference's arguments in order (a later one of the same name replaces an earlier
/// one), then the default of every parameter that got no value; a parameter without
/// either logs "No value or default for argument: <name>" and gets no entry. Null lists
/// count as empty.
inline boost::shared_ptr<ArgumentMap> Merge(
    const InstallModel::ElementListPtr<InstallModel::IArgData>& args,
    const InstallModel::ElementListPtr<InstallModel::IParamData>& params)
{
    const boost::shared_ptr<ArgumentMap> merged(new ArgumentMap());
    if (args)
        for (const boost::shared_ptr<InstallModel::IArgData>& arg : *args)
            (*merged)[*arg->GetName()] = *arg->GetValue();
    if (params)
    {
        for (const boost::shared_ptr<InstallModel::IParamData>& param : *params)
        {
            const std::wstring& name = *param->GetName();
            if (merged->count(name))
                continue;
            if (const InstallModel::WStringPtr defaultValue = param->GetDefault())
                (*merged)[name] = *defaultValue;
            else
                InstallLog::Error(L"No value or default for argument: " + name);
        }
    }
    return merged;
}

/// True when a parameter of the list has exactly this name.
inline bool IsParameter(const std::wstring& name,
                        const InstallModel::ElementListPtr<InstallModel::IParamData>& params)
{
    if (params)
        for (const boost::shared_ptr<InstallModel::IParamData>& param : *params)
            if (*param->GetName() == name)
                return true;
    return false;
}
} // namespace DeclaredArguments
