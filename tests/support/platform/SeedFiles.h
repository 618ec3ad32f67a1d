// Small product and DU seeds that the engine's readers accept, for tests that lay out
// DU folders on disk and read them through the real model manager.
//
//     temp.WriteFile("cache/app-1.0-core-nu/1.1/product.seed.xml",
//                    ProductSeedXml("app-1.0-core-nu", "1.1", R"(<feature id="app"/>)"));
//     WriteDUFolder(temp, "media/dunit/fonts-1.0-core-nu", "fonts-1.0-core-nu", "1.2");
#pragma once

#include <string>

namespace testsupport
{
/// A product seed: the product element with the id (a ResolvedID text), revision and
/// product type, short name "App", default object model "nu", the root feature given as
/// XML (one feature element with its subtree), and three empty product sequences.
std::string ProductSeedXml(const std::string& id, const std::string& revision, const std::string& rootFeature,
                           const std::string& productType = "product");

/// A DU seed with its deploymentUnit element and empty install and uninstall sequences.
std::string DUSeedXml(const std::string& id, const std::string& revision);

class TempFolder;

/// A DU folder below the temporary folder (relative path) with that seed and an empty
/// assembly list.
void WriteDUFolder(const TempFolder& temp, const std::string& folder, const std::string& id,
                   const std::string& revision);

/// Copies the files directly in folder (absolute) into destination (absolute, created when
/// missing), the first revision attribute of each set to the revision: the folder as the
/// install cache holds another revision of the DU or product.
void CopyFolderAtRevision(const std::string& folder, const std::string& destination,
                          const std::string& revision);
} // namespace testsupport
