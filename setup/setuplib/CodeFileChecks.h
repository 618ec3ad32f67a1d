// What the engine asks of a file before it runs the code in it, through the trust layer's
// checks: that it lies in folders no user other than this one or root may change, from
// "/" down, and that it is whole. The checks answer the descriptor of what they checked,
// which is what then runs.
#pragma once

#include <string>

/// The path as the trust checks take one (trust/TrustedFolders.h): UTF-8 and absolute, a
/// relative path taken from the current folder.
std::string TrustCheckPath(const std::wstring& path);
