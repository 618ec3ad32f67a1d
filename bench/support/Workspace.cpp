/*
 * Makes a uniquely named folder, builds paths inside it and deletes it when the object goes.
 */
#include "bench/support/Workspace.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace benchsupport
{
Workspace::Workspace()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create " + pattern);
    // mkdtemp has replaced the X's in place, so pattern now holds the real folder name.
    m_root = pattern;
}

Workspace::~Workspace()
{
    // An exception leaving a destructor would end the program, so a failed removal is only
    // reported.
    try
    {
        Poco::File(m_root).remove(true);
    }
    catch (const Poco::Exception& error)
    {
        std::cerr << "cannot remove the benchmark folder " << m_root << ": " << error.displayText() << "\n";
    }
}

std::string Workspace::Path(const std::string& relative) const
{
    return m_root + "/" + relative;
}

void Workspace::Remove(const std::string& relative) const
{
    Poco::File file(Path(relative));
    if (file.exists())
        file.remove(true);
}
} // namespace benchsupport
