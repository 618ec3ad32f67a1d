// The engine's ordinary writable property bank.
#pragma once

#include "properties/IPropertyBank.h"
#include "properties/Property.h"
#include "properties/detail/BlockPool.h"

#include <cstring>
#include <set>
#include <string>
#include <string_view>

enum class PropertyIdKind;

/// A writable bank keyed by the id lower-cased through UTF-8 (`ToLower`), so that
/// "INSTALLDIR", "InstallDir" and, unlike most of the engine, "ÄDIR" and "ädir" name
/// one property. Plain ids and scoped or special ids live in two maps; ids are listed
/// plain ones first.
///
/// Owns its stored properties and never hands them out: getProperty returns a copy.
/// A stored property keeps the spelling of the id it was last stored with through
/// setProperty; setValue on an existing entry changes only its value.
/// Not synchronised; used by one thread at a time.
class BasicPropertyBank : public IPropertyBank
{
  public:
    BasicPropertyBank() = default;
    ~BasicPropertyBank() override = default;

    /// An empty id fails the assertion "!id.empty()".
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// The lower-cased keys: plain ids in key order, then scoped and special ids.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    /// An empty id fails the assertion "!id.empty()".
    std::wstring getValue(const std::wstring& id) override;
    /// Stores a copy. A null property fails "prop", an empty id "!id.empty()". A
    /// special id is stored after a Warn line; an id qualified with a resolved DU id
    /// ("-32$", "-64$", "-nu$") is stored after an Error line.
    void setProperty(const boost::shared_ptr<Property>& property) override;
    /// As setProperty, with the special-id line at Info level.
    void setValue(const std::wstring& id, const std::wstring& value) override;

    /// Removes every property.
    void Clear();

    /// Calls visit with each key (a std::wstring that is valid for the call only) and
    /// stored property in the order of getPropertyIds, without copying the properties.
    /// visit must not change the bank.
    template <class Visit> void ForEachProperty(Visit visit) const
    {
        std::wstring key; // one buffer for every key
        for (const PropertyMap* map : {&m_plainProperties, &m_scopedProperties})
            for (const Record& record : *map)
            {
                key.assign(record.property.Key());
                const std::wstring& listedKey = key;
                const Property& property = record.property;
                visit(listedKey, property);
            }
    }

    /// The stored property of an id whose key the caller has already folded with
    /// `ToLower` (a chain folds an id once for all its layers); null when absent. The
    /// record stays the bank's: it lives until the bank changes it or is destroyed.
    const Property* FindFolded(const std::wstring& id, std::wstring_view key) const;

  private:
    /// A stored property, which holds its key in its own text. Only the id and value
    /// change in place (never the key), so the order of the set holds; copying a record
    /// copies its key, and a record is never assigned.
    struct Record
    {
        Record(std::wstring_view key, std::wstring_view id, std::wstring_view value)
            : property(key, id, value)
        {
        }
        Record(const Record& other) : property(other.property, Property::KeepKey())
        {
        }
        Record& operator=(const Record&) = delete;

        mutable Property property;
    };
    /// Orders records by key as std::wstring compares them, and finds one by a key alone.
    struct KeyLess
    {
        typedef void is_transparent;
        /// Compared here rather than through wmemcmp: keys are short, and a bank compares
        /// several for each property it stores or finds. Equal runs are passed four
        /// characters at a time (ids often share a long prefix), the rest one at a time.
        static bool Before(std::wstring_view left, std::wstring_view right)
        {
            const std::size_t common = left.size() < right.size() ? left.size() : right.size();
            const wchar_t* const l = left.data();
            const wchar_t* const r = right.data();
            std::size_t i = 0;
            while (i + 4 <= common && std::memcmp(l + i, r + i, 4 * sizeof(wchar_t)) == 0)
                i += 4;
            for (; i < common; ++i)
                if (l[i] != r[i])
                    return l[i] < r[i];
            return left.size() < right.size();
        }
        bool operator()(const Record& left, const Record& right) const
        {
            return Before(left.property.Key(), right.property.Key());
        }
        bool operator()(const Record& left, std::wstring_view right) const
        {
            return Before(left.property.Key(), right);
        }
        bool operator()(std::wstring_view left, const Record& right) const
        {
            return Before(left, right.property.Key());
        }
    };
    /// Each record lives in its node, and the nodes come from a pool of the set's own:
    /// storing a property allocates its record's text only.
    typedef std::set<Record, KeyLess, PropertyDetail::PoolAllocator<Record>> PropertyMap;

    /// The map of ids of this kind (as PropertyUtil::GetIdKind tells it).
    PropertyMap& MapFor(PropertyIdKind kind);
    const PropertyMap& MapFor(const std::wstring& id) const;
    /// The shared checks of both setters: the special-id line at the given level and
    /// the resolved-qualifier line.
    void ReportDoubtfulId(const std::wstring& id, std::wstring_view key, PropertyIdKind kind,
                          bool isWarning) const;

    PropertyMap m_plainProperties;
    PropertyMap m_scopedProperties;
};
