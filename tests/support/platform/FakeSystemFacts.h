// A machine made up by a test: every operating-system fact is a field to set.
#pragma once

#include "platform/ISystemFacts.h"
#include "support/platform/ScopedOverride.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

namespace testsupport
{
/// Answers each query from its public field. The defaults describe a plain 64-bit
/// Linux machine with user "tester", English UI and an empty environment.
class FakeSystemFacts : public Platform::ISystemFacts
{
  public:
    std::wstring osName = L"Linux";
    Platform::OSVersion osVersion{6, 1, 0, L"6.1.0-test"};
    std::wstring distributionName = L"Test Linux";
    std::wstring distributionVersion = L"1";
    std::wstring machineArchitecture = L"x86_64";
    bool is64BitOperatingSystem = true;
    bool is64BitProcess = true;
    std::wstring machineName = L"testhost";
    bool hasUserName = true;
    std::wstring userName = L"tester";
    bool hasHomeFolder = false;
    std::wstring homeFolder;
    Platform::UILocale uiLocale{L"en", L"US"};
    std::map<std::wstring, std::wstring> environment;
    /// Not 0: GetEnvironment fails with this error number.
    int environmentError = 0;

    std::wstring GetOSName() const override
    {
        return osName;
    }
    Platform::OSVersion GetOSVersion() const override
    {
        return osVersion;
    }
    std::wstring GetDistributionName() const override
    {
        return distributionName;
    }
    std::wstring GetDistributionVersion() const override
    {
        return distributionVersion;
    }
    std::wstring GetMachineArchitecture() const override
    {
        return machineArchitecture;
    }
    bool Is64BitOperatingSystem() const override
    {
        return is64BitOperatingSystem;
    }
    bool Is64BitProcess() const override
    {
        return is64BitProcess;
    }
    std::wstring GetMachineName() const override
    {
        return machineName;
    }
    bool GetUserName(std::wstring& name) const override;
    bool GetUserHomeFolder(std::wstring& folder) const override;
    Platform::UILocale GetUILocale() const override
    {
        return uiLocale;
    }
    bool GetEnvironmentVariable(const std::wstring& name, std::wstring& value) const override;
    bool GetEnvironment(std::map<std::wstring, std::wstring>& variables, int& errorNumber) const override;
};

/// Puts facts in place of the process-wide ones while it lives and restores the
/// previous ones on destruction.
class ScopedSystemFacts
{
  public:
    explicit ScopedSystemFacts(const boost::shared_ptr<Platform::ISystemFacts>& facts);
    /// Installs a new FakeSystemFacts, reachable through Fake().
    ScopedSystemFacts();

    /// The fake installed by the default constructor (null otherwise).
    FakeSystemFacts& Fake()
    {
        return *m_fake;
    }

  private:
    boost::shared_ptr<FakeSystemFacts> m_fake;
    ScopedOverride<boost::shared_ptr<Platform::ISystemFacts>> m_override;
};
} // namespace testsupport
