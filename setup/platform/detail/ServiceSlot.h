// The holder behind each process-wide platform service that tests replace (the file
// system, the process runner, the volume facts). Private to the platform layer.
#pragma once

#include <Poco/Mutex.h>
#include <boost/shared_ptr.hpp>
#include <utility>

namespace Platform
{
/// The service in use: the real one until Set puts another in place; Set with an empty
/// pointer puts the real one back. Thread-safe. Meant to be a function-local static, so
/// that it is made on first use whatever the order of static construction:
///
///     ServiceSlot<IFileSystem>& Slot()
///     {
///         static ServiceSlot<IFileSystem> slot(boost::make_shared<RealFileSystem>());
///         return slot;
///     }
template <class Service> class ServiceSlot
{
  public:
    explicit ServiceSlot(boost::shared_ptr<Service> real) : m_real(std::move(real)), m_current(m_real)
    {
    }
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    boost::shared_ptr<Service> Get() const
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        return m_current;
    }

    /// Puts `service` (or the real one, for an empty pointer) in place and answers the
    /// one it replaces.
    boost::shared_ptr<Service> Set(const boost::shared_ptr<Service>& service)
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        boost::shared_ptr<Service> previous = m_current;
        m_current = service ? service : m_real;
        return previous;
    }

    const boost::shared_ptr<Service>& Real() const
    {
        return m_real;
    }

  private:
    mutable Poco::FastMutex m_mutex;
    const boost::shared_ptr<Service> m_real;
    boost::shared_ptr<Service> m_current;
};
} // namespace Platform
