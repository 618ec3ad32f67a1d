// Arguments as the sequence executors hand them to actions, dialogs and validators.
#pragma once

#include "properties/ContextType.h"
#include "properties/IArgProvider.h"

/// Answers "$" arguments itself and passes every other name to an inner provider.
/// "$internal.contextType" (ASCII case ignored) is the context type's name; any other
/// "$" name comes back as a property reference "[" name "]", which the caller's raw
/// argument expansion turns into the value of that "$" property. Immutable.
class SequenceExecutorArgProvider final : public IArgProvider
{
  public:
    /// A null inner provider answers null for every name it would be asked.
    SequenceExecutorArgProvider(const boost::shared_ptr<IArgProvider>& inner, ContextType contextType);
    ~SequenceExecutorArgProvider() = default;

    /// "$" alone is not a "$" argument: it goes to the inner provider.
    boost::shared_ptr<std::wstring> getArg(const std::wstring& name) override;

  private:
    boost::shared_ptr<IArgProvider> m_inner;
    ContextType m_contextType;
};

boost::shared_ptr<SequenceExecutorArgProvider> CreateSequenceExecutorArgProvider(
    const boost::shared_ptr<IArgProvider>& inner, ContextType contextType);
