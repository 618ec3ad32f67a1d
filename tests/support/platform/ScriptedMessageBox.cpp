/*
 * The test queues answers, the code under test takes them in that order, and the test then reads
 * back copies of what was shown; one mutex guards both containers.
 */
#include "support/platform/ScriptedMessageBox.h"

#include <gtest/gtest.h>

namespace testsupport
{
void ScriptedMessageBox::Answer(int controlId)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_answers.push_back(controlId);
}

int ScriptedMessageBox::Show(const Platform::MessageBoxRequest& box)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    // Recorded before the script is consulted, so a box that has no answer still appears in
    // Shown().
    m_shown.push_back(box);
    if (m_answers.empty())
    {
        ADD_FAILURE() << "A message box the script does not answer was shown";
        return box.buttons.empty() ? 0 : box.buttons[box.defaultButton].id;
    }
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::vector<Platform::MessageBoxRequest> ScriptedMessageBox::Shown() const
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_shown;
}

std::vector<std::wstring> ScriptedMessageBox::Labels(const Platform::MessageBoxRequest& box)
{
    std::vector<std::wstring> labels;
    for (const auto& button : box.buttons)
        labels.push_back(button.label);
    return labels;
}
} // namespace testsupport
