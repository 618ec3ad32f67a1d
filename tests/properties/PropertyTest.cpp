/*
 * Pins down that a property's id and value can be copied, renamed and changed without disturbing
 * each other or another object. It also covers the log lines a property leaves and the refusal of
 * an empty id, in the constructor as well as in SetId, while an empty value is accepted.
 */
#include "properties/Property.h"

#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
TEST(Property, CopiesAreIndependent)
{
    const boost::shared_ptr<Property> original(new Property(L"InstallDir", L"a"));
    const boost::shared_ptr<Property> fromPointer(new Property(original));
    Property copied(*original);
    Property assigned(L"x", L"y");
    assigned = *original;

    // The changes come after all three copies are made, so a buffer shared with the original would
    // show up in the checks on it below.
    fromPointer->SetValue(L"b");
    copied.SetValue(L"c");
    assigned.SetId(L"Other");
    assigned.SetValue(L"d");

    EXPECT_EQ(L"InstallDir", original->GetId());
    EXPECT_EQ(L"a", original->GetValue());
    EXPECT_EQ(L"InstallDir", fromPointer->GetId());
    EXPECT_EQ(L"b", fromPointer->GetValue());
    EXPECT_EQ(L"c", copied.GetValue());
    EXPECT_EQ(L"Other", assigned.GetId());
}

// The id and the value share one buffer: changing either keeps the other whole, whichever
// grows or shrinks.
TEST(Property, RenamingOrRevaluingKeepsTheOtherPart)
{
    // The id grows from 3 to 24 characters, the value then drops to nothing, and last the id
    // shrinks to one while the value grows past its first length.
    Property property(L"Dir", L"/opt/suite");
    property.SetId(L"core-4.0-core$InstallDir");
    EXPECT_EQ(L"core-4.0-core$InstallDir", property.GetId());
    EXPECT_EQ(L"/opt/suite", property.GetValue());
    property.SetValue(L"");
    EXPECT_EQ(L"core-4.0-core$InstallDir", property.GetId());
    EXPECT_EQ(L"", property.GetValue());
    property.SetId(L"D");
    property.SetValue(L"\u00E4\u20AC longer than before");
    EXPECT_EQ(L"D", property.GetId());
    EXPECT_EQ(L"\u00E4\u20AC longer than before", property.GetValue());
}

TEST(Property, EmptyValueIsAllowed)
{
    Property property(L"Dir", L"");
    EXPECT_EQ(L"", property.GetValue());
}

TEST(Property, DestructorLeavesATraceLineAndDumpADebugLine)
{
    // The capture outlives the inner block, so it still records when the property is destroyed at
    // the closing brace.
    testsupport::LogCapture capture;
    {
        Property property(L"core-4.0-core$Dir", L"/opt/x");
        property.Dump();
    }
    const std::vector<std::wstring> debug = capture.Lines(InstallLog::DebugLevel);
    ASSERT_EQ(1u, debug.size());
    EXPECT_EQ(L"| Property:         core-4.0-core$Dir = /opt/x", debug[0]);
    EXPECT_EQ((std::vector<std::wstring>{L"Destroy property: core-4.0-core$Dir"}),
              capture.Lines(InstallLog::TraceLevel));
}

TEST(PropertyDeathTest, EmptyIdEndsTheProcess)
{
    EXPECT_VELMORA_ASSERT(Property(L"", L"v"), "!id_\\.empty \\(\\)\\)");
    EXPECT_VELMORA_ASSERT(Property(L"a", L"v").SetId(L""), "!newId\\.empty \\(\\)\\)");
}
} // namespace
