// Where this build's programs, plug-ins and sample media are, and its checkout, for the
// suites and benchmarks that run, load or read them.
#pragma once

namespace testsupport
{
/// The absolute path of a file or folder given relative to the build folder (the folder of
/// the CMakeCache.txt above the running executable, as that cache names it), normalised,
/// without a trailing separator. Stays valid until the process ends.
///
/// The build gives a target such paths as macros (velmora_build_paths, cmake/Velmora.cmake:
/// VELMORA_ENGINE_BINARY and the like expand to a call of this with a relative path), not
/// as absolute paths: the compiler cache rewrites absolute paths of the command line, but
/// not inside a definition, so an absolute one would key every compile of the target to
/// its checkout's folder and miss the cache in a clone elsewhere. Throws
/// std::runtime_error when the executable is not inside a build folder.
const char* BuildPath(const char* relative);

/// As BuildPath, in the build folder that VELMORA_E2E_ENGINE_BUILD names where that
/// variable is set and not empty: another build of the same checkout (the test command
/// names build/crash-engine, unsanitized), whose engine, plug-ins and media lie where this
/// build's do. The end-to-end suite takes its engine and media through this
/// (velmora_build_paths' FROM_ENGINE_BUILD). Throws std::runtime_error naming the path
/// when that build holds no such file or folder.
const char* EngineBuildPath(const char* relative);
} // namespace testsupport
