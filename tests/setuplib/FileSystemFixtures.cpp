/*
 * Builds the sample tree, answers volume questions from fields a test sets, and records pauses in
 * place of sleeping. The sleep hook is a free function with no object to write to, so the pauses
 * go to one list that every RecordedSleeps shares, guarded by a mutex. Creating a RecordedSleeps
 * empties that list.
 */
#include "FileSystemFixtures.h"

#include <Poco/Mutex.h>
#include <filesystem>
#include <fstream>

namespace fstest
{
namespace fs = std::filesystem;

// Each file's text is the flavour and a word of its own, such as "x top", so trees of different
// flavours differ in content.
void MakeSampleTree(const std::string& root, const std::string& flavour)
{
    // An ofstream does not create folders, so they must exist first.
    fs::create_directories(root + "/a/b");
    std::ofstream(root + "/top.txt") << flavour << " top";
    std::ofstream(root + "/a/one.txt") << flavour << " one";
    std::ofstream(root + "/a/b/two.txt") << flavour << " two";
}

bool FakeVolumeInfo::GetAvailableBytes(const std::string& folder, std::int64_t& bytes, int& errorCode)
{
    m_asked.push_back(folder);
    // The byte count is filled in even when the answer is a failure.
    bytes = m_available;
    errorCode = m_answer ? 0 : 2;
    return m_answer;
}

bool FakeVolumeInfo::IsOnFixedDrive(const std::string& path)
{
    m_asked.push_back(path);
    return m_fixed;
}

bool FakeVolumeInfo::GetMountPoint(const std::string& path, std::string& mountPoint)
{
    m_asked.push_back(path);
    mountPoint = m_mountPoint;
    return m_answer;
}

namespace
{
Poco::FastMutex g_pausesMutex;
std::vector<int> g_pauses;

void RecordPause(int milliseconds)
{
    Poco::FastMutex::ScopedLock lock(g_pausesMutex);
    g_pauses.push_back(milliseconds);
}
} // namespace

RecordedSleeps::RecordedSleeps() : m_sleep(SetSleepFunction, &RecordPause)
{
    // The pauses of an earlier test are forgotten.
    Poco::FastMutex::ScopedLock lock(g_pausesMutex);
    g_pauses.clear();
}

// Returns a copy made under the lock, so later pauses do not change it.
std::vector<int> RecordedSleeps::Pauses()
{
    Poco::FastMutex::ScopedLock lock(g_pausesMutex);
    return g_pauses;
}
} // namespace fstest
