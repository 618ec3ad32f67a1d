/*
 * Answers property ids of the form "$env$" plus a name from the environment, which
 * ScopedSystemFacts replaces with a fake one for the length of a test. A lookup tries the exact
 * name first and then goes through all variables without regard to case. That second step and the
 * listing of ids need a read of the whole environment, which can fail on its own. The tests cover
 * both ways, the listing and what a dump may show.
 */
#include "velmora/sequencing/DynamicSpecialPropertyBank.h"

#include "ProductSequenceFixtures.h"
#include "properties/DumpPropertyBank.h"
#include "properties/Property.h"
#include "setuplib/StringConversion.h"
#include "support/platform/FakeSystemFacts.h"
#include "support/platform/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using testsupport::LogCapture;
using testsupport::ScopedSystemFacts;

typedef std::vector<std::wstring> Texts;

/// A machine whose environment has two names differing only in case.
void FillEnvironment(ScopedSystemFacts& facts)
{
    // The empty value is there to tell a variable that is set to nothing from one that is missing.
    facts.Fake().environment = {{L"PATH", L"/usr/bin"},
                                {L"Path", L"/opt/bin"},
                                {L"HOME", L"/home/tester"},
                                {L"EMPTY", L""},
                                {L"API_TOKEN", L"s3cret"}};
}

TEST(DynamicSpecialPropertyBank, AnswersEachVariableWithoutRegardToCasePreferringTheExactName)
{
    ScopedSystemFacts facts;
    FillEnvironment(facts);
    const boost::shared_ptr<IPropertyBank> bank = CreateDynamicSpecialPropertyBank();
    const struct
    {
        const wchar_t* id;
        const wchar_t* value; ///< null: no property
    } cases[] = {
        {L"$env$HOME", L"/home/tester"},
        {L"$ENV$home", L"/home/tester"},
        {L"$env$PATH", L"/usr/bin"},
        {L"$env$Path", L"/opt/bin"},
        // Neither spelled so: the first in name order, "PATH" before "Path".
        {L"$env$path", L"/usr/bin"},
        {L"$Env$pATH", L"/usr/bin"},
        {L"$env$EMPTY", L""},
        {L"$env$", nullptr},
        {L"$env$MISSING", nullptr},
        {L"env$HOME", nullptr},
        {L"$envHOME", nullptr},
    };
    LogCapture log;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ToUtf8String(c.id));
        productsequencefixtures::ExpectAnswer(*bank, c.id, c.value);
    }
    // An id without a variable is a normal answer and must not be logged as an error.
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

TEST(DynamicSpecialPropertyBank, ListsEveryVariableLowerCasedAndKeepsTheValuesOutOfADump)
{
    ScopedSystemFacts facts;
    FillEnvironment(facts);
    // A sixth variable, yet the listing and the count below stay at five: a name that begins with
    // "=" is left out.
    facts.Fake().environment[L"=C:"] = L"C:\\";
    const boost::shared_ptr<IPropertyBank> bank = CreateDynamicSpecialPropertyBank();

    // "PATH" and "Path" become the same id once lower-cased, and it is listed twice, one entry for
    // each variable.
    EXPECT_EQ((Texts{L"$env$api_token", L"$env$empty", L"$env$home", L"$env$path", L"$env$path"}),
              *bank->getPropertyIds());

    LogCapture log;
    DumpPropertyBank(bank, boost::shared_ptr<IPropertyAttributeProvider>());
    EXPECT_TRUE(log.Contains(L"| Number of properties: 5"));
    EXPECT_FALSE(log.Contains(L"s3cret")) << log.Dump();
}

TEST(DynamicSpecialPropertyBank, AFailedReadOfTheEnvironmentLeavesOnlyTheExactNames)
{
    ScopedSystemFacts facts;
    FillEnvironment(facts);
    facts.Fake().environmentError = 12;
    const boost::shared_ptr<IPropertyBank> bank = CreateDynamicSpecialPropertyBank();
    LogCapture log;

    EXPECT_TRUE(bank->getPropertyIds()->empty());
    // The exact name is asked for directly, so it is answered although the whole environment
    // cannot be read. "home" has no exact match and needs that read, so it finds nothing.
    EXPECT_EQ(L"/home/tester", bank->getValue(L"$env$HOME"));
    EXPECT_FALSE(bank->getProperty(L"$env$home"));

    const std::wstring failure = L"DynamicSpecialPropertyBank::getEnvMap() failed (12)";
    // One line comes from the listing and one from the lookup of "home". A failed read is not
    // remembered, so each call tries again and logs again.
    EXPECT_EQ((Texts{failure, failure}), log.Lines(InstallLog::ErrorLevel));
}
} // namespace
