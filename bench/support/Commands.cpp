/*
 * Runs outside programs as child processes and turns a nonzero exit into an exception; timing and
 * flushing both go through RunCommand, so a failed child ends them by exception too.
 */
#include "bench/support/Commands.h"

#include "bench/support/Timing.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <stdexcept>

namespace benchsupport
{
void RunCommand(const std::string& command, const std::vector<std::string>& args)
{
    Poco::ProcessHandle handle = Poco::Process::launch(command, args);
    if (handle.wait() != 0)
        throw std::runtime_error(command + (args.empty() ? "" : " " + args.front()) + " failed");
}

void RunQuietCommand(const std::string& command, const std::vector<std::string>& args)
{
    Poco::Pipe output;
    Poco::ProcessHandle handle = Poco::Process::launch(command, args, nullptr, &output, &output);
    Poco::PipeInputStream in(output);
    std::string said;
    // Reads to the end before waiting: a child that fills the pipe blocks on its write, and a wait
    // placed first would then never return.
    Poco::StreamCopier::copyToString(in, said);
    if (handle.wait() != 0)
        throw std::runtime_error(command + (args.empty() ? "" : " " + args.front()) + " failed: " + said);
}

double TimeCommand(const std::string& command, const std::vector<std::string>& args)
{
    return Time([&] { RunCommand(command, args); });
}

void FlushFileSystem(const std::string& path)
{
    RunCommand("sync", {"-f", path});
}
} // namespace benchsupport
