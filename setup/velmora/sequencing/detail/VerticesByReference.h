// The table in which a dependency graph's builder finds its vertices by reference, with
// each reference's variants: what a look-up of a DU's requirement reads. Private to the
// sequencing layer.
#pragma once

#include "setuplib/Assert.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace SequencingDetail
{
/// The vertices of a dependency graph by reference (a vertex name less its "-<object
/// model>"), each with its variants: what a map from the reference's text to its variants
/// answers, kept as an open-addressed table of numbers into a flat list, so that a look-up
/// reads one slot and the name it leads to instead of a bucket, a chain of nodes and their
/// keys, which in a large heap are a cache miss each. Slots and entries are kept small, as
/// the table is made anew for every graph and read at random.
///
/// Made for a number of references, it holds at most that many distinct ones (a fatal
/// assertion otherwise), so that it is never more than half full and every probe ends at
/// a free slot. The texts are kept as views: they must outlive the table.
class VerticesByReference
{
  public:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);
    /// The vertex of each variant: 64, 32, nu.
    class Variants
    {
      public:
        /// The variant's vertex; None when it has none.
        std::size_t At(std::size_t variant) const
        {
            return m_vertex[variant] == Absent ? None : m_vertex[variant];
        }
        void Set(std::size_t variant, std::size_t vertex)
        {
            VELMORA_ASSERT(vertex < Absent);
            m_vertex[variant] = static_cast<std::uint32_t>(vertex);
        }

      private:
        static constexpr std::uint32_t Absent = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t m_vertex[3] = {Absent, Absent, Absent};
    };

    /// Room for at most references distinct references.
    explicit VerticesByReference(std::size_t references)
    {
        VELMORA_ASSERT(references < std::numeric_limits<std::uint32_t>::max());
        std::size_t slots = 16;
        while (slots < 2 * references)
            slots *= 2;
        m_slots.assign(slots, Slot());
        m_entries.reserve(references);
    }

    static std::size_t Hash(std::wstring_view reference)
    {
        return std::hash<std::wstring_view>()(reference);
    }
    /// Asks for the slot a look-up of that hash starts at ahead of the look-up, so that
    /// the look-ups of one DU's requirements wait for memory together.
    void Prefetch(std::size_t hash) const
    {
        __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
    }

    /// The variants of the reference, none yet when it is new.
    Variants& Insert(std::wstring_view reference)
    {
        const std::size_t hash = Hash(reference);
        const std::uint32_t tag = Tag(hash);
        for (std::size_t slot = hash & (m_slots.size() - 1);; slot = (slot + 1) & (m_slots.size() - 1))
        {
            Slot& candidate = m_slots[slot];
            if (candidate.entry == 0)
            {
                // At most half full, so every probe ends at an empty slot.
                VELMORA_ASSERT(2 * (m_entries.size() + 1) <= m_slots.size());
                candidate.tag = tag;
                m_entries.push_back(
                    Entry{reference.data(), static_cast<std::uint32_t>(reference.size()), Variants()});
                candidate.entry = static_cast<std::uint32_t>(m_entries.size());
                return m_entries.back().variants;
            }
            if (candidate.tag == tag && Matches(m_entries[candidate.entry - 1], reference))
                return m_entries[candidate.entry - 1].variants;
        }
    }

    /// The variants of the reference, whose Hash is given; null when no vertex has it.
    const Variants* Find(std::wstring_view reference, std::size_t hash) const
    {
        const std::uint32_t tag = Tag(hash);
        for (std::size_t slot = hash & (m_slots.size() - 1);; slot = (slot + 1) & (m_slots.size() - 1))
        {
            const Slot& candidate = m_slots[slot];
            if (candidate.entry == 0)
                return nullptr;
            if (candidate.tag == tag && Matches(m_entries[candidate.entry - 1], reference))
                return &m_entries[candidate.entry - 1].variants;
        }
    }
    const Variants* Find(std::wstring_view reference) const
    {
        return Find(reference, Hash(reference));
    }

  private:
    /// The entry number + 1 (0: free) and the hash's upper half, which the slot number
    /// does not already hold.
    struct Slot
    {
        std::uint32_t tag = 0;
        std::uint32_t entry = 0;
    };
    struct Entry
    {
        const wchar_t* text;
        std::uint32_t length;
        Variants variants;
    };

    static std::uint32_t Tag(std::size_t hash)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    }
    static bool Matches(const Entry& entry, std::wstring_view reference)
    {
        return std::wstring_view(entry.text, entry.length) == reference;
    }

    std::vector<Slot> m_slots;
    std::vector<Entry> m_entries;
};
} // namespace SequencingDetail
