/*
 * Builds the seed inputs of the model tests from markup fragments the caller supplies. The
 * fragments are joined in unescaped, so a caller passes well-formed attributes and elements.
 */
#include "model/SeedFixtures.h"

#include "setuplib/StringConversion.h"

namespace modeltest
{
const char PlainDUAttributes[] =
    R"(id="fonts-1.0-core-nu" revision="1.2.0.15" schemaVersion="3" sizeInCache="100")";

DUFolder MakeDUFolder(const testsupport::TempFolder& temp, const std::string& folder,
                      const std::string& seedXml, const std::string& assemblyListXml)
{
    DUFolder paths;
    paths.seedPath = ToWideString(temp.WriteFile(folder + "/seed.xml", seedXml));
    // The path is answered even when the list text is empty and no file is written, so a test can
    // point a reader at a missing assembly list.
    paths.assemblyListPath = ToWideString(temp.Sub(folder + "/assemblylist.xml"));
    if (!assemblyListXml.empty())
        temp.WriteFile(folder + "/assemblylist.xml", assemblyListXml);
    return paths;
}

std::string DUSeed(const std::string& deploymentUnitAttributes, const std::string& requiredDUs,
                   const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n  <deploymentUnit " +
           deploymentUnitAttributes + ">" + requiredDUs + "</deploymentUnit>\n  " + body + "\n</duseed>\n";
}

std::string AssemblyList(const std::string& files)
{
    return "<assembly>\n  <sourcedir>\n    " + files + "\n  </sourcedir>\n</assembly>\n";
}

XmlFragment::XmlFragment(const std::string& xml) : m_text(xml.begin(), xml.end())
{
    // rapidxml needs zero-terminated text and parses in place: the nodes point into this buffer,
    // so it must not change or reallocate after the parse.
    m_text.push_back('\0');
    m_document.parse<rapidxml::parse_default>(m_text.data());
}

rapidxml::xml_node<char>* XmlFragment::Root()
{
    return m_document.first_node();
}
} // namespace modeltest
