#include "trust/Launcher.h"

#include "trust/ElfFile.h"
#include "trust/EngineCopy.h"
#include "trust/FileCalls.h"
#include "trust/TrustedFolders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Trust
{
namespace
{
/// The exit code of a launcher that runs nothing: the engine's for unusable input.
const int Refused = 3;

/// What a user whose folders the rule refused can do.
const char* const MendFolders =
    "Make each folder that holds it yours or root's and writable by its owner alone "
    "(chown, chmod go-w), or run setup as the user it belongs to.";

/// What a user who put a soft link in place of the root's "InstallData" can do.
const char* const MendDataLink =
    "Put the folder the link leads to in its place (mv); to keep the installation on another disk, move the "
    "whole installation folder there and leave a soft link to it in its place.";

/// Writes "setup: <text>" and a line feed to standard error, every byte of it as it is (a
/// folder's name may hold any), and answers Refused.
int Say(const std::string& text)
{
    const std::string line = "setup: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return Refused;
}

/// The path of this launcher's own file, soft links resolved; "" when the system does not
/// say.
std::string OwnFile(FileCalls& calls)
{
    std::vector<char> buffer(PATH_MAX);
    for (;;)
    {
        const ssize_t size = calls.ReadLinkAt(AT_FDCWD, "/proc/self/exe", buffer.data(), buffer.size());
        if (size < 0)
            return std::string();
        if (static_cast<std::size_t>(size) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(size));
        buffer.resize(buffer.size() * 2);
    }
}

bool Exists(FileCalls& calls, const std::string& path, bool folder)
{
    struct stat status = {};
    return calls.StatusAt(AT_FDCWD, path.c_str(), status, 0) == 0 && (!folder || S_ISDIR(status.st_mode));
}

/// Runs the engine open on `engine` with the engine folder and this launcher's folder
/// before the arguments; returns only when it could not, errno set.
void Run(int engine, const std::string& program, const std::string& engineFolder, const std::string& folder,
         int argc, char** argv)
{
    std::vector<std::string> fixed{program, "-engine", engineFolder, "-bootstrapper", folder};
    std::vector<char*> arguments;
    for (std::string& argument : fixed)
        arguments.push_back(&argument[0]);
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::fexecve(engine, arguments.data(), environ);
}

/// An install root without its engine copy: what an update or a removal cut short, or a
/// user, left; says what is left to do.
int SayWhatIsLeft(FileCalls& calls, const std::string& root)
{
    if (Exists(calls, root + "InstallData/velmora_old", true))
        return Say("an update of the engine of the installation in " + root +
                   " was cut short. Run setup from the product's installation media to finish it.");
    if (Exists(calls, root + "InstallData/InstallManifest.sqlite", false))
        return Say(
            "the installation in " + root +
            " has lost its copy of the engine. Run setup from the product's installation media to put it "
            "back and go on: setup -repair <product> InstallDir=" +
            root + " to repair the installation, setup -u <product> InstallDir=" + root + " to remove it.");
    return Say("the installation in " + root +
               " was removed. To finish its removal, run setup -u <product> InstallDir=" + root +
               " from the product's installation media, or delete the folder " + root + ".");
}

int CopyCannotBeRun(const std::string& root, const std::string& why)
{
    return Say(
        "the engine copy of the installation in " + root + " cannot be run: " + why +
        ". Run setup from the product's installation media to put it back and go on: setup -repair <product> "
        "InstallDir=" +
        root + " to repair the installation, setup -u <product> InstallDir=" + root + " to remove it.");
}

/// The install root's own engine copy, checked whole, run through its descriptor.
int RunEngineCopy(FileCalls& calls, const std::string& root, uid_t user, int argc, char** argv)
{
    CopyRefusal refusal;
    Descriptor engine(calls, OpenEngineCopy(calls, root, user, refusal));
    if (!engine.IsOpen())
    {
        switch (refusal.fault)
        {
        case CopyFault::Folders:
            // A link in place of "InstallData" (its folder moved to another disk, say):
            // the engine keeps its state only in the root's own folders.
            if (refusal.error == ELOOP && refusal.path == root + "InstallData")
                return Say("the installation in " + root + " is not run: " + refusal.why + ". " +
                           MendDataLink);
            return Say("the installation in " + root + " is not run: " + refusal.why + ". " + MendFolders);
        case CopyFault::Missing:
            return SayWhatIsLeft(calls, root);
        case CopyFault::Unsafe:
            return Say(
                "the engine copy of the installation in " + root + " is not run: " + refusal.why +
                ". If the installation is yours, run setup from the product's installation media to put its "
                "engine back: setup -repair <product> InstallDir=" +
                root + "; else run setup as the user it belongs to.");
        case CopyFault::Damaged:
            return CopyCannotBeRun(root, refusal.why);
        }
    }
    const std::string copy = root + EngineCopyFolder + "/";
    Run(engine.get(), copy + EngineFileName, copy, root, argc, argv);
    return CopyCannotBeRun(root, copy + EngineFileName + ": " + std::strerror(errno));
}

int MediaHoldNoEngine(const std::string& why)
{
    return Say("these installation media hold no engine that can be run: " + why);
}

/// Says why the media's engine (or its folder) was refused.
int RefuseMediaEngine(const Refusal& found, const std::string& engine)
{
    if (found.error == 0)
        return Say("the engine of these installation media is not run: " + found.why + ". " + MendFolders);
    if (found.error == ENOENT || found.error == ENOTDIR)
        return MediaHoldNoEngine(engine);
    return MediaHoldNoEngine(found.why);
}

/// The media's engine, "velmora/Velmora" beside this launcher, checked and run through
/// its descriptor.
int RunMediaEngine(FileCalls& calls, const std::string& media, uid_t user, int argc, char** argv)
{
    const std::string engineFolder = media + "velmora/";
    const std::string enginePath = engineFolder + EngineFileName;
    Refusal found;
    // The engine folder may be a soft link of this user's or root's (media that share
    // one engine); OpenTrustedFolder follows only such a link.
    Descriptor folder(calls, OpenTrustedFolder(calls, engineFolder, user, found));
    if (!folder.IsOpen())
        return RefuseMediaEngine(found, enginePath);
    Descriptor engine(
        calls, OpenOwnEntry(calls, folder.get(), EngineFileName, EntryKind::File, user, enginePath, found));
    if (!engine.IsOpen())
        return RefuseMediaEngine(found, enginePath);
    const std::string why = WhyNotProgramToRun(calls, engine.get(), user, enginePath);
    if (!why.empty())
        return MediaHoldNoEngine(why);
    Run(engine.get(), enginePath, engineFolder, media, argc, argv);
    return MediaHoldNoEngine(enginePath + ": " + std::strerror(errno));
}
} // namespace

int RunLauncher(int argc, char** argv)
{
    FileCalls& calls = SystemFileCalls();
    const std::string self = OwnFile(calls);
    if (self.empty() || self[0] != '/')
        return Say("cannot find the folder of this launcher (" +
                   std::string(argc > 0 && argv[0] != nullptr ? argv[0] : "") + ").");
    // This launcher's folder, with a trailing separator ("/" for one in "/").
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    const uid_t user = ::geteuid();

    // Whatever "InstallData" is, a folder holding one is an install root, whose launcher
    // runs no engine of media: another user able to add entries to the root could have
    // put "velmora/" there.
    struct stat status = {};
    if (calls.StatusAt(AT_FDCWD, (folder + "InstallData").c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
        return RunEngineCopy(calls, folder, user, argc, argv);
    return RunMediaEngine(calls, folder, user, argc, argv);
}
} // namespace Trust
