/*
 * Ends the process on a failed assertion and logs caught Poco exceptions. Both
 * ReportAssertionFailure overloads lead to ShowFatalErrorAndAbort, which does not return, while
 * LogPocoException always comes back to its caller.
 */
#include "setuplib/Assert.h"

#include "platform/Demangle.h"
#include "platform/FatalErrorBox.h"
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <cstdlib>

namespace
{
const wchar_t FatalCaption[] = L"Assertion failure";
const wchar_t FatalText[] =
    L"A fatal error has occurred which has caused the installer to quit. Please gather any "
    L"%TEMP% and installer logs to present to your support personnel.";
} // namespace

void ReportAssertionFailure(const char* expression, const char* file, int line, const wchar_t* message)
{
    // Null pointers become empty strings first, because building a std::string from null is
    // undefined; Poco's %s expects a std::string, not a char pointer.
    std::wstring text = ToWideString(Poco::format("Assert(%s) failed in file %s line %d",
                                                  std::string(expression ? expression : ""),
                                                  std::string(file ? file : ""), line));
    // VELMORA_ASSERT passes L"", so its report stays a single line without the "Message:" part.
    if (message != nullptr && *message != L'\0')
    {
        text += L"\r\n";
        text += L"Message:";
        text += L"\r\n";
        text += message;
    }
    ShowFatalErrorAndAbort(text);
}

void ReportAssertionFailure(const char* expression, const char* file, int line, const std::wstring& message)
{
    ReportAssertionFailure(expression, file, line, message.c_str());
}

void ShowFatalErrorAndAbort(const std::wstring& text)
{
    // Logged before the box and the abort, since nothing can be written after the last call.
    InstallLog::Error(text);
    Platform::ShowFatalErrorBox(FatalCaption, FatalText, text);
    Platform::AbortAfterFatalError();
}

void LogPocoException(const Poco::Exception& exception, const boost::shared_ptr<ILogger>& logger,
                      const int& level)
{
    if (!logger)
        return;
    try
    {
        const Poco::Exception* current = &exception;
        while (current != nullptr)
        {
            logger->Log(level,
                        L"Class name:   " + ToWideString(Platform::DemangleTypeName(current->className())));
            logger->Log(level, L"Display text: " + ToWideString(current->displayText()));
            // The outer exception owns its nested one, so the pointer stays valid during the walk.
            // One nested exception gives five log lines: two for each exception and the heading
            // between them.
            current = current->nested();
            if (current != nullptr)
                logger->Log(level, L"Nested Exception: ");
        }
    }
    catch (...)
    {
        // Reporting a failure must never become one.
    }
}
