#include "platform/FatalErrorBox.h"

#include "platform/Utf8Codec.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
std::atomic<Platform::FatalErrorHandler> g_fatalErrorHandler{nullptr};
} // namespace

namespace Platform
{
void ShowFatalErrorBox(const std::wstring& caption, const std::wstring& text, const std::wstring& detail)
{
    const std::string lines = EncodeUtf8(caption.data(), caption.size()) + "\n" +
                              EncodeUtf8(text.data(), text.size()) + "\n" +
                              EncodeUtf8(detail.data(), detail.size()) + "\n";
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
}

FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler)
{
    return g_fatalErrorHandler.exchange(handler);
}

void AbortAfterFatalError()
{
    if (const FatalErrorHandler handler = g_fatalErrorHandler.load())
        handler();
    std::abort();
}
} // namespace Platform
