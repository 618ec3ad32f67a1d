// The crash tests' hook in the real file system: counts the durable calls of the process,
// stops it with SIGKILL just before the one VELMORA_TEST_STOP_AT_FILE_STEP names, and
// fails the one VELMORA_TEST_FAIL_AT_FILE_STEP names, once or from there on; that variable
// may name a read instead, counted in a series of its own.
#pragma once

#include "platform/IFileSystem.h"

#include <string>

namespace Platform
{
namespace detail
{
/// The number a test hook's variable holds: a decimal of at most nine digits; -1 for any
/// other text.
long ParseTestNumber(const std::string& text);

/// Whether this process counts its durable calls: VELMORA_TEST_STOP_AT_FILE_STEP or
/// VELMORA_TEST_FAIL_AT_FILE_STEP is set (each read once per process, again in a forked
/// child). One load when neither is.
bool FileStepsCounted();

/// Whether this process counts its reads: VELMORA_TEST_FAIL_AT_FILE_STEP names a read
/// ("rN..."). One load when it does not.
bool FileReadsCounted();

/// Counts one durable call of the real file system, about to be made: logs it at Debug
/// as "File step N: <call> <path>"; when N is the stop point, kills the process before
/// the call is made. Answers 0 when the call is to be made, or the error number it is to
/// fail with instead (without being made) when N is the failing point: the caller sets
/// errno to it and answers as the failed system call would. `folder` and `path` name the
/// entry of a call on a path (`path` null for a call on a descriptor, then `fd` names
/// it); `to` is a rename's target. Calls made inside an UncountedFileSteps scope are not
/// counted. A failure that persists ("N+") fails every later call of the same kind too
/// (FileStepKind).
int CountFileStep(const char* call, int folder, const char* path, int fd, int toFolder = -1,
                  const char* to = nullptr);

/// The same for a read of the real file system (an open that neither makes nor empties a
/// file, a read, a status, a folder listing, a soft link's text), counted in a series of
/// its own, so that the durable steps keep their numbers: logged at Debug as "File read N:
/// <call> <path>" while FileReadsCounted(); never stops the process.
int CountFileRead(const char* call, int folder, const char* path, int fd);

/// The kind a persistent failure keeps failing: the call's name, with the calls that do
/// the same to the disk taken together ("create or empty" is a "create"; "rename without
/// replacing" and "exchange" are a "rename").
std::string FileStepKind(const std::string& call);

/// The number of the durable call this thread counted last (0 before any): the journal
/// (detail/FileStepJournal.h) records it with the call.
long LastFileStep();

/// While it lives, this thread's file calls are not counted (nor journaled,
/// detail/FileStepJournal.h): the lock files of the named locks, which stay by design and
/// hold no state of an installation.
class UncountedFileSteps
{
  public:
    UncountedFileSteps();
    ~UncountedFileSteps();
    UncountedFileSteps(const UncountedFileSteps&) = delete;
    UncountedFileSteps& operator=(const UncountedFileSteps&) = delete;
};

/// Whether this thread is inside an UncountedFileSteps scope.
bool InUncountedScope();
} // namespace detail
} // namespace Platform
