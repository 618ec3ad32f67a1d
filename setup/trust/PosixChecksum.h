// The checksum POSIX cksum(1) prints for a file: a CRC of its bytes and of its length,
// and the length. A record of it tells later whether the file is still the one that was
// written: the check of an engine copy compares each of its files with its record.
#pragma once

#include "trust/FileCalls.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Trust
{
/// The CRC and the size of a file's content as cksum(1) gives them.
struct FileChecksum
{
    std::uint32_t crc = 0;
    std::uint64_t size = 0;

    bool operator==(const FileChecksum& other) const
    {
        return crc == other.crc && size == other.size;
    }
    bool operator!=(const FileChecksum& other) const
    {
        return !(*this == other);
    }
};

/// The running CRC of POSIX cksum (polynomial 0x04C11DB7, most significant bit first,
/// starting at 0) over more bytes: feed the content in pieces, then FinishPosixCrc. Eight
/// bytes a step through eight tables; the plain form is one table look-up a byte
/// (UpdatePosixCrcByteWise), which the test holds it to.
std::uint32_t UpdatePosixCrc(std::uint32_t crc, const unsigned char* data, std::size_t size);

/// The same CRC one byte at a time: the definition the tuned UpdatePosixCrc keeps to.
std::uint32_t UpdatePosixCrcByteWise(std::uint32_t crc, const unsigned char* data, std::size_t size);

/// The checksum cksum(1) prints for content of `size` bytes whose running CRC is `crc`:
/// the length's bytes fed in after the content (least significant first, as many as
/// it has), then the CRC complemented.
FileChecksum FinishPosixCrc(std::uint32_t crc, std::uint64_t size);

/// The checksum of the bytes (the whole content of a file).
FileChecksum ChecksumBytes(const std::string& bytes);

/// Reads the open file `fd` from where it stands to its end and gives the checksum of
/// what it read; the first `headLimit` bytes of it also go into `head` when that is given
/// (what a check of the file's format reads, without reading the file twice). 0, or the
/// system's error number of the read that failed.
int ChecksumOpenFile(FileCalls& calls, int fd, FileChecksum& checksum, std::string* head = nullptr,
                     std::size_t headLimit = 0);

/// One line of cksum's output for the checksum and the name: "<crc> <size> <name>".
std::string ChecksumLine(const FileChecksum& checksum, const std::string& name);
} // namespace Trust
