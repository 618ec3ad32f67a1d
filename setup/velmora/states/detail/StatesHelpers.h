// Small helpers that several sources of the install-states layer share. Private to the
// install-states layer.
#pragma once

#include "model/RefContext.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"
#include "velmora/states/LangPackUtil.h"

#include <string>

namespace StatesDetail
{
/// True for the locale "core", compared as identifiers compare (ASCII case folded).
inline bool IsCoreLocale(const std::wstring& locale)
{
    return CompareIdStrings(locale, LangPackUtil::CoreProductTypeName) == 0;
}

/// True when the candidate's revision is higher than the other's (CompareVersions).
inline bool IsHigherRevision(const RevisionedID& candidate, const RevisionedID& than)
{
    return CompareVersions(candidate.Revision(), than.Revision()) > 0;
}

/// A reference context as log lines name it: "<RefID>(<object model>)".
inline std::wstring ContextText(const RefContext& refContext)
{
    return refContext.refId.Text() + L"(" + ObjectModel::ToSuffix(refContext.objectModel) + L")";
}
} // namespace StatesDetail
