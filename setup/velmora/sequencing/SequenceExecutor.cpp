/*
 * Keeps the stack of running elements and turns it into one chained property bank, and converts
 * coordinates to resume text and back to indices. Push and Pop keep a second list of the covered
 * elements that have properties, and GetPropertyBank chains that list below the top element's
 * bank. The text functions stand apart from the stack and share no state with it.
 */
#include "velmora/sequencing/SequenceExecutor.h"

#include "PocoWrapper/String.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IPropertyBank.h"
#include "setuplib/StringUtils.h"

bool ExecutionElement::HasProperties() const
{
    const boost::shared_ptr<std::vector<std::wstring>> ids = propertyBank->getPropertyIds();
    return ids && !ids->empty();
}

void ExecutionStack::Push(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                          const boost::shared_ptr<IPropertyBank>& propertyBank)
{
    // This must come before the new element is pushed, while back() is still the element about to
    // be covered. If A has properties, pushing B records A, and popping B takes A out again.
    if (!m_elements.empty() && m_elements.back()->HasProperties())
        m_nonEmptyStackBottom.push_back(m_elements.back());
    if (m_elements.empty())
        VELMORA_ASSERT_AS(m_nonEmptyStackBottom.empty(), "nonEmptyStackBottom.empty()", L"");
    m_elements.push_back(
        boost::shared_ptr<ExecutionElement>(new ExecutionElement(coordinates, propertyBank)));
    VELMORA_CHECK_INVARIANTS(*this);
}

boost::shared_ptr<ExecutionElement> ExecutionStack::Pop()
{
    const boost::shared_ptr<ExecutionElement> top = PopBack(m_elements);
    // The new top was recorded when the element just removed was pushed over it.
    if (!m_elements.empty() && m_elements.back()->HasProperties() && !m_nonEmptyStackBottom.empty())
        m_nonEmptyStackBottom.pop_back();
    if (m_elements.empty())
        VELMORA_ASSERT_AS(m_nonEmptyStackBottom.empty(), "nonEmptyStackBottom.empty()", L"");
    VELMORA_CHECK_INVARIANTS(*this);
    return top;
}

ExecutionElement ExecutionStack::Top() const
{
    VELMORA_ASSERT(!m_elements.empty());
    // The copy shares its coordinates and bank with the element on the stack, so writes to its
    // bank are seen there.
    return *m_elements.back();
}

boost::shared_ptr<IPropertyBank> ExecutionStack::GetPropertyBank(
    const boost::shared_ptr<IPropertyBank>& base) const
{
    std::vector<boost::shared_ptr<IPropertyBank>> banks;
    if (base)
        banks.push_back(base);
    for (const boost::shared_ptr<ExecutionElement>& element : m_nonEmptyStackBottom)
        banks.push_back(element->propertyBank);
    // The top's bank is added even when it is empty, since it has to take the writes. It is not
    // chained twice, because an element enters nonEmptyStackBottom only when it is covered.
    if (!m_elements.empty())
        banks.push_back(m_elements.back()->propertyBank);
    return CreateChainedPropertyBank(banks);
}

void ExecutionStack::CheckInvariants() const
{
    // 1.
    if (m_elements.empty())
        VELMORA_ASSERT_AS(m_nonEmptyStackBottom.empty(), "nonEmptyStackBottom.empty()", L"");
    // 2. A walk up the stack meets the recorded elements in order.
    std::size_t next = 0;
    // For the stack A B C D and the records A, C, next reaches 2 and the check holds. For the
    // records C, A it matches C, finds no A above it, stays at 1 and fails the assertion.
    for (std::size_t i = 0; i < m_elements.size() && next < m_nonEmptyStackBottom.size(); ++i)
    {
        if (m_elements[i] == m_nonEmptyStackBottom[next])
            ++next;
    }
    VELMORA_ASSERT_AS(next == m_nonEmptyStackBottom.size(), "next == nonEmptyStackBottom.size()",
                      L"nonEmptyStackBottom holds an element that is not on the stack, or out of order.");
}

std::wstring JoinCoordinateIndices(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                   const std::wstring& separator)
{
    VELMORA_ASSERT(coordinates);
    std::wstring text;
    for (std::size_t i = 0; i < coordinates->Size(); ++i)
    {
        if (i > 0)
            text += separator;
        text += PocoWrapper::NumberFormatter::format(coordinates->IndexAt(i));
    }
    return text;
}

std::wstring FormatCoordinates(const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    return JoinCoordinateIndices(coordinates, L"-");
}

std::vector<int> ParseCoordinates(const std::wstring& text)
{
    // "0-2-0" gives 0, 2, 0. Since "-" is the separator, a minus sign cannot be read: "-1" gives
    // 1.
    std::vector<std::wstring> pieces;
    SplitString(text, pieces, L"-");
    std::vector<int> indices;
    indices.reserve(pieces.size());
    for (const std::wstring& piece : pieces)
        indices.push_back(PocoWrapper::NumberParser::parse(piece));
    return indices;
}
