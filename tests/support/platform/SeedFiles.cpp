/*
 * Joins seed XML from strings and writes it below a TempFolder, or copies an existing folder while
 * changing its revision. Values go into the markup unescaped, so callers pass text that is already
 * valid XML at that place.
 */
#include "support/platform/SeedFiles.h"

#include "support/platform/TempFolder.h"

#include <Poco/File.h>
#include <fstream>
#include <vector>

namespace testsupport
{
std::string ProductSeedXml(const std::string& id, const std::string& revision, const std::string& rootFeature,
                           const std::string& productType)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<productSeed>\n  <product id=\"" + id +
           "\" type=\"core\" revision=\"" + revision + "\" productType=\"" + productType +
           "\" defaultObjectModel=\"nu\" productShortName=\"App\" installiverseId=\"app\" schemaVersion=\"4\""
           " minimumVelmoraVersion=\"4.0\">\n" +
           rootFeature +
           "\n  </product>\n  <productSequence/>\n  <productSequence/>\n  <productSequence/>\n"
           "</productSeed>\n";
}

std::string DUSeedXml(const std::string& id, const std::string& revision)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n  <deploymentUnit id=\"" + id +
           "\" revision=\"" + revision +
           "\" schemaVersion=\"4\" activation=\"default\" sizeInCache=\"0\"/>\n  <install/>\n  "
           "<uninstall/>\n</duseed>\n";
}

void WriteDUFolder(const TempFolder& temp, const std::string& folder, const std::string& id,
                   const std::string& revision)
{
    temp.WriteFile(folder + "/seed.xml", DUSeedXml(id, revision));
    temp.WriteFile(folder + "/assemblylist.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly/>\n");
}

void CopyFolderAtRevision(const std::string& folder, const std::string& destination,
                          const std::string& revision)
{
    Poco::File(destination).createDirectories();
    std::vector<std::string> names;
    Poco::File(folder).list(names);
    for (const std::string& name : names)
    {
        const std::string source = folder + "/" + name;
        // Subfolders are skipped, so the copy is one level deep.
        if (!Poco::File(source).isFile())
            continue;
        std::string content = ReadFile(source);
        // The leading space keeps a longer attribute name that ends in "revision" from matching.
        const std::string attribute = " revision=\"";
        const std::string::size_type start = content.find(attribute);
        // Without a match, end becomes npos just like start, so the one test below covers both a
        // missing attribute and a missing closing quote; such a file is copied unchanged.
        const std::string::size_type end =
            start == std::string::npos ? start : content.find('"', start + attribute.size());
        // The replaced span runs from the leading space through the closing quote: for revision
        // 1.1 found at start 20, end is 34 and 15 characters are replaced.
        if (end != std::string::npos)
            content.replace(start, end + 1 - start, attribute + revision + "\"");
        std::ofstream(destination + "/" + name, std::ios::binary) << content;
    }
}
} // namespace testsupport
