/*
 * Looks up dialog declarations by name, first in a table taken from the install model and then in
 * an XML file of that name in the dialog folder, and checks the result together with what is
 * logged. FindDialogDeclaration gives the declaration or null, while GetDialogPropertyIdSet and
 * CollectDialogPropertyIds turn it into lower-cased property ids. Each test sets up its own
 * temporary folder and table, so that the source of an answer can be told from its properties. A
 * table hit logs nothing, the fallback to a file logs a warning, and a failure logs errors.
 */
#include "velmora/sequencing/DialogDeclarationLookup.h"

#include "ProductSequenceFixtures.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
using productsequencefixtures::DialogDeclaration;
using productsequencefixtures::DialogFileXml;
using testsupport::LogCapture;

typedef std::vector<std::wstring> Texts;
typedef std::set<std::wstring> IdSet;

struct DialogFolder
{
    DialogFolder() : folder(temp.WSub("dialogs/")), table(boost::make_shared<DialogDeclarationMap>())
    {
    }

    // Must stay declared before folder, whose initializer calls it; members are built in the order
    // of their declaration.
    testsupport::TempFolder temp;
    std::wstring folder;
    boost::shared_ptr<DialogDeclarationMap> table;
};

TEST(DialogDeclarationLookup, TakesTheInstallModelsDeclarationFirst)
{
    DialogFolder dialogs;
    (*dialogs.table)[L"Welcome"] =
        DialogDeclaration(L"Welcome", {L"InstallDir", L"Mode"}, {L"UserName", L"Mode"});
    // Offers a different property under the same name, so a lookup that read the file would show
    // up as "fromfile" in the id set.
    dialogs.temp.WriteFile("dialogs/Welcome.xml", DialogFileXml("Welcome", {"FromFile"}, {}));

    LogCapture log;
    const boost::shared_ptr<DialogDeclarationData> data =
        FindDialogDeclaration(L"Welcome", dialogs.table, dialogs.folder);
    ASSERT_TRUE(data);
    EXPECT_EQ(2u, data->readList->size());
    EXPECT_EQ(2u, data->writeList->size());
    EXPECT_TRUE(data->validatorList->empty());
    EXPECT_TRUE(data->layoutList->empty());
    EXPECT_FALSE(data->allProperties);
    // The set joins the read and the write list: InstallDir and Mode with UserName and Mode give
    // three ids, since Mode counts once.
    EXPECT_EQ((IdSet{L"installdir", L"mode", L"username"}),
              *GetDialogPropertyIdSet(L"Welcome", dialogs.table, dialogs.folder));
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST(DialogDeclarationLookup, FallsBackToTheDialogFileWithAWarning)
{
    // The table has the key "Setup" but a null declaration, which has to count as not found just
    // like a missing key.
    DialogFolder dialogs;
    (*dialogs.table)[L"Setup"] = boost::shared_ptr<InstallModel::IDialogDeclaration>();
    dialogs.temp.WriteFile("dialogs/Setup.xml", DialogFileXml("Setup", {"InstallDir"}, {"SerialNumber"}));
    const std::wstring warning =
        L"Dialog \"Setup\" declaration is not found in Install Model. Falling back to "
        L"reading " +
        dialogs.temp.WSub("dialogs/Setup.xml");

    // A folder without its closing separator names the same file, never a sibling of
    // the dialog folder.
    for (const std::wstring& folder : {dialogs.folder, dialogs.temp.WSub("dialogs")})
    {
        SCOPED_TRACE(std::string(folder.begin(), folder.end()));
        LogCapture log;
        // The function adds to the caller's set, so an id that was there before must survive the
        // call.
        IdSet ids = {L"earlier"};
        CollectDialogPropertyIds(L"Setup", dialogs.table, folder, ids);
        EXPECT_EQ((IdSet{L"earlier", L"installdir", L"serialnumber"}), ids);
        EXPECT_EQ((Texts{warning}), log.Lines(InstallLog::WarnLevel));
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

TEST(DialogDeclarationLookup, AMissingOrMisnamedFileGivesNoDeclaration)
{
    DialogFolder dialogs;
    // The name inside the file differs from the file name only in the case of its first letter,
    // and that is enough for a mismatch.
    dialogs.temp.WriteFile("dialogs/Setup.xml", DialogFileXml("setup", {"InstallDir"}, {}));
    const std::string missing = dialogs.temp.Sub("dialogs/Gone.xml");
    struct Case
    {
        const wchar_t* name;
        Texts errors;
    };
    const Case cases[] = {
        {L"Gone",
         {L"Could not open file " + std::wstring(missing.begin(), missing.end()),
          L"Dialog \"Gone\" not found."}},
        {L"Setup",
         {L"Dialog Name mismatch: name file: " + dialogs.temp.WSub("dialogs/Setup.xml") + L" is [setup]"}},
    };
    for (const Case& c : cases)
    {
        // The length is enough to tell the rows apart: 4 for "Gone" and 5 for "Setup".
        SCOPED_TRACE(std::wstring(c.name).size());
        LogCapture log;
        EXPECT_FALSE(FindDialogDeclaration(c.name, dialogs.table, dialogs.folder));
        EXPECT_EQ(c.errors, log.Lines(InstallLog::ErrorLevel));
        // The second lookup logs again. On failure it still returns a set, an empty one, so the
        // result can be dereferenced without a null check.
        log.Clear();
        EXPECT_TRUE(GetDialogPropertyIdSet(c.name, dialogs.table, dialogs.folder)->empty());
    }
}

TEST(DialogDeclarationLookup, ANameThatCouldLeaveTheDialogFolderIsNotFound)
{
    DialogFolder dialogs;
    // Each would be a readable declaration if the name reached the file system.
    dialogs.temp.WriteFile("secret.xml", DialogFileXml("../secret", {"Password"}, {}));
    dialogs.temp.WriteFile("dialogs/sub/Page.xml", DialogFileXml("sub/Page", {"Password"}, {}));
    dialogs.temp.WriteFile("dialogs/x.xml", DialogFileXml("x", {"Password"}, {}));
    // The length 3 is needed for the last name; without it the string would end at the NUL and
    // become "x", for which a file exists.
    const std::wstring names[] = {L"../secret", L"sub/Page", L"..\\secret", std::wstring(L"x\0y", 3)};
    for (const std::wstring& name : names)
    {
        SCOPED_TRACE(name.size());
        LogCapture log;
        EXPECT_FALSE(FindDialogDeclaration(name, dialogs.table, dialogs.folder));
        // A single line in all means that neither the fallback warning nor a failed open was
        // logged, so the name was turned down before a path was tried.
        ASSERT_EQ(1u, log.Lines().size()) << log.Dump();
        EXPECT_EQ(1u, log.Lines(InstallLog::ErrorLevel).size());
        EXPECT_TRUE(log.Contains(L"Dialog not found; its name holds \"/\", \"\\\" or NUL"));
    }
}
} // namespace
