// Helpers for the file-system tests: tree snapshots, stand-in volume facts (put in
// place with testsupport::ScopedOverride and SetVolumeInfo) and a sleep hook that
// records pauses instead of making them.
#pragma once

#include "platform/Sleep.h"
#include "platform/VolumeInfo.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace fstest
{
using testsupport::Exists;
using testsupport::Snapshot;

/// Writes a small tree: folders "a", "a/b", files "top.txt", "a/one.txt", "a/b/two.txt".
void MakeSampleTree(const std::string& root, const std::string& flavour);

/// Volume facts that a test sets.
class FakeVolumeInfo final : public IVolumeInfo
{
  public:
    bool GetAvailableBytes(const std::string& folder, std::int64_t& bytes, int& errorCode) override;
    bool IsOnFixedDrive(const std::string& path) override;
    /// Answers m_mountPoint.
    bool GetMountPoint(const std::string& path, std::string& mountPoint) override;

    bool m_answer = true;
    std::int64_t m_available = 0;
    bool m_fixed = true;
    std::string m_mountPoint = "/";
    std::vector<std::string> m_asked;
};

/// Replaces the engine's sleep while it lives; the pauses asked for are recorded.
class RecordedSleeps
{
  public:
    RecordedSleeps();
    static std::vector<int> Pauses();

  private:
    testsupport::ScopedOverride<SleepFunction> m_sleep;
};
} // namespace fstest
