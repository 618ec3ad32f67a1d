/*
 * Checks ReadStandaloneDialogFile on files written to a temporary folder. A file with a dialog
 * root gives a declaration; otherwise the answer is null and an error is logged.
 */
#include "model/StandaloneDialogFile.h"

#include "model/ProductSeedFixtures.h"
#include "setuplib/DUID.h"
#include "support/platform/LogCapture.h"
#include "support/platform/OptionalText.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
using testsupport::Text;

TEST(StandaloneDialogFile, ReadsTheDialogRootAsAProductLevelDeclaration)
{
    testsupport::TempFolder temp;
    temp.WriteFile("Finish.xml", modeltest::DialogFile("", R"(<identifier id="Finish"/>
        <writeProperties><property id="Done"/></writeProperties>)"));

    const boost::shared_ptr<InstallModel::IDialogDeclaration> dialog =
        ReadStandaloneDialogFile(temp.WSub("Finish.xml"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(L"Finish", Text(dialog->GetIdentifier()));
    EXPECT_EQ(1u, dialog->GetWriteProperties()->count(L"Done"));
    // The source DU is present but its text is empty, so code that dereferences it works for a
    // product-level dialog too.
    ASSERT_TRUE(dialog->GetSourceDU());
    EXPECT_EQ(L"", dialog->GetSourceDU()->w_str());
}

TEST(StandaloneDialogFile, AFileThatIsNoDialogGivesNoneAfterTheLoadersLine)
{
    testsupport::TempFolder temp;
    // The three names fail differently: unclosed markup, well-formed XML with another root, and a
    // file that is never written.
    temp.WriteFile("broken.xml", "<dialog><identifier id=\"x\"></dialog>");
    temp.WriteFile("other.xml", "<productSeed/>");
    for (const char* name : {"broken.xml", "other.xml", "missing.xml"})
    {
        SCOPED_TRACE(name);
        // A fresh capture for each name keeps one file's error line from satisfying the check for
        // the next.
        testsupport::LogCapture log;
        EXPECT_FALSE(ReadStandaloneDialogFile(temp.WSub(name)));
        EXPECT_FALSE(log.Lines(InstallLog::ErrorLevel).empty());
    }
}
} // namespace
