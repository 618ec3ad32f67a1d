// An instance id qualified by the install entry it belongs to.
#pragma once

#include <string>

/// Two texts, the instance id first. Ordered as the instance id followed directly by
/// the entry id, compared as plain wide strings (the order of the install delta's sets).
struct QualifiedInstanceId
{
    QualifiedInstanceId() = default;
    QualifiedInstanceId(const std::wstring& instanceId_, const std::wstring& installEntryId_)
        : instanceId(instanceId_), installEntryId(installEntryId_)
    {
    }

    std::wstring instanceId;
    std::wstring installEntryId;

    /// The joined text that the order compares.
    std::wstring Key() const
    {
        return instanceId + installEntryId;
    }

    bool operator<(const QualifiedInstanceId& other) const
    {
        return Key() < other.Key();
    }
    bool operator==(const QualifiedInstanceId& other) const
    {
        return instanceId == other.instanceId && installEntryId == other.installEntryId;
    }
    bool operator!=(const QualifiedInstanceId& other) const
    {
        return !(*this == other);
    }
};
