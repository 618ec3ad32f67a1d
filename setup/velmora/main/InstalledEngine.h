// The installed engine copy of an install root: where it lies, and whether it can be run.
// Its versions are read in EngineVersions.h, its record written in EngineCopyRecord.h, its
// update made in EngineUpdate.h and an interrupted update finished in
// InterruptedEngineUpdate.h.
#pragma once

#include <string>

class InstallData;

// An engine folder holds the engine (EngineExecutableName), its version file and, in an
// engine that can run 64-bit DUs, the folder "plat64". Every install root keeps a copy of
// the engine in "InstallData/velmora/"; the install media's base folder holds the launcher
// "setup" and the running engine's folder "velmora".

/// The install media's launcher, copied into the install root with the engine.
inline constexpr const wchar_t* BootstrapperFileName = L"setup";

/// The installed engine copy of an install root: root + "InstallData/velmora/".
std::wstring GetInstalledEngineFolder(const std::wstring& installRoot);

/// Why the installed engine copy of the root cannot be run, "" when it can: the check the
/// root's launcher makes (Trust::OpenEngineCopy, through the file seam): the root and every
/// folder above it, "InstallData" and the copy must belong to this user or root and be
/// writable by their owner alone, no entry of the copy a soft link; the copy, its engine
/// or its record is missing; the record is empty or damaged, lists no engine or names a
/// file outside the copy; a file it lists is missing or not of its recorded size and
/// checksum; the engine is no whole program of this system that may be run. Then its
/// version file must be readable. A read the disk fails raises its Poco file exception
/// (Platform::ThrowFileError). A run from the media puts such a copy back.
std::wstring WhyEngineCopyUnusable(const std::wstring& installRoot);

/// True, after an Error line, when the engine copy of the root cannot be run
/// (WhyEngineCopyUnusable) and its version file names a newer version than the running
/// engine's: putting the running engine in its place would leave the root an older engine
/// than the one that served it, and an engine is never replaced by an older one. The line
/// asks for media whose engine is at least the copy's version. A copy that can be run (a
/// newer one takes the run over), the running engine's own copy, and a copy or a running
/// engine whose version cannot be read are no such downgrade. A read the disk fails raises
/// its Poco file exception.
bool RefusesOlderEngineOverNewerCopy(const std::wstring& installRoot, const InstallData& installData);
