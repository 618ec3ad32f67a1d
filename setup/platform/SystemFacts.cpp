/*
 * Answers questions about the running machine and its user: kernel, distribution, locale, home
 * folder and environment variables. The answers come from uname, the os-release file, the password
 * database and the process environment, and are decoded from UTF-8 into wide strings on the way
 * out. Kernel names and os-release fields are kept after the first request, while the host name,
 * user and environment are looked up on each call. Callers reach the facts through GetSystemFacts,
 * whose slot starts with the machine's own implementation and can be given another by
 * SetSystemFacts.
 */
#include "platform/ISystemFacts.h"
#include "platform/ServiceSlot.h"
#include "platform/Utf8Codec.h"

#include <Poco/Mutex.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace Platform
{
namespace
{
std::wstring Widen(const std::string& text)
{
    return DecodeUtf8(text.c_str(), text.size());
}

std::string Narrow(const std::wstring& text)
{
    return EncodeUtf8(text.c_str(), text.size());
}

// An empty text passes, so callers check the length themselves. The test against 127 keeps out
// bytes that isalpha may accept as letters under a single-byte C locale.
bool IsAsciiLetters(const std::string& text)
{
    for (char c : text)
        if (!std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 127)
            return false;
    return true;
}

bool IsAsciiDigits(const std::string& text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

/// Reads "KEY=value" or KEY="value" lines of the first os-release file there is.
std::string ReadOsReleaseField(const std::string& key)
{
    // The second path is tried only when the first cannot be opened. A file that opens but lacks
    // the key ends the search with an empty string.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"})
    {
        std::ifstream in(file);
        if (!in)
            continue;
        std::string line;
        while (std::getline(in, line))
        {
            // Comparing from the line's start and including the "=" means that NAME matches
            // neither PRETTY_NAME= nor a longer key that begins with NAME.
            if (line.compare(0, key.size() + 1, key + "=") != 0)
                continue;
            std::string value = line.substr(key.size() + 1);
            // One matching pair of quotes is removed: "22.04" in quotes has 7 characters, and
            // substr(1, 5) leaves 22.04. The size test stops a lone quote from counting as both
            // ends. Backslash escapes inside the value stay as written.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        return std::string();
    }
    return std::string();
}

/// The distribution's name and version, read once per process: the file names the
/// installed system, which does not change under a running engine, and every action's
/// special properties ask for both.
struct OsRelease
{
    std::string name = ReadOsReleaseField("NAME");
    std::string version = ReadOsReleaseField("VERSION_ID");
};

const OsRelease& TheOsRelease()
{
    // Built on the first call, with the language guarding against two threads doing it at once.
    // Fields that could not be read then stay empty for the life of the process.
    static const OsRelease release;
    return release;
}

/// The kernel's names (uname), read once per process as os-release is: the running
/// kernel's name, release and hardware name stay what they are until the machine restarts,
/// and every action's special properties ask for them. The host name is not among them:
/// it can change under a running engine, and is asked of the system each time.
struct KernelNames
{
    // Stays false when uname fails, and the three strings are then empty.
    bool known = false;
    std::string sysname;
    std::string release;
    std::string machine;

    KernelNames()
    {
        utsname names{};
        if (uname(&names) != 0)
            return;
        known = true;
        sysname = names.sysname;
        release = names.release;
        machine = names.machine;
    }
};

const KernelNames& TheKernelNames()
{
    static const KernelNames names;
    return names;
}

/// The password database's entry of a user: its login name and home folder; false
/// when there is none.
bool PasswordEntry(uid_t user, std::string& name, std::string& home)
{
    // The strings that entry points to live in this buffer, so they are copied out before it goes.
    // An entry too large for it makes getpwuid_r fail and counts as no entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves found null,
    // hence both tests.
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    name = found->pw_name != nullptr ? found->pw_name : "";
    home = found->pw_dir != nullptr ? found->pw_dir : "";
    return true;
}

// Reads decimal digits from position at and leaves at on the first character that is not one.
// Without a digit the result is 0 and at does not move.
unsigned LeadingNumber(const std::string& text, std::size_t& at)
{
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    return value;
}

class MachineSystemFacts : public ISystemFacts
{
  public:
    std::wstring GetOSName() const override
    {
        return Widen(TheKernelNames().sysname);
    }

    // Release "5.15.0-91-generic" gives 5, 15 and 0, and the full text is kept in release. Parsing
    // stops at the first missing dot, so "6.1-rc3" sets only major and minor.
    OSVersion GetOSVersion() const override
    {
        OSVersion version;
        const KernelNames& names = TheKernelNames();
        if (!names.known)
            return version;
        const std::string& release = names.release;
        version.release = Widen(release);
        std::size_t at = 0;
        version.major = LeadingNumber(release, at);
        if (at < release.size() && release[at] == '.')
            version.minor = LeadingNumber(release, ++at);
        if (at < release.size() && release[at] == '.')
            version.patch = LeadingNumber(release, ++at);
        return version;
    }

    std::wstring GetDistributionName() const override
    {
        return Widen(TheOsRelease().name);
    }
    std::wstring GetDistributionVersion() const override
    {
        return Widen(TheOsRelease().version);
    }

    std::wstring GetMachineArchitecture() const override
    {
        return Widen(TheKernelNames().machine);
    }

    // A 32-bit process can run on a 64-bit kernel, so the hardware name is asked first. A 64-bit
    // process is proof enough by itself, whatever the name says.
    bool Is64BitOperatingSystem() const override
    {
        const KernelNames& names = TheKernelNames();
        if (!names.known)
            return Is64BitProcess();
        const std::string& machine = names.machine;
        // x86_64, aarch64, ppc64le, riscv64, loongarch64, ...; s390x and alpha say it otherwise.
        return machine.find("64") != std::string::npos || machine == "s390x" || machine == "alpha" ||
               Is64BitProcess();
    }

    bool Is64BitProcess() const override
    {
        return sizeof(void*) == 8;
    }

    std::wstring GetMachineName() const override
    {
        // Zero-filled and offered one byte short, so the name is terminated even if gethostname
        // cuts it off.
        char name[256] = {};
        if (gethostname(name, sizeof(name) - 1) != 0)
            return std::wstring();
        return Widen(name);
    }

    // Goes by the effective user, unlike GetHomeFolder, which goes by the real one. The
    // environment serves only when the password database has no usable name, as with a bare
    // numeric user in a container. On false, name is left untouched.
    bool GetUserName(std::wstring& name) const override
    {
        std::string user;
        std::string home;
        if (PasswordEntry(geteuid(), user, home) && !user.empty())
        {
            name = Widen(user);
            return true;
        }
        for (const char* variable : {"USER", "LOGNAME"})
        {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0')
            {
                name = Widen(value);
                return true;
            }
        }
        return false;
    }

    bool GetUserHomeFolder(std::wstring& folder) const override
    {
        const std::string home = GetHomeFolder();
        if (home.empty())
            return false;
        folder = Widen(home);
        return true;
    }

    UILocale GetUILocale() const override
    {
        // The order is the POSIX precedence for message locales, and an empty variable counts as
        // unset. The first one set decides alone, even if its value only leads to the English
        // default.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0')
                return ParseLocaleName(value);
        }
        return ParseLocaleName(std::string());
    }

    // A variable that is set but empty returns true with an empty value; false means it is unset
    // or the name cannot be one. On false, value is left untouched.
    bool GetEnvironmentVariable(const std::wstring& name, std::wstring& value) const override
    {
        const std::string narrowName = Narrow(name);
        if (narrowName.empty() || narrowName.find('=') != std::string::npos)
            return false;
        const char* found = std::getenv(narrowName.c_str());
        if (found == nullptr)
            return false;
        value = Widen(found);
        return true;
    }

    // Reading the process's own block has no failure path here, so the result is true and
    // errorNumber 0.
    bool GetEnvironment(std::map<std::wstring, std::wstring>& variables, int& errorNumber) const override
    {
        variables.clear();
        errorNumber = 0;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            // Splits at the first "=", so "A=b=c" yields A with the value "b=c". Entries with no
            // name or no separator are skipped.
            const char* separator = std::strchr(*entry, '=');
            if (separator == nullptr || separator == *entry)
                continue;
            // emplace keeps the first of two entries with the same name.
            variables.emplace(Widen(std::string(*entry, static_cast<std::size_t>(separator - *entry))),
                              Widen(separator + 1));
        }
        return true;
    }
};

// A local static, so the slot exists by the time it is first asked for, even from another file's
// static initializer.
ServiceSlot<boost::shared_ptr<ISystemFacts>>& FactsSlot()
{
    static ServiceSlot<boost::shared_ptr<ISystemFacts>> slot(CreateMachineSystemFacts());
    return slot;
}
} // namespace

boost::shared_ptr<ISystemFacts> GetSystemFacts()
{
    return FactsSlot().Get();
}

boost::shared_ptr<ISystemFacts> SetSystemFacts(const boost::shared_ptr<ISystemFacts>& facts)
{
    return FactsSlot().Set(facts);
}

// HOME wins over the password database, and an empty HOME counts as unset. An empty result means
// that neither source gave a folder.
std::string GetHomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    // The real user: a program whose effective user differs (set-user-id) still works
    // in the home of the user who started it.
    std::string user;
    std::string entryHome;
    return PasswordEntry(getuid(), user, entryHome) ? entryHome : std::string();
}

