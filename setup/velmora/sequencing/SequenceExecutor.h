// What both sequence executors share: the stack of running elements with their
// property banks, and the resume-position text of coordinates.
#pragma once

#include "setuplib/Assert.h"
#include "velmora/sequencing/SeedElementCoordinates.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IPropertyBank;

/// One running element: where it is, and the bank holding the properties set while it
/// runs. The bank is "non-empty" when it lists at least one property id.
struct ExecutionElement
{
    ExecutionElement(const boost::shared_ptr<SeedElementCoordinates>& coordinates_,
                     const boost::shared_ptr<IPropertyBank>& propertyBank_)
        : coordinates(coordinates_), propertyBank(propertyBank_)
    {
    }

    /// True when the bank lists at least one property id, asked anew at every call.
    bool HasProperties() const;

    boost::shared_ptr<SeedElementCoordinates> coordinates;
    boost::shared_ptr<IPropertyBank> propertyBank;
};

/// The elements being executed, bottom first, and the chained view of their banks
/// that the running element reads and writes through.
///
/// Beside the element stack it keeps `nonEmptyStackBottom`: the covered elements whose
/// bank was non-empty when an element was pushed over them, so that the view chains
/// only banks that hold something.
///
///   Push: the covered top joins nonEmptyStackBottom when its bank is non-empty.
///   Pop:  the uncovered top leaves nonEmptyStackBottom when its bank is non-empty.
/// The emptiness test is made anew each time; writes through GetPropertyBank land in
/// the top element's bank, so a covered bank does not change and the two steps match.
///
/// Invariants (checked by CheckInvariants after every change in debug builds):
///   1. nonEmptyStackBottom is empty whenever the element stack is empty.
///   2. Every entry of nonEmptyStackBottom is an element of the stack, in stack order.
/// Main thread only; nothing is locked.
class ExecutionStack
{
  public:
    typedef std::vector<boost::shared_ptr<ExecutionElement>> ElementList;

    ExecutionStack() = default;
    ExecutionStack(const ExecutionStack&) = delete;
    ExecutionStack& operator=(const ExecutionStack&) = delete;

    /// Pushing onto an empty stack with a non-empty nonEmptyStackBottom fails the
    /// assertion "nonEmptyStackBottom.empty()".
    void Push(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
              const boost::shared_ptr<IPropertyBank>& propertyBank);
    /// The top element, removed. The stack must not be empty (assertion). A pop that
    /// empties the stack while nonEmptyStackBottom holds entries fails the assertion
    /// "nonEmptyStackBottom.empty()".
    boost::shared_ptr<ExecutionElement> Pop();
    /// A copy of the top element; the stack must not be empty (assertion).
    ExecutionElement Top() const;

    /// A new chained bank over the base (when given), the banks of nonEmptyStackBottom
    /// bottom first, then the top element's bank, which is read first and takes every
    /// write. With neither base nor elements it is a new empty bank.
    boost::shared_ptr<IPropertyBank> GetPropertyBank(
        const boost::shared_ptr<IPropertyBank>& base = boost::shared_ptr<IPropertyBank>()) const;

    bool IsEmpty() const
    {
        return m_elements.empty();
    }
    std::size_t Size() const
    {
        return m_elements.size();
    }
    /// The element stack, bottom first.
    const ElementList& Elements() const
    {
        return m_elements;
    }
    const ElementList& NonEmptyStackBottom() const
    {
        return m_nonEmptyStackBottom;
    }

    /// Fails an assertion when a numbered invariant is broken.
    void CheckInvariants() const;

  private:
    ElementList m_elements;
    ElementList m_nonEmptyStackBottom;
};

/// The last entry of a list, removed; no bookkeeping. The list must not be empty
/// (assertion).
template <class T> boost::shared_ptr<T> PopBack(std::vector<boost::shared_ptr<T>>& list)
{
    VELMORA_ASSERT(!list.empty());
    boost::shared_ptr<T> last = list.back();
    list.pop_back();
    return last;
}

/// The indices in decimal with the separator between them; "" for empty coordinates.
/// Null coordinates fail an assertion.
std::wstring JoinCoordinateIndices(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                   const std::wstring& separator);

/// The resume-position text: the indices joined with "-" ("0", "0-2-0"); "" for empty
/// coordinates.
std::wstring FormatCoordinates(const boost::shared_ptr<SeedElementCoordinates>& coordinates);

/// The indices of a resume-position text: split at every "-" (empty pieces skipped),
/// each piece read as a decimal integer. A piece that is no integer lets the parser's
/// Poco::SyntaxException through. The caller rebuilds the element chain from the tree.
std::vector<int> ParseCoordinates(const std::wstring& text);
