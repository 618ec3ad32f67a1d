#include "setuplib/IdSortKey.h"

#include <algorithm>

void SortUniqueIds(std::vector<IdSortKey>& keys, bool stable, std::vector<const RevisionedID*>& destination)
{
    if (stable)
        std::stable_sort(keys.begin(), keys.end());
    else
        std::sort(keys.begin(), keys.end());
    destination.clear();
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (i == 0 || keys[i - 1] < keys[i])
            destination.push_back(keys[i].id);
}