boost::shared_ptr<ISystemFacts> CreateMachineSystemFacts()
{
    return boost::shared_ptr<ISystemFacts>(new MachineSystemFacts());
}

// "de_AT.UTF-8@euro" becomes de with country AT, and "es_419" becomes es with country 419. C,
// POSIX, an empty name or a language that is not two or three ASCII letters gives plain English.
// An unsuitable territory is dropped while the language is kept.
UILocale ParseLocaleName(const std::string& name)
{
    const UILocale english{L"en", L""};
    // language[_territory][.codeset][@modifier]
    std::string rest = name.substr(0, name.find_first_of(".@"));
    const std::size_t underscore = rest.find('_');
    const std::string language = rest.substr(0, underscore);
    // Without the npos test, underscore + 1 would wrap to 0 and the language would be taken as the
    // territory too.
    const std::string territory =
        underscore == std::string::npos ? std::string() : rest.substr(underscore + 1);
    if (language == "C" || language == "POSIX" || language.size() < 2 || language.size() > 3 ||
        !IsAsciiLetters(language))
        return english;
    UILocale locale{Widen(Lower(language)), L""};
    if (territory.size() == 2 && IsAsciiLetters(territory))
        locale.country = Widen(Upper(territory));
    else if (territory.size() == 3 && IsAsciiDigits(territory))
        locale.country = Widen(territory);
    return locale;
}

// Replaces each %NAME% that facts can resolve and leaves everything else as it stands. Inserted
// values are not scanned again, so a "%" inside one starts no further reference.
std::wstring ExpandEnvironmentStrings(const ISystemFacts& facts, const std::wstring& text)
{
    std::wstring expanded;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t open = text.find(L'%', at);
        if (open == std::wstring::npos)
            break;
        const std::size_t close = text.find(L'%', open + 1);
        if (close == std::wstring::npos)
            break;
        expanded += text.substr(at, open - at);
        const std::wstring name = text.substr(open + 1, close - open - 1);
        std::wstring value;
        if (!name.empty() && facts.GetEnvironmentVariable(name, value))
        {
            expanded += value;
            at = close + 1;
        }
        else
        {
            // The closing "%" may open the next reference.
            expanded += L"%" + name;
            // In "100% of %HOME%" the first pair encloses " of ", which is no variable. Resuming
            // at its closing "%" rather than after it lets %HOME% still be found.
            at = close;
        }
    }
    // Adds what follows the last reference, including a "%" without a partner. Here at is at most
    // text.size(), for which substr returns an empty string.
    expanded += text.substr(at);
    return expanded;
}
} // namespace Platform
