// Starting another program and waiting for it to end. The program gets an argument
// vector, never a command line for a shell, so no argument can change what runs.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

/// The descriptor on which a program started by RunAndWaitHandingOver finds the file
/// handed to it.
inline constexpr int HandedOverDescriptor = 3;

/// Runs programs for the engine. The real runner is Poco::Process; tests install
/// their own with SetProcessRunner.
class IProcessRunner
{
  public:
    virtual ~IProcessRunner() = default;

    /// Starts `program` (a path, or a name looked up on PATH) with `arguments` as its
    /// argv[1..], the engine's environment and current folder and no descriptors
    /// beyond standard input, output and error; blocks until it has ended. Answers
    /// its exit code, or 256 + the signal number when a signal ended it (Poco's form);
    /// a program that cannot be executed answers the exit code of a failed start
    /// (Poco's 72), and -1 when no process could be made at all.
    ///
    /// The real runner leaves SIGINT and SIGTERM ignored in the engine once the child
    /// has started (the engine must outlive an interrupt while its child runs); the
    /// child itself starts with their default handling.
    virtual int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) = 0;

    /// As RunAndWait, and the program finds `content` in a file open on its descriptor
    /// HandedOverDescriptor, read from its start: a file in memory that no path names
    /// (memfd_create), mode 0600, gone with its last descriptor. So what it holds never
    /// reaches a disk, and a kill of either process at any moment leaves nothing of it. The
    /// content is written through the file seam (platform/IFileSystem.h). A file that
    /// cannot be made or written starts nothing: an Error line, and -1.
    ///
    /// Where `programDescriptor` is an open descriptor of the program (one a check opened
    /// and found fit to run), that very file runs (fexecve), whatever `program`, which is
    /// then only its argv[0] and its name in the lines, names by now; with -1 `program` is
    /// run as RunAndWait runs it.
    ///
    /// The real runner starts a program by name with posix_spawn, not Poco::Process, which
    /// closes every descriptor above standard error in the child; one by descriptor from a
    /// child of its own, which closes every descriptor but the handed-over file's and the
    /// program's, and runs the program's (close-on-exec, so the program never holds it).
    virtual int RunAndWaitHandingOver(const std::string& program, int programDescriptor,
                                      const std::vector<std::string>& arguments,
                                      const std::string& content) = 0;
};

/// The runner in use. Thread-safe.
boost::shared_ptr<IProcessRunner> GetProcessRunner();

/// Makes `runner` the runner of the whole process and returns the previous one; an
/// empty pointer restores the real runner. Thread-safe.
boost::shared_ptr<IProcessRunner> SetProcessRunner(const boost::shared_ptr<IProcessRunner>& runner);
