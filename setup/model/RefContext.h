// A DU reference in one bitness context: the key of the sets and maps that record
// which (reference, object model) pairs a walk has already visited or decided.
#pragma once

#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"

#include <utility>

/// Ordered by the identifier order of the reference (ASCII case folded, shorter text
/// first), then by the object-model value: 64 (0), 32 (1), nu (2).
struct RefContext
{
    RefContext(RefID refId_, ObjectModel::ObjectModel objectModel_)
        : refId(std::move(refId_)), objectModel(objectModel_)
    {
    }

    RefID refId;
    ObjectModel::ObjectModel objectModel;

    bool operator<(const RefContext& other) const noexcept
    {
        const int byId = CompareIdStrings(refId.Text(), other.refId.Text());
        if (byId != 0)
            return byId < 0;
        return static_cast<int>(objectModel) < static_cast<int>(other.objectModel);
    }
};
