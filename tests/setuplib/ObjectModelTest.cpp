/*
 * Pins down the mapping between object model values and their suffixes "64", "32" and "nu", the
 * order in which All lists them, and what happens to input outside the set. Such input ends the
 * process, so it is tested in death tests, where a child process runs the statement and its stderr
 * is matched against a pattern.
 */
#include "setuplib/ObjectModel.h"

#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <boost/make_shared.hpp>
#include <cstdio>
#include <gtest/gtest.h>

namespace
{
// Inside a death test the child's log lines are only visible on stderr.
struct StderrEcho : ILogTarget
{
    void Write(const LogRecord& record) override
    {
        std::fprintf(stderr, "log: %ls\n", record.text.c_str());
    }
};

// Called inside the death test statement, so the target is added in the child and the parent's log
// stays as it was.
void EchoLogToStderr()
{
    InstallLog::AddTarget(boost::make_shared<StderrEcho>());
}

TEST(ObjectModel, SuffixesAndValuesRoundTrip)
{
    EXPECT_EQ(0, ObjectModel::_64);
    EXPECT_EQ(1, ObjectModel::_32);
    // The highest value, which makes 3 the nearest number outside the enumeration for the death
    // test below.
    EXPECT_EQ(2, ObjectModel::nu);
    for (const ObjectModel::ObjectModel model : {ObjectModel::_64, ObjectModel::_32, ObjectModel::nu})
    {
        const std::wstring suffix = ObjectModel::ToSuffix(model);
        EXPECT_TRUE(ObjectModel::isValidObjectModelString(suffix));
        EXPECT_EQ(model, ObjectModel::FromString(suffix));
    }
    EXPECT_EQ(L"64", ObjectModel::ToSuffix(ObjectModel::_64));
    EXPECT_EQ(L"32", ObjectModel::ToSuffix(ObjectModel::_32));
    EXPECT_EQ(L"nu", ObjectModel::ToSuffix(ObjectModel::nu));
}

TEST(ObjectModel, AllIsTheSearchOrder)
{
    // Not the numeric order: _32 has the value 1 but comes before _64, which is 0.
    const std::vector<ObjectModel::ObjectModel> expected = {ObjectModel::_32, ObjectModel::_64,
                                                            ObjectModel::nu};
    EXPECT_EQ(expected, ObjectModel::All());
}

TEST(ObjectModel, OnlyExactSuffixesAreValid)
{
    for (const wchar_t* text : {L"NU", L"Nu", L"", L"86", L" 32", L"32 ", L"6"})
        EXPECT_FALSE(ObjectModel::isValidObjectModelString(text));
}

TEST(ObjectModelDeathTest, UnknownSuffixIsFatal)
{
    EXPECT_VELMORA_ASSERT(ObjectModel::FromString(L"NU"), "false\\).*Not an object model: \"NU\"");
    // The pattern (.|\n)* bridges the lines between the log line and the assertion, so both must
    // appear, in that order.
    EXPECT_DEATH(
        {
            EchoLogToStderr();
            ObjectModel::FromString(L"NU");
        },
        "log: ObjectModel::FromString\\(\\): Unknown object model string:NU\n(.|\n)*Assert\\(false\\)");
}

TEST(ObjectModelDeathTest, UnknownValueIsFatal)
{
    EXPECT_DEATH(
        {
            EchoLogToStderr();
            ObjectModel::ToSuffix(static_cast<ObjectModel::ObjectModel>(3));
        },
        "log: ObjectModel::ToSuffix\\(\\): Unknown object model\\.(.|\n)*Assert\\(false\\)(.|\n)*An object "
        "model value "
        "outside the enumeration: 3");
}
} // namespace
