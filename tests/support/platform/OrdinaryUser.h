// Running part of a test as an ordinary user, so that file permissions apply to it even
// when the suite runs as root.
#pragma once

#include <functional>
#include <string>

namespace testsupport
{
class TempFolder;

/// Runs `body` in a child process. When this process runs as root the child first
/// becomes the user "nobody" (its group, no supplementary groups); otherwise it keeps
/// the current user. `body` answers an empty text when all went well, else what went
/// wrong; that text comes back here, or a line saying how the child ended when it did
/// not answer. Process-wide overrides made before the call (a sleep hook, a fake
/// service) hold in the child too.
std::string RunAsOrdinaryUser(const std::function<std::string()>& body);

/// Makes the folder `relative` inside `temp`, owned by the user RunAsOrdinaryUser
/// runs as, and lets others search (not read) the temporary folder so that user can
/// reach it. Returns the folder's path.
std::string MakeFolderForOrdinaryUser(const TempFolder& temp, const std::string& relative);

/// For a body RunAsOrdinaryUser runs: "" when this process may search every folder on the
/// way to `folder`, and read every entry below it and run each file that someone may run;
/// else why not, naming the first folder on the way it may not search (with its owner and
/// mode) or the first entry below it may not read or run.
std::string WhyOutOfReach(const std::string& folder);
} // namespace testsupport
