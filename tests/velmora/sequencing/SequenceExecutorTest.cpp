/*
 * Checks the stack of property banks that a sequence run builds up, one bank per entered element.
 * GetPropertyBank lays the stack over an optional base bank: reads go from the top down to the
 * base, and writes land in the top bank. Banks that are covered while empty are left out of that
 * chain, so Push and Pop must keep the list of non-empty covered banks in step with the stack.
 */
#include "velmora/sequencing/SequenceExecutor.h"

#include "InstallModelImpl/PropertyElement.h"
#include "properties/BasicPropertyBank.h"
#include "setuplib/DUID.h"
#include "support/platform/AssertDeath.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace
{
// Gives a two-level position, 0 and then index. One element serves for both levels, as these tests
// look at the banks and not at the elements.
boost::shared_ptr<SeedElementCoordinates> Coordinates(unsigned index)
{
    const boost::shared_ptr<InstallModel::ISeedElement> element(new InstallModel::PropertyElement(
        boost::shared_ptr<RevisionedID>(new RevisionedID(L"app-1.0-core-nu,1.0")),
        InstallModel::WStringPtr(new std::wstring(L"p")), InstallModel::WStringPtr(new std::wstring(L"v"))));
    return SeedElementCoordinates(element).GetChild(index, element);
}

// Without an argument the bank is empty, which is the case the stack treats differently when it
// covers a bank.
boost::shared_ptr<BasicPropertyBank> Bank(const std::map<std::wstring, std::wstring>& values = {})
{
    auto bank = boost::make_shared<BasicPropertyBank>();
    for (const auto& value : values)
        bank->setValue(value.first, value.second);
    return bank;
}

// Three banks over a base: a is empty, b hides the base's x, and c is the top.
TEST(ExecutionStack, ChainsOnlyNonEmptyCoveredBanksAndWritesToTheTop)
{
    const auto base = Bank({{L"x", L"base"}, {L"y", L"base"}});
    const auto a = Bank();
    const auto b = Bank({{L"x", L"b"}});
    const auto c = Bank({{L"z", L"c"}});
    ExecutionStack stack;
    stack.Push(Coordinates(0), a);
    stack.Push(Coordinates(1), b);
    stack.Push(Coordinates(2), c);

    // Just b is recorded: a was empty when it was covered, and c is the top and therefore not
    // covered, though it has a value.
    ASSERT_EQ(1u, stack.NonEmptyStackBottom().size());
    EXPECT_EQ(b, stack.NonEmptyStackBottom()[0]->propertyBank);
    EXPECT_EQ(c, stack.Top().propertyBank);

    const auto view = stack.GetPropertyBank(base);
    // z is found in the top bank, x in b before the base is asked, and y falls through to the
    // base.
    EXPECT_EQ(L"c", view->getValue(L"z"));
    EXPECT_EQ(L"b", view->getValue(L"x"));
    EXPECT_EQ(L"base", view->getValue(L"y"));
    // x is written to c although b already holds it. The lower value is hidden and not replaced,
    // so popping c brings it back.
    view->setValue(L"x", L"written");
    view->setValue(L"w", L"new");
    EXPECT_EQ(L"written", c->getValue(L"x"));
    EXPECT_EQ(L"new", c->getValue(L"w"));
    EXPECT_EQ(L"b", b->getValue(L"x"));
    EXPECT_EQ(L"base", base->getValue(L"x"));
    EXPECT_TRUE(a->getPropertyIds()->empty());

    EXPECT_EQ(c, stack.Pop()->propertyBank);
    EXPECT_EQ(b, stack.Top().propertyBank);
    // b has become the top and must leave the list of covered banks, otherwise it would be chained
    // twice.
    EXPECT_TRUE(stack.NonEmptyStackBottom().empty());
    EXPECT_EQ(b, stack.Pop()->propertyBank);
    EXPECT_EQ(a, stack.Pop()->propertyBank);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_TRUE(stack.NonEmptyStackBottom().empty());
}

// With one entry and no base the view still writes through to the pushed bank, so k and the newly
// written n make two ids.
TEST(ExecutionStack, ViewOfOneElementWithoutBaseIsThatBankAlone)
{
    const auto only = Bank({{L"k", L"v"}});
    ExecutionStack stack;
    stack.Push(Coordinates(0), only);
    const auto view = stack.GetPropertyBank();
    EXPECT_EQ(L"v", view->getValue(L"k"));
    view->setValue(L"n", L"m");
    EXPECT_EQ(L"m", only->getValue(L"n"));
    EXPECT_EQ(2u, view->getPropertyIds()->size());

    // Nothing on the stack and no base: a new empty bank.
    EXPECT_TRUE(ExecutionStack().GetPropertyBank()->getPropertyIds()->empty());
}

TEST(ExecutionStack, PopBackTakesTheLastEntry)
{
    // Two distinct values make sure that the entry is taken from the end, and that the other one
    // stays in the list.
    std::vector<boost::shared_ptr<int>> list{boost::make_shared<int>(1), boost::make_shared<int>(2)};
    EXPECT_EQ(2, *PopBack(list));
    EXPECT_EQ(1u, list.size());
}

TEST(ExecutionStackDeathTest, PopThatLeavesARecordedElementBehindFailsTheAssertion)
{
    // A covered bank that is emptied behind the stack's back keeps its entry in
    // nonEmptyStackBottom when it is uncovered; emptying the stack then fails.
    EXPECT_VELMORA_ASSERT(
        {
            const auto a = Bank({{L"k", L"v"}});
            ExecutionStack stack;
            stack.Push(Coordinates(0), a);
            stack.Push(Coordinates(1), Bank());
            a->Clear();
            stack.Pop();
            stack.Pop();
        },
        "nonEmptyStackBottom\\.empty\\(\\)\\)");
}
} // namespace
