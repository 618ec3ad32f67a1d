/*
 * Keeps a memory target registered with the install log while a capture object lives, and answers
 * questions about the records that target has collected. Queries fetch the records from the target
 * anew, so an answer covers what was logged up to that call. The echo class at the end ties its
 * registration to its lifetime in the same way, but passes lines straight on to stderr instead of
 * storing them.
 */
#include "support/platform/LogCapture.h"

#include "platform/Utf8Codec.h"

#include <boost/make_shared.hpp>
#include <cstdio>

namespace
{
std::string Narrow(const std::wstring& text)
{
    return Platform::EncodeUtf8(text.data(), text.size());
}
} // namespace

namespace testsupport
{
LogCapture::LogCapture() : m_target(boost::make_shared<MemoryLogTarget>())
{
    InstallLog::AddTarget(m_target);
}

LogCapture::~LogCapture()
{
    InstallLog::RemoveTarget(m_target);
}

std::vector<LogRecord> LogCapture::Records() const
{
    return m_target->Records();
}

std::vector<std::wstring> LogCapture::Lines() const
{
    std::vector<std::wstring> lines;
    for (const auto& record : m_target->Records())
        lines.push_back(record.text);
    return lines;
}

std::vector<std::wstring> LogCapture::Lines(int level) const
{
    std::vector<std::wstring> lines;
    for (const auto& record : m_target->Records())
        if (record.level == level)
            lines.push_back(record.text);
    return lines;
}

bool LogCapture::Contains(const std::wstring& fragment) const
{
    return Count(fragment) > 0;
}

bool LogCapture::Contains(int level, const std::wstring& fragment) const
{
    for (const auto& record : m_target->Records())
        if (record.level == level && record.text.find(fragment) != std::wstring::npos)
            return true;
    return false;
}

// Counts records, not occurrences: a line that holds the fragment twice adds 1. An empty fragment
// is found in any text, so it gives the number of records.
std::size_t LogCapture::Count(const std::wstring& fragment) const
{
    std::size_t count = 0;
    for (const auto& record : m_target->Records())
        if (record.text.find(fragment) != std::wstring::npos)
            ++count;
    return count;
}

void LogCapture::Clear()
{
    m_target->Clear();
}

std::string LogCapture::Dump() const
{
    std::string all;
    for (const auto& record : m_target->Records())
        all += std::to_string(record.level) + " " + Narrow(record.text) + "\n";
    return all;
}
namespace
{
class StderrTarget final : public ILogTarget
{
  public:
    explicit StderrTarget(int level) : m_level(level)
    {
    }
    void Write(const LogRecord& record) override
    {
        if (record.level < m_level)
            return;
        std::fputs((Narrow(record.text) + "\n").c_str(), stderr);
        // A process that ends by aborting need not flush its stdio buffers, so each line is pushed
        // out at once.
        std::fflush(stderr);
    }

  private:
    int m_level;
};
} // namespace

LogEcho::LogEcho(int level) : m_target(boost::make_shared<StderrTarget>(level))
{
    InstallLog::AddTarget(m_target);
}

LogEcho::~LogEcho()
{
    InstallLog::RemoveTarget(m_target);
}
} // namespace testsupport
