#include "setuplib/FileChecksum.h"

#include "setuplib/StringConversion.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>

namespace velmora_test_file_checksum
{
namespace
{
/// Contents of many lengths: every remainder of the eight-byte steps, and all byte values.
std::string Bytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

/// The checksums, as cksum(1) of GNU coreutils prints them, of contents the launcher's
/// check and the engine's must agree on.
TEST(FileChecksum, GivesWhatCksumPrints)
{
    const std::string block = [] {
        std::string bytes;
        for (int i = 0; i < 256; ++i)
            bytes += static_cast<char>(i);
        return bytes;
    }();
    std::string everyByte;
    for (int i = 0; i < 300; ++i)
        everyByte += block;
    const struct
    {
        std::string content;
        const char* line;
    } cases[] = {
        {"", "4294967295 0 f"},           {"a", "1220704766 1 f"},
        {"123456789", "930766865 9 f"},   {std::string(70000, 'x'), "4215398528 70000 f"},
        {everyByte, "821533005 76800 f"},
    };
    testsupport::TempFolder temp;
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(row.line, ChecksumLine(ChecksumBytes(row.content), "f"));
        FileChecksum fromFile;
        std::wstring reason;
        ASSERT_TRUE(ChecksumFile(ToWideString(temp.WriteFile("f", row.content)), fromFile, reason))
            << ToUtf8String(reason);
        EXPECT_EQ(ChecksumBytes(row.content), fromFile);
    }
}

/// The eight-byte steps give the CRC of one table look-up a byte, whatever the length and
/// wherever a piece ends.
TEST(FileChecksum, TheTunedCrcIsTheByteWiseOne)
{
    for (std::size_t size = 0; size < 100; ++size)
    {
        const std::string bytes = Bytes(size, static_cast<unsigned>(size));
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::uint32_t plain = UpdatePosixCrcByteWise(0x12345678u, data, size);
        ASSERT_EQ(plain, UpdatePosixCrc(0x12345678u, data, size)) << size;
        for (std::size_t cut = 0; cut <= size; cut += 3)
            ASSERT_EQ(plain, UpdatePosixCrc(UpdatePosixCrc(0x12345678u, data, cut), data + cut, size - cut))
                << size << " cut at " << cut;
    }
}

TEST(FileChecksum, SaysWhyAFileCannotBeRead)
{
    testsupport::TempFolder temp;
    FileChecksum checksum;
    std::wstring reason;
    EXPECT_FALSE(ChecksumFile(temp.WSub("missing"), checksum, reason));
    EXPECT_EQ(temp.WSub("missing") + L": No such file or directory", reason);
    EXPECT_FALSE(ChecksumFile(temp.WPath(), checksum, reason));
    EXPECT_EQ(temp.WPath() + L" is not a regular file", reason);
    // A named pipe is not waited on.
    ASSERT_EQ(0, ::mkfifo(temp.Sub("pipe").c_str(), 0600));
    EXPECT_FALSE(ChecksumFile(temp.WSub("pipe"), checksum, reason));
    EXPECT_EQ(temp.WSub("pipe") + L" is not a regular file", reason);
}
} // namespace
} // namespace velmora_test_file_checksum
