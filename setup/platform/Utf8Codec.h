// UTF-8 <-> wide text codec of the engine's own.
// Both directions stop at the first NUL and turn every invalid sequence into U+FFFD,
// so text from disk can never yield a code point outside Unicode.
#pragma once

#include <string>

namespace Platform
{
/// Decodes UTF-8 up to the first NUL byte. Overlong forms, surrogates, code points
/// above U+10FFFF and truncated sequences each become one U+FFFD.
std::wstring DecodeUtf8(const char* text, std::size_t length);

/// True when the bytes are UTF-8 text that DecodeUtf8 gives back whole: every sequence a
/// character (none that it would turn into U+FFFD) and no NUL byte (where it would stop).
/// Outside text (arguments, property files) is checked with this before it is decoded,
/// so that two different invalid texts cannot become the same text.
bool IsValidUtf8(const char* text, std::size_t length);

/// IsValidUtf8 and DecodeUtf8 in one pass: decodes the bytes into `text` (whose capacity
/// is reused) and answers true when they are UTF-8 text that IsValidUtf8 accepts; false at
/// the first sequence that is no character or the first NUL byte, `text` then holding
/// what came before it. For outside text read line by line, checked as it is decoded.
bool DecodeValidUtf8(const char* bytes, std::size_t length, std::wstring& text);

/// Encodes wide text up to the first NUL character. Surrogate halves and values
/// above U+10FFFF are not characters and become U+FFFD.
std::string EncodeUtf8(const wchar_t* text, std::size_t length);
} // namespace Platform
