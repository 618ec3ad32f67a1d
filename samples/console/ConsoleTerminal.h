// The terminal side of the console plug-ins: UTF-8 text written whole to a file
// descriptor, and lines read from standard input one byte at a time, so that nothing
// is held back in a buffer of ours between two readers of the same input.
#pragma once

#include <string>

namespace console
{
/// The text as UTF-8; a value that is no Unicode scalar becomes U+FFFD.
std::string ToUtf8(const std::wstring& text);
/// The UTF-8 bytes as wide text; each invalid sequence becomes U+FFFD.
std::wstring FromUtf8(const std::string& bytes);

/// Writes the text to the descriptor as UTF-8, whole (retrying short writes); errors
/// are ignored: a console that went away has no reader left to tell.
void Write(int fd, const std::wstring& text);
/// Writes to standard output.
void Print(const std::wstring& text);

/// One line of standard input without its line end ("\n", and a "\r" before it). False
/// at the end of input with nothing read; a last line without a line end is a line.
bool ReadLine(std::wstring& line);
/// As ReadLine, with the terminal's echo off while the line is typed when standard input
/// is a terminal; a line feed is printed after it, since the user's was not echoed.
bool ReadSecretLine(std::wstring& line);
} // namespace console
