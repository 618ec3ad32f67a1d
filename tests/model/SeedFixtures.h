// Small seed files and XML fragments written by the model tests themselves.
#pragma once

#include "support/platform/TempFolder.h"

#include <rapidxml/rapidxml.hpp>
#include <string>
#include <vector>

namespace modeltest
{
/// The two paths of a DU folder, as the model manager builds them.
struct DUFolder
{
    std::wstring seedPath;         ///< <folder>/seed.xml
    std::wstring assemblyListPath; ///< <folder>/assemblylist.xml
};

/// Writes <temp>/<folder>/seed.xml and, unless the list text is empty, assemblylist.xml.
DUFolder MakeDUFolder(const testsupport::TempFolder& temp, const std::string& folder,
                      const std::string& seedXml, const std::string& assemblyListXml = std::string());

/// A DU seed: a `deploymentUnit` with the given attributes and children, then the body
/// (top-level elements). The body defaults to empty `install` and `uninstall`.
std::string DUSeed(const std::string& deploymentUnitAttributes,
                   const std::string& requiredDUs = std::string(),
                   const std::string& body = "<install/><uninstall/>");

/// The attributes of an ordinary, fault-free core DU.
extern const char PlainDUAttributes[];

/// An assembly list holding one `sourcedir` with the given `file` elements.
std::string AssemblyList(const std::string& files);

/// One parsed XML text whose root element a reader is given directly.
class XmlFragment
{
  public:
    explicit XmlFragment(const std::string& xml);
    XmlFragment(const XmlFragment&) = delete;
    XmlFragment& operator=(const XmlFragment&) = delete;

    rapidxml::xml_node<char>* Root();

  private:
    std::vector<char> m_text;
    rapidxml::xml_document<char> m_document;
};
} // namespace modeltest
