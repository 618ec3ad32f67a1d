/*
 * Joins fixed XML with the caller's texts to make product and DU seeds, and writes the two files
 * of a DU folder into a test's temporary folder.
 */
#include "support/SeedFiles.h"

#include "support/TempFolder.h"

namespace testsupport
{
std::string ProductSeedXml(const std::string& id, const std::string& revision, const std::string& rootFeature,
                           const std::string& productType)
{
    // The texts go in unescaped: a quote, ampersand or angle bracket in an attribute value must
    // arrive already escaped, while rootFeature is meant to be markup.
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
    // With folder "media/dunit/a" this writes "media/dunit/a/seed.xml" and, beside it,
    // "media/dunit/a/assemblylist.xml" with an empty assembly element.
    temp.WriteFile(folder + "/seed.xml", DUSeedXml(id, revision));
    temp.WriteFile(folder + "/assemblylist.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly/>\n");
}
} // namespace testsupport
