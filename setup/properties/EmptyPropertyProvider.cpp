/*
 * Supplies a shared provider with no properties, whose lookups ignore the id they are given.
 */
#include "properties/EmptyPropertyProvider.h"

#include "properties/Property.h"

#include <Poco/Mutex.h>

boost::shared_ptr<EmptyPropertyProvider> EmptyPropertyProvider::GetInstance()
{
    // The main and UI threads may both ask first; the lock makes one instance.
    static Poco::FastMutex mutex;
    // This static reference keeps the instance alive after callers release theirs.
    static boost::shared_ptr<EmptyPropertyProvider> instance;
    Poco::FastMutex::ScopedLock lock(mutex);
    if (!instance)
        instance.reset(new EmptyPropertyProvider);
    return instance;
}

boost::shared_ptr<Property> EmptyPropertyProvider::getProperty(const std::wstring&)
{
    return boost::shared_ptr<Property>();
}

boost::shared_ptr<std::vector<std::wstring>> EmptyPropertyProvider::getPropertyIds()
{
    // A new vector each time, never null, so callers can iterate it unchecked and changes to it
    // stay private.
    return boost::shared_ptr<std::vector<std::wstring>>(new std::vector<std::wstring>);
}

std::wstring EmptyPropertyProvider::getValue(const std::wstring&)
{
    return std::wstring();
}
