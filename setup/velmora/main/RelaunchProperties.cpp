#include "velmora/main/RelaunchProperties.h"

#include "PocoWrapper/Path.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyProvider.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/CommandLineOptionUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Platform::IFileSystem;
using Platform::ScopedDescriptor;

const char* const FolderPrefix = "velmora-relaunch-";
const char* const FileName = "properties";
const int FolderNameTries = 100;
// The file holds one run's properties; anything much larger is not one of ours.
const std::size_t MaximumFileSize = 64 * 1024 * 1024;

std::string SystemText(int error)
{
    return std::strerror(error);
}

std::string ParentOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

/// A new folder of mode 0700 under the temporary folder, named with a random suffix;
/// "" (errno set) when none could be made.
std::string MakePrivateFolder(IFileSystem& fileSystem)
{
    std::random_device device;
    std::mt19937_64 generator(device());
    const std::string base = ToUtf8String(AddTrailingBackslash(PocoWrapper::Path::temp()));
    for (int attempt = 0; attempt < FolderNameTries; ++attempt)
    {
        const std::string folder = base + FolderPrefix + std::to_string(generator() % 1000000000000ULL);
        if (fileSystem.MakeFolder(AT_FDCWD, folder.c_str(), 0700) == 0)
            return folder;
        if (errno != EEXIST)
            return std::string();
    }
    errno = EEXIST;
    return std::string();
}

