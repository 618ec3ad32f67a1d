#include "trust/PosixChecksum.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace Trust
{
namespace
{
const std::uint32_t Polynomial = 0x04C11DB7u;
/// How much of a file is read at once.
const std::size_t ReadBlockSize = 1 << 16;

/// Table t holds the CRC of a byte followed by t zero bytes: eight bytes are then taken
/// in one step, each through its own table.
struct CrcTables
{
    std::uint32_t table[8][256] = {};

    constexpr CrcTables()
    {
        for (std::uint32_t byte = 0; byte < 256; ++byte)
        {
            std::uint32_t crc = byte << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ Polynomial : crc << 1;
            table[0][byte] = crc;
        }
        for (int t = 1; t < 8; ++t)
            for (std::uint32_t byte = 0; byte < 256; ++byte)
                table[t][byte] = (table[t - 1][byte] << 8) ^ table[0][table[t - 1][byte] >> 24];
    }
};

constexpr CrcTables Tables;

/// The eight-byte steps of UpdatePosixCrc, over a multiple of eight bytes. Every read stays
/// inside [data, data + size) and every table index is one byte, so the sanitizers'
/// checks of each access (five times the loop's own work) are left out of this loop
/// alone: a check of an engine copy reads tens of megabytes through it.
__attribute__((no_sanitize("address", "undefined"))) std::uint32_t UpdateEightAtATime(
    std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    const auto& t = Tables.table;
    for (const unsigned char* end = data + size; data != end; data += 8)
    {
        const std::uint32_t first =
            crc ^ (static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
                   static_cast<std::uint32_t>(data[2]) << 8 | data[3]);
        crc = t[7][first >> 24] ^ t[6][(first >> 16) & 0xFF] ^ t[5][(first >> 8) & 0xFF] ^
              t[4][first & 0xFF] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    return crc;
}
} // namespace

std::uint32_t UpdatePosixCrcByteWise(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ Tables.table[0][(crc >> 24) ^ data[i]];
    return crc;
}

std::uint32_t UpdatePosixCrc(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    const std::size_t whole = size - size % 8;
    crc = UpdateEightAtATime(crc, data, whole);
    return UpdatePosixCrcByteWise(crc, data + whole, size - whole);
}

FileChecksum FinishPosixCrc(std::uint32_t crc, std::uint64_t size)
{
    for (std::uint64_t length = size; length != 0; length >>= 8)
    {
        const unsigned char byte = static_cast<unsigned char>(length & 0xFF);
        crc = UpdatePosixCrcByteWise(crc, &byte, 1);
    }
    FileChecksum checksum;
    checksum.crc = ~crc;
    checksum.size = size;
    return checksum;
}

FileChecksum ChecksumBytes(const std::string& bytes)
{
    return FinishPosixCrc(
        UpdatePosixCrc(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), bytes.size());
}

int ChecksumOpenFile(FileCalls& calls, int fd, FileChecksum& checksum, std::string* head,
                     std::size_t headLimit)
{
    std::vector<unsigned char> buffer(ReadBlockSize);
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    if (head != nullptr)
        head->clear();
    for (;;)
    {
        const ssize_t count = calls.Read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            break;
        const std::size_t read = static_cast<std::size_t>(count);
        if (head != nullptr && head->size() < headLimit)
            head->append(reinterpret_cast<const char*>(buffer.data()),
                         std::min(read, headLimit - head->size()));
        crc = UpdatePosixCrc(crc, buffer.data(), read);
        size += read;
    }
    checksum = FinishPosixCrc(crc, size);
    return 0;
}

std::string ChecksumLine(const FileChecksum& checksum, const std::string& name)
{
    return std::to_string(checksum.crc) + " " + std::to_string(checksum.size) + " " + name;
}
} // namespace Trust
