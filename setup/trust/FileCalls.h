// The few system calls the trust checks make, behind one small interface: the engine
// passes its file seam's (so a test sees and can fail each), the root's launcher, which
// links nothing but this layer and the C library, the system's own.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

namespace Trust
{
/// The calls a check makes, each standing for one system call and answering as it does
/// (-1 with errno set on failure). `folder` is an open folder or AT_FDCWD. Nothing raises.
class FileCalls
{
  public:
    /// openat(2) without a mode: the checks never create.
    virtual int OpenAt(int folder, const char* name, int flags) = 0;
    /// fstatat(2); with AT_EMPTY_PATH and "" the status of `folder` itself.
    virtual int StatusAt(int folder, const char* name, struct stat& status, int flags) = 0;
    /// read(2)
    virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
    /// readlinkat(2)
    virtual ssize_t ReadLinkAt(int folder, const char* name, char* buffer, std::size_t size) = 0;
    /// close(2)
    virtual int Close(int fd) = 0;

  protected:
    ~FileCalls() = default;
};

/// The system calls themselves. Thread-safe; lives as long as the process.
FileCalls& SystemFileCalls();

/// An open descriptor, closed through the calls that opened it when this goes out of
/// scope or is reset. Holds -1 (nothing) after a failed open. Move-only.
class Descriptor
{
  public:
    explicit Descriptor(FileCalls& calls, int fd = -1) : m_calls(&calls), m_fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept : m_calls(other.m_calls), m_fd(other.release())
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            m_calls = other.m_calls;
            m_fd = other.release();
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        reset();
    }

    int get() const
    {
        return m_fd;
    }
    bool IsOpen() const
    {
        return m_fd >= 0;
    }
    /// Gives the descriptor up to the caller, who closes it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    /// Closes what is held (keeping errno) and holds `fd` instead.
    void reset(int fd = -1);

  private:
    FileCalls* m_calls;
    int m_fd;
};
} // namespace Trust
