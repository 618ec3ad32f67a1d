/*
 * Keeps five texts copied in at construction and answers each getter with a fresh heap copy, so a
 * caller that edits what it receives changes neither the record nor the text another caller holds.
 */
#include "properties/ActionExecuteData.h"

namespace
{
// Never gives null: an empty text comes back as a pointer to an empty string, and a failed
// allocation throws.
boost::shared_ptr<std::wstring> Copy(const std::wstring& text)
{
    return boost::shared_ptr<std::wstring>(new std::wstring(text));
}
} // namespace

ActionExecuteData::ActionExecuteData(const std::wstring& actionId, const std::wstring& sourceType,
                                     const std::wstring& sourceName, const std::wstring& entryPoint,
                                     const std::wstring& objectModel)
    : m_actionId(actionId), m_sourceType(sourceType), m_sourceName(sourceName), m_entryPoint(entryPoint),
      m_objectModel(objectModel)
{
}

boost::shared_ptr<std::wstring> ActionExecuteData::getActionId() const
{
    return Copy(m_actionId);
}

boost::shared_ptr<std::wstring> ActionExecuteData::getSourceType() const
{
    return Copy(m_sourceType);
}

boost::shared_ptr<std::wstring> ActionExecuteData::getSourceName() const
{
    return Copy(m_sourceName);
}

boost::shared_ptr<std::wstring> ActionExecuteData::getEntryPoint() const
{
    return Copy(m_entryPoint);
}

boost::shared_ptr<std::wstring> ActionExecuteData::getObjectModel() const
{
    return Copy(m_objectModel);
}
