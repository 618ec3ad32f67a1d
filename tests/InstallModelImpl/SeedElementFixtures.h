// Small builders for seed element tests.
#pragma once

#include "InstallModelImpl/ICondition.h"
#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

#include <boost/shared_ptr.hpp>
#include <string>

class RevisionedID;

namespace seedfixtures
{
/// A present text.
InstallModel::WStringPtr Text(const std::wstring& text);

/// The revisioned id of a DU, as a DU seed reader hands it to every element.
boost::shared_ptr<RevisionedID> MakeSourceDU(const std::wstring& text = L"fonts-4.0-core-nu,1.2.0.15");

/// A new, empty list.
template <class T> InstallModel::ElementListPtr<T> NoElements()
{
    return InstallModel::ElementListPtr<T>(new InstallModel::ElementList<T>());
}

/// A property setting of the given DU.
boost::shared_ptr<InstallModel::IDUSeedElement> MakePropertySetting(
    const boost::shared_ptr<RevisionedID>& sourceDU, const std::wstring& id);

/// A condition that holds when the property is set.
boost::shared_ptr<InstallModel::ICondition> MakeIsSetCondition(const std::wstring& property);

/// The death-test pattern of a failed assertion with exactly this condition text.
std::string AssertionOf(const std::string& conditionText);
} // namespace seedfixtures
