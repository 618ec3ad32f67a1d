#include "trust/PosixChecksum.h"

#include "support/platform/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

namespace velmora_test_posix_checksum
{
namespace
{
using namespace Trust;

/// Contents of many lengths: every remainder of the eight-byte steps, and all byte values.
std::string Bytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

/// The checksums, as cksum(1) of GNU coreutils prints them, of contents the record of an
/// engine copy and its check must agree on; read from a descriptor, the first bytes are
/// kept on the way when asked for.
TEST(PosixChecksum, GivesWhatCksumPrints)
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
        const int fd = open(temp.WriteFile("f", row.content).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        FileChecksum fromFile;
        std::string head;
        EXPECT_EQ(0, ChecksumOpenFile(SystemFileCalls(), fd, fromFile, &head, 100));
        close(fd);
        EXPECT_EQ(ChecksumBytes(row.content), fromFile);
        EXPECT_EQ(row.content.substr(0, 100), head);
    }
}

/// The eight-byte steps give the CRC of one table look-up a byte, whatever the length and
/// wherever a piece ends.
TEST(PosixChecksum, TheTunedCrcIsTheByteWiseOne)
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

} // namespace
} // namespace velmora_test_posix_checksum
