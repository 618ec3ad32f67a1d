// A file system that fails chosen calls, to prove what a failure at each durable step
// leaves on disk.
#pragma once

#include "platform/IFileSystem.h"

#include <Poco/Mutex.h>
#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace testsupport
{
/// Passes every call on to the file system it was made over and counts the calls of
/// each kind; a call chosen with FailCall fails instead, with the chosen error number,
/// and never reaches the file system. Put in place with
///
///     const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
///     faults->FailCall(Platform::FileOperation::Rename, 2, EXDEV);
///     testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
///
/// Calls can also be counted and failed per file, by the end of the path they reach
/// (a descriptor's path as /proc/self/fd names it): FailCallOn("-wal", Flush, 1, EIO)
/// fails the first flush of a manifest's write-ahead log, whatever else is flushed.
class FaultyFileSystem final : public Platform::IFileSystem
{
  public:
    /// Over the file system in use when it is made.
    FaultyFileSystem();
    explicit FaultyFileSystem(const boost::shared_ptr<Platform::IFileSystem>& next);

    /// Makes the n-th call of `kind` (counted from 1 since this object was made) fail
    /// with `error`. Several calls may be chosen.
    void FailCall(Platform::FileOperation kind, int n, int error);

    /// The calls of `kind` so far, failed ones included.
    int Calls(Platform::FileOperation kind) const;

    /// Counts from now on the calls on paths that end with `ending`, by kind.
    void Watch(const std::string& ending);
    /// Watches `ending` and makes the n-th call of `kind` on such a path (counted from
    /// when it was first watched) fail with `error`.
    void FailCallOn(const std::string& ending, Platform::FileOperation kind, int n, int error);
    /// The calls of `kind` on paths ending with a watched `ending`, failed ones included.
    int CallsOn(const std::string& ending, Platform::FileOperation kind) const;

    int Open(int folder, const char* path, int flags, mode_t mode) override;
    ssize_t Read(int fd, void* buffer, std::size_t size) override;
    /// Counted and failed as a Read.
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override;
    ssize_t Write(int fd, const void* data, std::size_t size) override;
    ssize_t WriteAt(int fd, const void* data, std::size_t size, off_t offset) override;
    /// Counted and failed as a Write to `to`.
    ssize_t CopyRange(int from, int to, std::size_t size) override;
    int Truncate(int fd, off_t size) override;
    int Close(int fd) override;
    int Status(int folder, const char* path, struct stat& status, int flags) override;
    int List(int folder, std::vector<std::string>& names) override;
    int MakeFolder(int folder, const char* path, mode_t mode) override;
    int ChangeMode(int fd, mode_t mode) override;
    int ChangeModeAt(int folder, const char* path, mode_t mode) override;
    int Flush(int fd) override;
    /// Counted and failed as a Flush.
    int FlushData(int fd) override;
    /// Each descriptor counted and failed as a Flush, in order; the others flushed one
    /// by one.
    int FlushAll(const int* fds, std::size_t count, int* errors) override;
    int FlushFileSystem(int fd) override;
    int Rename(int fromFolder, const char* from, int toFolder, const char* to) override;
    /// Counted and failed as a Rename of `first`.
    int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) override;
    int Exchange(int firstFolder, const char* first, int secondFolder, const char* second) override;
    int Link(const char* text, int folder, const char* path) override;
    ssize_t ReadLink(int folder, const char* path, char* buffer, std::size_t size) override;
    int Remove(int folder, const char* path, int flags) override;

  private:
    /// Counts the call; true (errno set) when it is one to fail.
    bool Fails(Platform::FileOperation kind);
    /// The same for a call on a descriptor, or on a path below a folder descriptor.
    bool FailsOnFd(Platform::FileOperation kind, int fd);
    bool FailsAt(Platform::FileOperation kind, int folder, const char* path);
    bool FailsOnPath(Platform::FileOperation kind, const std::string& path);

    boost::shared_ptr<Platform::IFileSystem> m_next;
    mutable Poco::FastMutex m_mutex;
    std::map<Platform::FileOperation, int> m_calls;
    std::map<std::pair<Platform::FileOperation, int>, int> m_failures;
    std::set<std::string> m_watched;
    std::map<std::pair<std::string, Platform::FileOperation>, int> m_callsOn;
    std::map<std::tuple<std::string, Platform::FileOperation, int>, int> m_failuresOn;
};
} // namespace testsupport
