// The name/value record that every property bank stores and hands out.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>
#include <string_view>

/// One property of a run: a non-empty id and a value (possibly empty).
///
/// Made with new (or make_shared) and held by a shared pointer, or held by value by a
/// bank that owns it. Every constructor and setter stores a copy of the text it is
/// given, held by value, so two Property objects never share a string: a copy can be
/// changed without touching the property it came from.
///
/// A record a BasicPropertyBank stores also holds the bank's key for it, before the id
/// in the same string, so that storing a property costs one allocation. The key is
/// never copied: a copy of a record is a property like any other, and a record assigned
/// or replaced keeps its key.
/// Not synchronised; used by one thread at a time.
class Property
{
  public:
    /// Fails the assertion "!id_.empty ()" when the id is empty.
    Property(const std::wstring& id_, const std::wstring& value_);
    /// A deep copy of the other property; a null pointer fails an assertion.
    explicit Property(const boost::shared_ptr<Property>& other);
    /// Copies the id and value (not a bank's key).
    Property(const Property& other);
    /// Takes the other's id and value; a bank's record keeps its own key.
    Property& operator=(const Property& other);
    /// Leaves a Trace line naming the id.
    ~Property();

    std::wstring GetId() const;
    std::wstring GetValue() const;
    /// The id and the value in place, without a copy: valid until the property changes
    /// or is destroyed.
    std::wstring_view IdView() const
    {
        return std::wstring_view(m_text.data() + m_keyLength, m_idLength);
    }
    std::wstring_view ValueView() const
    {
        return std::wstring_view(m_text).substr(m_keyLength + m_idLength);
    }

    /// Renames the property (a view storing it under its qualified id); fails the
    /// assertion "!newId.empty ()" when the new id is empty.
    void SetId(const std::wstring& newId);
    void SetValue(const std::wstring& value);
    /// Takes the other property's id and value in place of its own, leaving the Trace
    /// line of a destroyed property for the record it held (a bank replacing a stored
    /// record without making a new one).
    void Replace(const Property& other);

    /// Logs "| Property: <id> = <value>" at Debug level. Callers that must hide a
    /// value (hidden properties) do not call this.
    void Dump() const;

  private:
    friend class BasicPropertyBank;

    /// Asks a copy that keeps the bank's key (a copied bank's records).
    struct KeepKey
    {
    };
    /// A bank's record: its key, id and value.
    Property(std::wstring_view key, std::wstring_view id, std::wstring_view value);
    Property(const Property& other, KeepKey);

    std::wstring_view Key() const
    {
        return std::wstring_view(m_text.data(), m_keyLength);
    }
    void TraceDestroyed() const;

    /// A bank's key (empty outside a bank), the id and the value in one string: a bank
    /// holds many thousands of properties, and one allocation each instead of three is
    /// much of what storing one costs.
    std::wstring m_text;
    /// The key's length in characters.
    std::size_t m_keyLength = 0;
    /// The id's length in characters.
    std::size_t m_idLength = 0;
};
