/*
 * Reports a fatal error on stderr and, in a separate call, ends the process after an optional
 * handler from a shared slot has run.
 */
#include "platform/FatalErrorBox.h"

#include "platform/ServiceSlot.h"
#include "platform/Utf8Codec.h"

#include <cstdio>
#include <cstdlib>

namespace
{
/// None by default: the process aborts.
Platform::ServiceSlot<Platform::FatalErrorHandler>& HandlerSlot()
{
    static Platform::ServiceSlot<Platform::FatalErrorHandler> slot(nullptr);
    return slot;
}
} // namespace

namespace Platform
{
void ShowFatalErrorBox(const std::wstring& caption, const std::wstring& text, const std::wstring& detail)
{
    const std::string lines = EncodeUtf8(caption.data(), caption.size()) + "\n" +
                              EncodeUtf8(text.data(), text.size()) + "\n" +
                              EncodeUtf8(detail.data(), detail.size()) + "\n";
    std::fputs(lines.c_str(), stderr);
    // abort() need not flush streams, so the text is pushed out here.
    std::fflush(stderr);
}

FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler)
{
    return HandlerSlot().Set(handler);
}

void AbortAfterFatalError()
{
    // One copy is tested and called, so a concurrent replacement cannot turn it null in between.
    if (const FatalErrorHandler handler = HandlerSlot().Get())
        handler();
    // Reached without a handler and also when the handler returns.
    std::abort();
}
} // namespace Platform
