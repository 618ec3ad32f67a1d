// The install folder's check of the sample media ("SampleValidators.so" in the product
// DU's UI binary folder), called as the engine calls it: the folders the installation
// cannot use, each with its reason, and those it can.
#include "properties/IPropertyProvider.h"
#include "support/platform/OrdinaryUser.h"
#include "support/platform/TempFolder.h"
#include "ui/ValidatorEntryPoint.h"

#include <boost/make_shared.hpp>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

// Converts byte by byte, so it suits ASCII text only.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

/// The two values the check reads.
class Values final : public IPropertyProvider
{
  public:
    Values(const std::wstring& folder, const std::wstring& engineFolder)
        : m_values{{L"InstallDir", folder}, {L"$velmora$folder", engineFolder}}
    {
    }
    // Answers null, and getPropertyIds an empty list: the values can be had through getValue
    // alone.
    boost::shared_ptr<Property> getProperty(const std::wstring&) override
    {
        return boost::shared_ptr<Property>();
    }
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override
    {
        return boost::make_shared<std::vector<std::wstring>>();
    }
    std::wstring getValue(const std::wstring& id) override
    {
        // An id outside the table reads as empty, the same as a folder that was not entered.
        const auto found = m_values.find(id);
        return found == m_values.end() ? std::wstring() : found->second;
    }

  private:
    std::map<std::wstring, std::wstring> m_values;
};

class SampleValidatorsTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string library = std::string(VELMORA_SAMPLE_MEDIA_DIR) +
                                    "/dunit/sample.product-1.0-core-nu/actions/SampleValidators.so";
        // RTLD_NOW binds the library's symbols at load, so a missing one fails here with a dlerror
        // text and not in the middle of a check.
        m_handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m_handle) << dlerror();
        m_dispatch = reinterpret_cast<ValidatorsDispatchEntryPoint>(dlsym(m_handle, "ValidatorsDispatch"));
        ASSERT_NE(nullptr, m_dispatch);
    }
    void TearDown() override
    {
        // TearDown runs even after a failed assertion in SetUp, when the handle may still be null.
        // Once the library is closed, m_dispatch must not be called.
        if (m_handle != nullptr)
            dlclose(m_handle);
    }

    /// The check's answer for the folder, with the reason it wrote after a "|".
    std::wstring Check(const std::wstring& folder, const std::string& engineFolder)
    {
        const std::wstring function = L"InstallFolder";
        const std::wstring property = L"InstallDir";
        const std::wstring arguments;
        std::wstring output;
        // Strings are passed by address and the reason comes back through output. A usable folder
        // gives "0|": answer 0 and no reason.
        const int answer = m_dispatch(&function, &property, &arguments,
                                      boost::make_shared<Values>(folder, Wide(engineFolder)), &output);
        return std::to_wstring(answer) + L"|" + output;
    }

    testsupport::TempFolder temp;
    void* m_handle = nullptr;
    ValidatorsDispatchEntryPoint m_dispatch = nullptr;
};

TEST_F(SampleValidatorsTest, RefusesAFolderTheInstallationCannotUseWithTheReason)
{
    // The closing slash matters, as the paths below are made by appending to it: media + "velmora"
    // is the engine folder inside the media.
    const std::string media = temp.Sub("media/");
    fs::create_directories(media + "velmora");
    fs::create_directories(temp.Sub("existing"));
    temp.WriteFile("afile", "x");
    // 300 characters is over the 255-byte limit that common Linux file systems set for one name.
    const std::string longName(300, 'n');
    // Each expected text is the answer, a bar and the reason's text id. For a file in the path the
    // reason also names the culprit: "afile/root" is reported as "afile", the part that is not a
    // folder.
    const struct
    {
        const char* name;
        std::wstring folder;
        std::wstring expected;
    } rows[] = {
        {"a new folder below one the user may write", Wide(temp.Sub("new/root/")), L"0|"},
        {"a folder that exists, written with \\ and blanks", L"  " + Wide(temp.Sub("existing")) + L"\\ ",
         L"0|"},
        {"a folder inside the media beside their engine", Wide(media + "product/"), L"0|"},
        {"nothing entered: the required-property check tells", L"", L"0|"},
        {"a relative path", L"relative/path", L"1|#FolderCheck.relative#"},
        {"only separators", L"//", L"1|#FolderCheck.relative#"},
        {"a name longer than the file system allows", Wide(temp.Sub(longName)), L"1|#FolderCheck.tooLong#"},
        {"a file in its path", Wide(temp.Sub("afile/root")),
         L"1|#FolderCheck.notFolder# " + Wide(temp.Sub("afile"))},
        {"the media's folder", Wide(media), L"1|#FolderCheck.media#"},
        {"inside the engine folder", Wide(media + "velmora/x/"), L"1|#FolderCheck.media#"},
        {"the engine folder through ..", Wide(media + "product/../velmora"), L"1|#FolderCheck.media#"},
    };
    for (const auto& row : rows)
    {
        // Adds the row's name to a failure message, since every row fails at the same line.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, Check(row.folder, media + "velmora/"));
    }
    // "new/root/" was accepted above, so a check that made folders while testing them would have
    // left "new" behind.
    EXPECT_FALSE(fs::exists(temp.Sub("new"))) << "a check creates nothing";
}

/// Permissions apply to an ordinary user only: as root every folder may be written.
TEST_F(SampleValidatorsTest, RefusesAFolderTheUserMayNotCreate)
{
    const std::string locked = temp.Sub("locked");
    fs::create_directories(locked);
    // 0711 lets other users pass through the temporary folder without listing it, so the ordinary
    // user can reach "locked". 0555 there allows reading and entering but not writing, so "root"
    // cannot be created inside.
    chmod(temp.Path().c_str(), 0711);
    chmod(locked.c_str(), 0555);
    // The result travels back as text: empty when the answer matched, otherwise the answer itself,
    // which the comparison at the end then prints.
    const std::string answer = testsupport::RunAsOrdinaryUser([&]() -> std::string {
        const std::wstring expected = L"1|#FolderCheck.notWritable# " + Wide(locked);
        // The engine folder lies outside "locked", so the refusal cannot come from the rule about
        // the media.
        const std::wstring got = Check(Wide(locked + "/root/"), temp.Sub("media/velmora/"));
        return got == expected ? std::string() : "refused as " + std::string(got.begin(), got.end());
    });
    EXPECT_EQ("", answer);
}
} // namespace
