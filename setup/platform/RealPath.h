// A path's real form: soft links, "." and ".." resolved.
#pragma once

#include <string>

namespace Platform
{
/// The absolute path the kernel knows the existing entry at `path` by, with every soft
/// link, "." and ".." resolved, as realpath(3) gives it; "" when the entry cannot be
/// reached. One open of the entry itself and one read of its descriptor's link, where
/// realpath reads the link of every folder on the way.
std::string RealPath(const std::string& path);
} // namespace Platform