bool WriteAll(IFileSystem& fileSystem, int fd, const std::string& data)
{
    std::size_t written = 0;
    while (written < data.size())
    {
        const ssize_t count = fileSystem.Write(fd, data.data() + written, data.size() - written);
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

/// The bytes of an open regular file, at most MaximumFileSize; false (errno set) when
/// it cannot be read or is larger.
bool ReadAll(IFileSystem& fileSystem, int fd, std::string& content)
{
    char buffer[16 * 1024];
    for (;;)
    {
        const ssize_t count = fileSystem.Read(fd, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.append(buffer, static_cast<std::size_t>(count));
        if (content.size() > MaximumFileSize)
        {
            errno = EFBIG;
            return false;
        }
    }
}

/// What the log of a failed start-up shows: the file of option `l`, as for a command
/// line that cannot be parsed (the run's log is not open yet).
void OpenLogOfOptions(const CommandLineOptions& options)
{
    if (const std::vector<std::wstring>* logFolder = options.GetCommandOption(LOG_FILE))
        InstallLog::AddFileLogTarget(JoinPath(logFolder->front(), L"velmora.log"), true,
                                     InstallLog::LevelFromInt(3));
}
} // namespace

RelaunchPropertyList CollectRelaunchProperties(const boost::shared_ptr<IPropertyProvider>& provider)
{
    RelaunchPropertyList properties;
    if (!provider)
        return properties;
    const boost::shared_ptr<std::vector<std::wstring>> ids = provider->getPropertyIds();
    for (const std::wstring& id : *ids)
    {
        if (IsEngineReservedPropertyId(id))
        {
            InstallLog::Info(L"Not handed to the relaunched engine, which computes it itself: " + id);
            continue;
        }
        properties.emplace_back(id, provider->getValue(id));
    }
    return properties;
}

std::wstring WriteRelaunchPropertyFile(const RelaunchPropertyList& properties)
{
    std::string content;
    for (const auto& property : properties)
        content += ToUtf8String(property.first) + "=" + ToUtf8String(property.second) + '\0';

    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    const std::string folder = MakePrivateFolder(*fileSystem);
    if (folder.empty())
    {
        const int error = errno;
        InstallLog::Error(L"Cannot make a private folder for the relaunch properties under: " +
                          PocoWrapper::Path::temp());
        InstallLog::Error("  " + SystemText(error));
        return std::wstring();
    }
    // Nothing here outlives the relaunch: the started engine removes the file as soon as
    // it has read it, and this engine removes what is left once it has ended. A crash
    // leaves the file in its private folder, readable by this user only.
    const std::string path = folder + "/" + FileName;
    bool written = false;
    int error = 0;
    {
        ScopedDescriptor file(*fileSystem,
                              fileSystem->Open(AT_FDCWD, path.c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                               S_IRUSR | S_IWUSR));
        written = file.get() >= 0 && WriteAll(*fileSystem, file.get(), content);
        error = errno;
        if (file.get() >= 0 && file.close() != 0 && written)
        {
            written = false;
            error = errno;
        }
    }
    if (!written)
    {
        InstallLog::Error("Cannot write the properties for the relaunched engine: " + path);
        InstallLog::Error("  " + SystemText(error));
        RemoveRelaunchPropertyFile(ToWideString(path));
        return std::wstring();
    }
    return ToWideString(path);
}

bool ReadRelaunchPropertyFile(const std::wstring& path, RelaunchPropertyList& properties,
                              std::string& failure)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    const std::string file = ToUtf8String(path);
    std::string content;
    {
        ScopedDescriptor fd(*fileSystem, fileSystem->Open(AT_FDCWD, file.c_str(),
                                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
        struct stat status = {};
        if (fd.get() < 0 || fileSystem->Status(fd.get(), "", status, AT_EMPTY_PATH) != 0)
        {
            failure = SystemText(errno);
            return false;
        }
        // Written by an engine of this user for this user alone: any other file is not
        // one this engine may take properties (or hidden values) from, nor remove.
        if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
            (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        {
            failure = "not a private file of this user";
            return false;
        }
        if (!ReadAll(*fileSystem, fd.get(), content))
        {
            failure = SystemText(errno);
            return false;
        }
    }
    // Read once: the hidden values it may hold leave the disk now.
    RemoveRelaunchPropertyFile(path);

    std::string::size_type start = 0;
    for (std::string::size_type end; (end = content.find('\0', start)) != std::string::npos; start = end + 1)
    {
        const std::string record = content.substr(start, end - start);
        const std::string::size_type equals = record.find('=');
        if (equals == std::string::npos)
            properties.emplace_back(ToWideString(record), std::wstring());
        else
            properties.emplace_back(ToWideString(record.substr(0, equals)),
                                    ToWideString(record.substr(equals + 1)));
    }
    return true;
}

void RemoveRelaunchPropertyFile(const std::wstring& path)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    const std::string file = ToUtf8String(path);
    if (fileSystem->Remove(AT_FDCWD, file.c_str(), 0) != 0 && errno != ENOENT)
        InstallLog::Warn("Cannot remove the relaunch property file " + file + ": " + SystemText(errno));
    // Only the folder this engine made for the file: a name given from outside must not
    // make it remove another empty folder.
    const std::string folder = ParentOf(file);
    const std::string::size_type slash = folder.rfind('/');
    const std::string folderName = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (folderName.compare(0, std::strlen(FolderPrefix), FolderPrefix) != 0)
        return;
    if (fileSystem->Remove(AT_FDCWD, folder.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        InstallLog::Warn("Cannot remove the relaunch property folder " + folder + ": " + SystemText(errno));
}

PhaseResult LoadRelaunchProperties(const CommandLineOptions& options)
{
    const char* variable = std::getenv(RelaunchPropertiesVariable);
    if (variable == nullptr)
        return PhaseResult::GoOn();
    const std::wstring path = ToWideString(variable);
    // Whatever this engine starts later must not find it.
    unsetenv(RelaunchPropertiesVariable);
    const boost::shared_ptr<BasicPropertyBank> bank = options.GetPropertyBank();
    if (!bank || path.empty())
        return PhaseResult::GoOn();

    RelaunchPropertyList properties;
    std::string failure;
    if (!ReadRelaunchPropertyFile(path, properties, failure))
    {
        OpenLogOfOptions(options);
        InstallLog::Error(L"Cannot read the properties handed over by the relaunching engine: " + path);
        InstallLog::Error("  " + failure);
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    for (const auto& property : properties)
    {
        if (property.first.empty())
        {
            InstallLog::Warn(L"Ignored a relaunch property without a name.");
            continue;
        }
        if (IsEngineReservedPropertyId(property.first))
        {
            OpenLogOfOptions(options);
            InstallLog::Error(L"Property \"" + property.first +
                              L"\" cannot be handed over by a relaunching engine: ids beginning with \"$\" "
                              L"belong to the engine.");
            return PhaseResult::EndWith(EngineExitCode::InvalidCommandLine);
        }
        InstallLog::Debug(L"Relaunch property: " + property.first + L" = ********");
        bank->setValue(property.first, property.second);
    }
    return PhaseResult::GoOn();
}
