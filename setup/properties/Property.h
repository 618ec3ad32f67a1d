// The name/value record that every property bank stores and hands out.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>

/// One property of a run: a non-empty id and a value (possibly empty).
///
/// Made with new (or make_shared) and held by a shared pointer, or held by value by a
/// bank that owns it. Every constructor and setter stores a copy of the text it is
/// given, held by value, so two Property objects never share a string: a copy can be
/// changed without touching the property it came from.
/// Not synchronised; used by one thread at a time.
class Property
{
  public:
    /// Fails the assertion "!id_.empty ()" when the id is empty.
    Property(const std::wstring& id_, const std::wstring& value_);
    /// A deep copy of the other property; a null pointer fails an assertion.
    explicit Property(const boost::shared_ptr<Property>& other);
    Property(const Property& other);
    Property& operator=(const Property& other);
    /// Leaves a Trace line naming the id.
    ~Property();

    std::wstring GetId() const;
    std::wstring GetValue() const;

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
    void TraceDestroyed() const;

    /// The id followed by the value in one string: a bank holds many thousands of
    /// properties, and one allocation each instead of two is much of what storing one
    /// costs.
    std::wstring m_text;
    /// The id's length in characters.
    std::size_t m_idLength = 0;
};
