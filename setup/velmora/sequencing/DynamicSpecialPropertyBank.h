// The process environment as read-only "$env$" properties.
#pragma once

#include "velmora/sequencing/ReadOnlySpecialPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

/// A read-only special bank (ReadOnlySpecialPropertyBank) with one property per
/// environment variable: "$env$" followed by the variable's name, read through
/// Platform::GetSystemFacts() at every request (nothing is kept).
///
/// Names are matched without regard to case (the id is lower-cased with ToLower). As
/// names on this platform may differ only in case ("Path" beside "PATH"), a variable
/// spelled exactly as asked wins; otherwise the first whose lower-cased name matches, in
/// the ordinal order of the names as spelled.
///
/// The values may hold credentials: they are not hidden properties, but the action-run
/// dump masks every "$env$" value and bank dumps list no "$" id, so none reaches the log
/// at Info. Stateless; main thread only, or the UI thread while the main thread waits.
class DynamicSpecialPropertyBank final : public ReadOnlySpecialPropertyBank
{
  public:
    DynamicSpecialPropertyBank();

    /// For "$env$" and a name of a variable that is set (also to the empty text), the
    /// property of the id as asked with the variable's value; null otherwise.
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// "$env$" and the name, lower-cased with ToLower, for each variable of getEnvMap in
    /// its order (names differing only in case give the same id twice).
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;

    /// Every variable by name as the environment spells it; names that are empty or
    /// begin with "=" are left out. When the environment cannot be read, logs Error
    /// "DynamicSpecialPropertyBank::getEnvMap() failed (" error number ")" and gives the
    /// empty map.
    boost::shared_ptr<std::map<std::wstring, std::wstring>> getEnvMap();
};

boost::shared_ptr<IPropertyBank> CreateDynamicSpecialPropertyBank();
