// Puts a test's stand-in in place of a process-wide service for the life of a scope.
#pragma once

#include <functional>
#include <utility>

namespace testsupport
{
namespace detail
{
// Keeps the value argument out of deduction, so a derived stand-in converts to the
// service's type instead of clashing with it.
template <typename T> struct NonDeduced
{
    using type = T;
};
} // namespace detail

/// Calls a service's setter with the test's value and, on destruction, calls it again
/// with the value it answered (the one it replaced). Every process-wide service of the
/// platform layer has such a setter: `Previous Set(const New&)` or `Previous Set(New)`.
///
///     testsupport::ScopedOverride store(Platform::SetRegistryStore, fakeStore);
///     testsupport::ScopedOverride sleeps(Platform::SetSleepFunction, &RecordSleep);
template <typename Value> class ScopedOverride
{
  public:
    ScopedOverride(Value (*setter)(const Value&), const typename detail::NonDeduced<Value>::type& value)
        : m_restore([setter](const Value& previous) { setter(previous); }), m_previous(setter(value))
    {
    }
    ScopedOverride(Value (*setter)(Value), typename detail::NonDeduced<Value>::type value)
        : m_restore([setter](const Value& previous) { setter(previous); }),
          m_previous(setter(std::move(value)))
    {
    }
    ~ScopedOverride()
    {
        m_restore(m_previous);
    }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

    /// The value that was in place before this override and comes back after it.
    const Value& Previous() const
    {
        return m_previous;
    }

  private:
    std::function<void(const Value&)> m_restore;
    Value m_previous;
};
} // namespace testsupport
