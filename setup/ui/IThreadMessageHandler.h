// What a WinUIThread hands its requests to on its own thread.
#pragma once

#include "platform/UIThread.h"

#include <cstdint>

/// Handles the requests posted to a WinUIThread, on that thread. No virtual destructor:
/// held by boost::shared_ptr made with the concrete type.
class IThreadMessageHandler
{
  public:
    /// One request: its type and the address of its record, as posted by
    /// WinUIThread::PostRequest. The record carries whatever the poster waits on.
    virtual void HandleMessage(std::uintptr_t requestType, std::intptr_t requestRecord) = 0;
    /// Each message of the thread before it is dispatched; true when it was consumed, so
    /// it is not dispatched.
    virtual bool PreTranslateMessage(const Platform::ThreadMessage& message) = 0;

  protected:
    IThreadMessageHandler() = default;
    IThreadMessageHandler(const IThreadMessageHandler&) = default;
    IThreadMessageHandler& operator=(const IThreadMessageHandler&) = default;
    ~IThreadMessageHandler() = default;
};
