// The provider that holds nothing, for places where a provider is required.
#pragma once

#include "properties/IPropertyProvider.h"

/// Answers every lookup with null or "". One process-wide instance.
class EmptyPropertyProvider : public IPropertyProvider
{
  public:
    /// The single instance, made on first use. Thread-safe.
    static boost::shared_ptr<EmptyPropertyProvider> GetInstance();

    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    std::wstring getValue(const std::wstring& id) override;

  private:
    EmptyPropertyProvider() = default;
};
