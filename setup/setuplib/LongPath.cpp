/*
 * Converts Windows paths between the ordinary and the extended-length form by letting Poco parse
 * them, then editing the node or the rebuilt text. Both functions parse by the Windows rules
 * whatever the host, and return a relative path merely rebuilt, so separators may change even
 * where no prefix does.
 */
#include "setuplib/LongPath.h"

#include <Poco/Path.h>

namespace
{
const char* const LongPathNode = "?";

Poco::Path ParseWindowsPath(const std::string& path)
{
    return Poco::Path(path, Poco::Path::PATH_WINDOWS);
}

std::string Rebuild(const Poco::Path& path)
{
    return path.toString(Poco::Path::PATH_WINDOWS);
}
} // namespace

std::string AddLongPathPrefix(const std::string& path)
{
    Poco::Path parsed = ParseWindowsPath(path);
    if (!parsed.isAbsolute())
        return Rebuild(parsed);

    const std::string node = parsed.getNode();
    if (node.empty())
    {
        // "\\?\dir" would name no valid path; only a drive gets the prefix.
        if (!parsed.getDevice().empty())
            parsed.setNode(std::string(LongPathNode) + "\\" + parsed.getDevice() + ":");
    }
    else if (node != LongPathNode)
    {
        // The server moves behind the marker: node "server" becomes "?\UNC\server", so
        // "\\server\share\dir" is rebuilt as "\\?\UNC\server\share\dir".
        parsed.setNode(std::string(LongPathNode) + "\\UNC\\" + node);
    }
    return Rebuild(parsed);
}

std::string RemoveLongPathPrefix(const std::string& path)
{
    Poco::Path parsed = ParseWindowsPath(path);
    if (!parsed.isAbsolute() || parsed.getNode() != LongPathNode)
        return Rebuild(parsed);

    const std::string text = Rebuild(parsed);
    if (parsed.depth() > 1 && parsed.directory(0) == "UNC")
    {
        const std::string uncMarker = "?\\UNC\\";
        const std::size_t at = text.find(uncMarker);
        // Cutting the marker, found at 2, out of "\\?\UNC\server\share" leaves "\\" +
        // "server\share", which parses as a server path again.
        if (at != std::string::npos)
            return Rebuild(ParseWindowsPath(text.substr(0, at) + text.substr(at + uncMarker.size())));
    }
    else
    {
        const std::string prefix = "\\\\?\\";
        const std::size_t at = text.find(prefix);
        if (at != std::string::npos)
            return text.substr(at + prefix.size());
    }
    parsed.setNode(std::string());
    return Rebuild(parsed);
}
