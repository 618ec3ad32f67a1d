/*
 * Converts between wide text and UTF-8 and moves the bytes with plain read and write calls. Output
 * goes from Print to Write, which encodes the whole text before its first system call. Input goes
 * from ReadSecretLine to ReadLine, which gathers bytes up to the line feed and decodes only then,
 * so no character is split between two conversions. Nothing is kept between calls but the
 * terminal's own settings, which ReadSecretLine changes and puts back.
 */
#include "ConsoleTerminal.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace console
{
namespace
{
const wchar_t Replacement = 0xFFFD;

bool IsScalar(unsigned long c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

/// Reads one byte of standard input; false at its end or on an error other than an
/// interruption.
bool ReadByte(char& byte)
{
    for (;;)
    {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1)
            return true;
        // A result of 0 is the end of input and leaves errno unset, so errno counts only after a
        // negative result.
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}
} // namespace

std::string ToUtf8(const std::wstring& text)
{
    std::string bytes;
    for (const wchar_t wide : text)
    {
        unsigned long c = static_cast<unsigned long>(wide);
        // A negative wchar_t has become a huge unsigned value, so it is replaced too, before a
        // byte length is chosen.
        if (!IsScalar(c))
            c = Replacement;
        if (c < 0x80)
        {
            bytes += static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            // U+20AC becomes E2 82 AC: the top bits are 2, the middle six 2 and the last six 0x2C.
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

std::wstring FromUtf8(const std::string& bytes)
{
    std::wstring text;
    std::string::size_type i = 0;
    while (i < bytes.size())
    {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        unsigned long c = 0;
        // The smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        unsigned long least = 0;
        if (lead < 0x80)
            length = 1, c = lead;
        else if ((lead & 0xE0) == 0xC0)
            length = 2, c = lead & 0x1F, least = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, c = lead & 0x0F, least = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            length = 4, c = lead & 0x07, least = 0x10000;
        int taken = 1;
        bool valid = length > 0;
        for (; valid && taken < length; ++taken)
        {
            if (i + taken >= bytes.size() || (static_cast<unsigned char>(bytes[i + taken]) & 0xC0) != 0x80)
            {
                valid = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(bytes[i + taken]) & 0x3F);
        }
        if (valid && (c < least || !IsScalar(c)))
            valid = false;
        text += valid ? static_cast<wchar_t>(c) : Replacement;
        // A broken sequence is skipped only up to the byte that broke it, which is then decoded
        // afresh: E2 41 gives U+FFFD and "A". A complete but refused one is skipped whole.
        i += valid ? length : taken;
    }
    return text;
}

void Write(int fd, const std::wstring& text)
{
    const std::string bytes = ToUtf8(text);
    std::string::size_type written = 0;
    while (written < bytes.size())
    {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        written += static_cast<std::string::size_type>(put);
    }
}

void Print(const std::wstring& text)
{
    Write(STDOUT_FILENO, text);
}

bool ReadLine(std::wstring& line)
{
    std::string bytes;
    char byte = 0;
    bool any = false;
    while (ReadByte(byte))
    {
        any = true;
        if (byte == '\n')
            break;
        bytes += byte;
    }
    // A lone line feed counts as something read, so an empty line returns true; on false the
    // caller's line stays untouched.
    if (!any)
        return false;
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    line = FromUtf8(bytes);
    return true;
}

bool ReadSecretLine(std::wstring& line)
{
    termios saved{};
    // Echo is touched only when the current settings could be saved, since they are what gets
    // restored.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal)
    {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // The result is held back so that echo returns at the end of input as well.
    const bool read = ReadLine(line);
    if (terminal)
    {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        Print(L"\n");
    }
    return read;
}
} // namespace console
