#include "setuplib/IdSortKey.h"

#include <algorithm>
#include <utility>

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

void MergeUniqueIds(std::initializer_list<const std::vector<const RevisionedID*>*> lists,
                    std::vector<const RevisionedID*>& destination)
{
    // Each list's next id and its end, the earliest list first.
    std::vector<std::pair<const RevisionedID* const*, const RevisionedID* const*>> heads;
    heads.reserve(lists.size());
    std::size_t longest = 0;
    for (const std::vector<const RevisionedID*>* list : lists)
    {
        heads.emplace_back(list->data(), list->data() + list->size());
        longest = std::max(longest, list->size());
    }
    destination.clear();
    destination.reserve(longest);
    for (;;)
    {
        // The least of the lists' next ids; of equal ones the earliest list's.
        const RevisionedID* least = nullptr;
        for (const auto& head : heads)
            if (head.first != head.second && (!least || **head.first < *least))
                least = *head.first;
        if (!least)
            return;
        destination.push_back(least);
        // Every list at an id equal to it moves on.
        for (auto& head : heads)
            if (head.first != head.second && !(*least < **head.first))
                ++head.first;
    }
}
