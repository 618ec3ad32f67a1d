// Small product and DU seeds that the engine's readers accept, for tests that lay out
// DU folders on disk and read them through the real model manager.
//
//     temp.WriteFile("cache/app-1.0-core-nu/1.1/product.seed.xml",
//                    ProductSeedXml("app-1.0-core-nu", "1.1", R"(<feature id="app"/>)"));
//     temp.WriteFile("media/dunit/fonts-1.0-core-nu/seed.xml", DUSeedXml("fonts-1.0-core-nu", "1.2"));
#pragma once

#include <string>

namespace testsupport
{
/// A product seed: the product element with the id (a ResolvedID text), revision and
/// product type, short name "App", default object model "nu", the root feature given as
/// XML (one feature element with its subtree), and three empty product sequences.
std::string ProductSeedXml(const std::string& id, const std::string& revision, const std::string& rootFeature,
                           const std::string& productType = "product");

/// A DU seed with only its deploymentUnit element.
std::string DUSeedXml(const std::string& id, const std::string& revision);
} // namespace testsupport
