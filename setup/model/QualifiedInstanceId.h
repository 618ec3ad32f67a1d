// An instance id qualified by the install entry it belongs to.
#pragma once

#include <string>

/// Two texts, the instance id first. Ordered as the pair: by the instance id, then by
/// the entry id, each compared as plain wide strings (the order of the install delta's
/// sets). Comparing the two texts joined would make ("a", "bx") and ("ab", "x") one set
/// element and lose one of them from a delta.
struct QualifiedInstanceId
{
    QualifiedInstanceId() = default;
    QualifiedInstanceId(const std::wstring& instanceId_, const std::wstring& installEntryId_)
        : instanceId(instanceId_), installEntryId(installEntryId_)
    {
    }

    std::wstring instanceId;
    std::wstring installEntryId;

    bool operator<(const QualifiedInstanceId& other) const
    {
        const int byInstance = instanceId.compare(other.instanceId);
        return byInstance != 0 ? byInstance < 0 : installEntryId < other.installEntryId;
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
