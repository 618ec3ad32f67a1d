// What the engine asks of the machine it runs on: the operating system, the user, the
// UI language and the environment, behind one interface that tests replace.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

namespace Platform
{
/// The kernel's version: "6.1.0-18-amd64" gives major 6, minor 1, patch 0.
struct OSVersion
{
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    std::wstring release; ///< the whole release text as the kernel gives it
};

/// The user's UI language: an ISO 639 language name in lower case ("de", "zh") and an
/// ISO 3166 country name in upper case ("DE", "TW"), or the UN M.49 area number
/// ("419"), or empty when the locale names none.
struct UILocale
{
    std::wstring language;
    std::wstring country;
};

/// Facts of the running machine. Every layer reads them through GetSystemFacts(), so
/// a test can give the engine any machine. Every query answers the truth at the
/// moment of the call (nothing is cached but os-release and the kernel's name, release
/// and hardware name, which stay until the machine restarts: read once per process) and
/// never throws.
class ISystemFacts
{
  public:
    virtual ~ISystemFacts() = default;

    /// The kernel's name ("Linux").
    virtual std::wstring GetOSName() const = 0;
    virtual OSVersion GetOSVersion() const = 0;
    /// NAME and VERSION_ID of os-release ("Debian GNU/Linux", "12"); empty when unknown.
    virtual std::wstring GetDistributionName() const = 0;
    virtual std::wstring GetDistributionVersion() const = 0;
    /// The hardware name the kernel reports ("x86_64", "aarch64").
    virtual std::wstring GetMachineArchitecture() const = 0;
    /// True when the operating system runs 64-bit programs.
    virtual bool Is64BitOperatingSystem() const = 0;
    /// True when this process is a 64-bit program.
    virtual bool Is64BitProcess() const = 0;
    /// The host name; empty when it cannot be had.
    virtual std::wstring GetMachineName() const = 0;
    /// The login name of the effective user; false when it cannot be found.
    virtual bool GetUserName(std::wstring& name) const = 0;
    /// The user's home folder (GetHomeFolder() on the machine); false when it cannot be
    /// found.
    virtual bool GetUserHomeFolder(std::wstring& folder) const = 0;
    /// From the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty;
    /// "C", "POSIX" (with or without a code set), no such variable or a name that is
    /// no language give language "en" and no country.
    virtual UILocale GetUILocale() const = 0;
    /// The variable's value (which may be empty); false when it is not set. Names are
    /// case-sensitive, as the environment's are.
    virtual bool GetEnvironmentVariable(const std::wstring& name, std::wstring& value) const = 0;
    /// Every variable, by name as the environment spells it, into variables (emptied
    /// first). False, with the system's error number, when the environment cannot be
    /// read; the machine's own never fails, as the environment is the process's memory.
    virtual bool GetEnvironment(std::map<std::wstring, std::wstring>& variables, int& errorNumber) const = 0;
};

/// The process-wide facts: the machine's own unless a test has replaced them.
boost::shared_ptr<ISystemFacts> GetSystemFacts();

/// Replaces the process-wide facts and returns those it replaces; null restores the
/// machine's own. Thread-safe.
boost::shared_ptr<ISystemFacts> SetSystemFacts(const boost::shared_ptr<ISystemFacts>& facts);

/// The facts of the running machine.
boost::shared_ptr<ISystemFacts> CreateMachineSystemFacts();

/// The home folder of the user running the engine, as the machine tells it: HOME when
/// set and not empty, else the password database's entry of the real user (getuid);
/// empty when neither names one. The machine facts and the registry store's default
/// folder both use it.
std::string GetHomeFolder();

/// Reads a POSIX locale name, language[_territory][.codeset][@modifier], as described
/// at ISystemFacts::GetUILocale.
UILocale ParseLocaleName(const std::string& name);

/// Replaces each "%NAME%" whose variable is set with its value; other text, and a
/// "%NAME%" whose variable is not set, stay as they are.
std::wstring ExpandEnvironmentStrings(const ISystemFacts& facts, const std::wstring& text);
} // namespace Platform
