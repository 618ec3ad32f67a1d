/*
 * Measures the time between construction and destruction of an object and logs it with its label.
 */
#include "setuplib/ScopedTimer.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"

#include <Poco/NumberFormatter.h>

ScopedTimer::ScopedTimer(const std::wstring& label) : m_label(label)
{
}

ScopedTimer::~ScopedTimer()
{
    try
    {
        // Poco counts microseconds, so 1500000 elapsed gives 1.5 and is logged as "1.500".
        const double seconds = static_cast<double>(m_start.elapsed()) / 1000000.0;
        const std::wstring secondsText = ToWideString(Poco::NumberFormatter::format(seconds, 3));
        InstallLog::Info(PocoWrapper::format(L"%s - took %s seconds.", m_label, secondsText));
    }
    catch (...)
    {
    }
}
