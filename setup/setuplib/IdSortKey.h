// The identifier order (CompareIdStrings, DUID.h) as a key for sorting many identifiers:
// what decides most comparisons kept beside each id, so that a sort seldom reads the
// identifiers' texts, which lie all over the heap; and the sorted lists of ids merged.
#pragma once

#include "setuplib/DUID.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

/// A RevisionedID held elsewhere (it must outlive the key), with its text's length and
/// first characters at hand: ids of different lengths compare without reading either, and
/// ids of one length mostly by those characters. Compares exactly as CompareIdStrings
/// compares the texts: a text whose first characters the order folds (A-Z) or that need
/// more than a byte is compared whole.
struct IdSortKey
{
    explicit IdSortKey(const RevisionedID& id_) : id(&id_)
    {
        const std::wstring& text = id_.Text();
        // Kept small, so that many ids sort in little memory: a length past the field's
        // range leaves the comparison of equal fields to the texts.
        size = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), Longest));
        exact = text.size() < Longest;
        // A byte per character, most significant first, zeros past the end: of two texts of
        // one length, the keys then compare as the identifier order compares their first
        // characters, unless the order folds one (A-Z) or one needs more than a byte.
        const std::size_t characters = exact ? std::min(text.size(), PrefixCharacters) : 0;
        for (std::size_t i = 0; i < characters; ++i)
        {
            const std::uint32_t c = static_cast<std::uint32_t>(text[i]);
            if (c > 0xFF || c - 'A' <= 'Z' - 'A')
            {
                exact = false;
                break;
            }
            prefix |= static_cast<std::uint64_t>(c) << (8 * (PrefixCharacters - 1 - i));
        }
    }

    bool operator<(const IdSortKey& other) const noexcept
    {
        if (size != other.size)
            return size < other.size;
        if (exact && other.exact && prefix != other.prefix)
            return prefix < other.prefix;
        return CompareIdStrings(id->Text(), other.id->Text()) < 0;
    }

    static constexpr std::size_t PrefixCharacters = 8;
    static constexpr std::size_t Longest = 0xFFFFFFFF;

    const RevisionedID* id;
    /// The first characters of the text, when exact.
    std::uint64_t prefix = 0;
    std::uint32_t size;
    bool exact;
};

/// The ids in the identifier order, each once, into destination: equal ones are kept in
/// their order when stable, and of equal ones the first after sorting is kept (as
/// inserting them into a set in that order would).
void SortUniqueIds(std::vector<IdSortKey>& keys, bool stable, std::vector<const RevisionedID*>& destination);

/// The lists, each in the identifier order with each id once (as SortUniqueIds leaves
/// them), merged into destination in that order, each id once: of equal ids the one of
/// the earliest list is kept, as inserting the lists into a set one after the other would.
void MergeUniqueIds(std::initializer_list<const std::vector<const RevisionedID*>*> lists,
                    std::vector<const RevisionedID*>& destination);
