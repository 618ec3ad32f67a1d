// A message box backend that plays a user from a script, for tests of what shows boxes.
#pragma once

#include "platform/MessageBox.h"

#include <Poco/Mutex.h>
#include <boost/shared_ptr.hpp>
#include <deque>
#include <vector>

namespace testsupport
{
/// Answers each box with the next control id of its script and records every box shown
/// (caption, text, flags, final labels, calling thread). A box beyond the script fails
/// the test and answers its default button. Thread-safe. Put it in place for a scope:
///
///     auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
///     testsupport::ScopedOverride<boost::shared_ptr<Platform::IMessageBoxBackend>> backend(
///         Platform::SetMessageBoxBackend, boxes);
class ScriptedMessageBox final : public Platform::IMessageBoxBackend
{
  public:
    /// Adds the control id (Platform::IDYES, ...) of the button the next box answers.
    void Answer(int controlId);

    int Show(const Platform::MessageBoxRequest& box) override;

    /// Every box shown so far, in order.
    std::vector<Platform::MessageBoxRequest> Shown() const;
    /// The labels of a shown box's buttons, in display order.
    static std::vector<std::wstring> Labels(const Platform::MessageBoxRequest& box);

  private:
    mutable Poco::FastMutex m_mutex;
    std::deque<int> m_answers;
    std::vector<Platform::MessageBoxRequest> m_shown;
};
} // namespace testsupport
