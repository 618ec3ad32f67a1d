/*
 * Checks that the path wrapper takes and returns wide text while following Poco's rules for
 * splitting and joining. One path object is changed step by step in the first test, so the order
 * of its calls matters.
 */
#include "PocoWrapper/Path.h"

#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
TEST(PocoWrapperPath, AnswersInWideText)
{
    PocoWrapper::Path path(L"/opt/Prödukt/dunit/seed.backup.xml");
    EXPECT_EQ(L"/opt/Prödukt/dunit/seed.backup.xml", path.toString());
    // Depth counts folders and leaves out the file name: opt, Prödukt and dunit make 3. Folder
    // indexes start at 0, so index 1 is Prödukt.
    EXPECT_EQ(3, path.depth());
    EXPECT_EQ(L"Prödukt", path.directory(1));
    EXPECT_EQ(L"seed.backup.xml", path.getFileName());
    EXPECT_EQ(L"seed.backup", path.getBaseName());
    EXPECT_EQ(L"xml", path.getExtension());
    EXPECT_EQ(L"", path.getDevice());
    EXPECT_EQ(L"/opt/Prödukt/dunit/", path.parent().toString());

    path.setFileName(L"seed.xml");
    EXPECT_EQ(L"/opt/Prödukt/dunit/seed.xml", path.toString());
    // The file name becomes the last folder, which adds the closing separator; makeFile() turns it
    // back.
    EXPECT_EQ(L"/opt/Prödukt/dunit/seed.xml/", path.makeDirectory().toString());
    EXPECT_EQ(L"/opt/Prödukt/dunit/seed.xml", path.makeFile().toString());

    path.assign(L"/a/b");
    EXPECT_EQ(L"/a/b", path.toString());
    path.assign(Poco::Path("/c/"));
    EXPECT_EQ(L"/c/", path.toString());
}

TEST(PocoWrapperPath, FolderForms)
{
    EXPECT_EQ(L"/a/b/", PocoWrapper::Path::forDirectory(L"/a/b").toString());
    // The first argument is taken as a folder even without a trailing separator, so "b" is kept
    // and not replaced by the file name.
    EXPECT_EQ(L"/a/b/c.txt", PocoWrapper::Path(Poco::Path("/a/b"), L"c.txt").toString());
    EXPECT_EQ(L"/a/b/c.txt", PocoWrapper::Path(Poco::Path("/a/b/"), L"c.txt").toString());
    EXPECT_TRUE(PocoWrapper::Path(L"rel/x").absolute().isAbsolute());
    PocoWrapper::Path relative(L"rel/x");
    EXPECT_TRUE(relative.makeAbsolute().isAbsolute());
}

TEST(PocoWrapperPath, TempIsTheRedirectedFolderWithTrailingSeparator)
{
    testsupport::TempFolder folder;
    EXPECT_EQ(folder.WSub("tmp/"), PocoWrapper::Path::temp());
}
} // namespace
