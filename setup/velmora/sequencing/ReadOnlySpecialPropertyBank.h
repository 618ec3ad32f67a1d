// The shared contract of the special property banks whose "$" properties are computed
// when they are read and never stored.
#pragma once

#include "properties/IPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// Base of every read-only special bank: a subclass answers getProperty and
/// getPropertyIds for its own families; this class answers getValue from getProperty
/// and refuses every write.
///
/// A subclass answers a property of one of its families as a new Property whose id is
/// the id exactly as asked (AnswerProperty) and gives null for every other id. Most
/// families read prefix, middle and suffix (MatchFamily), compared on the asked id
/// folded the subclass's way (the product-side banks use ToLower).
///
/// A refused write logs the Error line "Attempt to set property (id: " id ") on a "
/// class name "." and changes nothing; the caller is told nothing else. The bank has
/// no state of its own that changes after construction. Main thread only, or the UI
/// thread while the main thread waits.
class ReadOnlySpecialPropertyBank : public IPropertyBank
{
  public:
    /// The value of getProperty; "" when it gives nothing.
    std::wstring getValue(const std::wstring& id) override;
    /// Refused (a null property is refused with an empty id).
    void setProperty(const boost::shared_ptr<Property>& property) override;
    /// Refused.
    void setValue(const std::wstring& id, const std::wstring& value) override;

  protected:
    /// The class name is the one the refusal line names.
    explicit ReadOnlySpecialPropertyBank(const std::wstring& className);

    /// What a family makes of a folded id whose suffix, first found at its very end,
    /// starts inside the prefix (the id is shorter than prefix and suffix together).
    enum class SuffixInPrefix
    {
        /// The middle is the whole text after the prefix ("$feature$prereqids" has the
        /// middle "prereqids" between "$feature$" and "$prereqids").
        MiddleIsRestAfterPrefix,
        /// The id is not of the family.
        NoMatch
    };

    /// True when the folded id begins with prefix and the first occurrence of suffix in
    /// it is at its very end, with a middle that is not empty; the middle is then the
    /// text between them (or as the overlap rule says).
    static bool MatchFamily(const std::wstring& foldedId, const std::wstring& prefix,
                            const std::wstring& suffix, SuffixInPrefix overlap, std::wstring& middle);

    /// A new property of the id as asked (case kept) with the computed value.
    static boost::shared_ptr<Property> AnswerProperty(const std::wstring& askedId, const std::wstring& value);

  private:
    void RefuseWrite(const std::wstring& id) const;

    std::wstring m_className;
};
