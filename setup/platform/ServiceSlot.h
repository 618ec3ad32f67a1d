// The one pattern for process-wide state that tests replace: a slot holding the object
// (or value) in use, with a getter and a setter that answers what it replaced.
#pragma once

#include <Poco/Mutex.h>
#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace Platform
{
namespace detail
{
/// Whether a slot value is "none": a null pointer or function, 0, false, "".
template <class Value> bool IsEmptySlotValue(const Value& value)
{
    return value == Value();
}
template <class Result, class... Arguments>
bool IsEmptySlotValue(const std::function<Result(Arguments...)>& function)
{
    return !function;
}
} // namespace detail

/// One process-wide object or value: the real one until Set puts another in place; Set
/// with an empty value (a null pointer or function, 0, false, "") puts the real one
/// back. Get and Set are thread-safe; what they hand out is a copy (a shared pointer to
/// a service is shared, not copied).
///
/// Every process-wide object of the engine is one of these, reached through a pair of
/// free functions of its layer: GetX() and SetX(value), which answers the value it
/// replaced, so that a test replaces it for one scope with
///
///     testsupport::ScopedOverride<boost::shared_ptr<IFileSystem>> seam(Platform::SetFileSystem, faults);
///
/// The slot is a function-local static, made on first use whatever the order of static
/// construction:
///
///     ServiceSlot<boost::shared_ptr<IFileSystem>>& FileSystemSlot()
///     {
///         static ServiceSlot<boost::shared_ptr<IFileSystem>> slot(boost::make_shared<RealFileSystem>());
///         return slot;
///     }
///
/// A real value that can only be made later (the action executors, made with the engine
/// folder of the first action) is an empty real value: the getter makes it on first need
/// and puts it in place with Set, and Set with an empty value has it made anew.
template <class Value,
          bool Lockless = std::is_trivially_copyable<Value>::value && sizeof(Value) <= sizeof(void*)>
class ServiceSlot
{
  public:
    explicit ServiceSlot(Value real) : m_real(std::move(real)), m_current(m_real)
    {
    }
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    Value Get() const
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        return m_current;
    }

    /// Puts `value` (or the real one, for an empty value) in place and answers the one it
    /// replaces.
    Value Set(const Value& value)
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        Value previous = m_current;
        m_current = detail::IsEmptySlotValue(value) ? m_real : value;
        return previous;
    }

    const Value& Real() const
    {
        return m_real;
    }

  private:
    mutable Poco::FastMutex m_mutex;
    const Value m_real;
    Value m_current;
};

/// A slot of a plain value (a function pointer, a flag, a number): the same contract
/// without a lock, since reading such a value is on hot paths (every text formatted,
/// every pause).
template <class Value> class ServiceSlot<Value, true>
{
  public:
    explicit ServiceSlot(Value real) : m_real(real), m_current(real)
    {
    }
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    Value Get() const
    {
        return m_current.load();
    }

    Value Set(const Value& value)
    {
        return m_current.exchange(detail::IsEmptySlotValue(value) ? m_real : value);
    }

    const Value& Real() const
    {
        return m_real;
    }

  private:
    const Value m_real;
    std::atomic<Value> m_current;
};
} // namespace Platform
