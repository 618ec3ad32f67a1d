// The repair of an update of an install root's engine copy that was cut short.
#pragma once

#include <string>

/// Finishes what an update cut short left in the root. Cut between its two renames
/// (where the file system cannot swap two folders), it left no engine copy but
/// "velmora_old": the whole new copy in "velmora_temp" is renamed into place, or the old
/// one back when there is none, after a Warn line. Cut after the new copy was in place,
/// it left the new launcher in that copy: it is renamed over the root's launcher, after a
/// Warn line. Beside an installed copy, "velmora_temp" and "velmora_old" are removed
/// (Info lines). False after an Error line when the copy or the launcher could not be put
/// in place. The caller holds the root's lock.
bool FinishInterruptedEngineUpdate(const std::wstring& installRoot);
