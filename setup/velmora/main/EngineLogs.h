// The engine's logs moved into the install root, and back, with the log file that the run
// writes on in its new place.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class InstallData;

namespace SetupPathUtil
{
/// Moves the engine's own files of the logs folder of InstallData ("velmora.log", the
/// invocation data folders "InvocationData..." and the manifest copy
/// "InstallManifest.sqlite") into a new folder made in destination: the logs folder's
/// own name, or that name with ".1", ".2", ... appended when it is taken, so that two
/// runs' logs are never merged. Logs to the moved "velmora.log" from then on (debug as
/// InstallLog::AddFileLogTarget takes it). Nothing else of the logs folder is moved:
/// it may be a folder of the user's; nor is an entry of the engine's names that is a soft
/// link or another user's (an Info line each): the run made neither. The old logs folder is removed when it
/// is left empty. Across file systems a file or folder is copied and then removed. True when the logs are in
/// the destination, also when they were there already (then the log is not touched). On a failure, everything
/// moved so far goes back, the old log file is logged to again and the result is false. Every durable step
/// goes through the file seam.
bool MoveLogToInstallDir(const boost::shared_ptr<InstallData>& installData, const std::wstring& destination,
                         bool debug);
} // namespace SetupPathUtil
