// The attribute record made for each attribute question.
#pragma once

#include "properties/IPropertyAttributes.h"

/// Immutable after construction; made anew at every question, never cached.
class PropertyAttributes final : public IPropertyAttributes
{
  public:
    // The two text pointers are stored as passed, without copying the strings, so the caller must
    // hand over texts that nothing else relies on.
    PropertyAttributes(const std::wstring& id, bool hidden, bool isMutable,
                       const boost::shared_ptr<std::wstring>& description,
                       const boost::shared_ptr<std::wstring>& defaultValue);

    std::wstring getId() const override;
    bool isHidden() const override;
    bool isMutable() const override;
    // Null when no description was declared, which differs from a declared but empty one; test the
    // pointer before reading it. The default value follows the same rule.
    boost::shared_ptr<std::wstring> getDescription() const override;
    boost::shared_ptr<std::wstring> getDefaultValue() const override;

  private:
    std::wstring m_id;
    bool m_hidden;
    bool m_isMutable;
    boost::shared_ptr<std::wstring> m_description;
    boost::shared_ptr<std::wstring> m_defaultValue;
};

boost::shared_ptr<PropertyAttributes> CreatePropertyAttributes(
    const std::wstring& id, bool hidden, bool isMutable, const boost::shared_ptr<std::wstring>& description,
    const boost::shared_ptr<std::wstring>& defaultValue);
