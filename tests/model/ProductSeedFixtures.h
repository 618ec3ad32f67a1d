// Product seeds, product sequences files and standalone dialog files written by the
// model tests themselves.
#pragma once

#include "support/platform/TempFolder.h"

#include <string>

namespace modeltest
{
/// The attributes of an ordinary, complete `product` element (default object model "32").
extern const char PlainProductAttributes[];

/// A product seed: root `productSeed` holding the body.
std::string ProductSeed(const std::string& body);

/// A `product` element with the given attributes and children (its feature tree).
std::string ProductElement(const std::string& attributes, const std::string& children);

/// A complete product with a one-feature tree and the three empty sequence
/// placeholders, then extra (more top-level elements).
std::string MinimalProductSeed(const std::string& extra = std::string());

/// The product of the reader's tour: a root feature with a nested feature that holds
/// two leaf features with instances, a hidden feature that is not installed by default,
/// dialog declarations of both styles, a validator declaration, an action declaration,
/// a product prerequisite, two property declarations, a `propertyDeclarationRef`, and
/// three root product sequences with dialog references, a branch and a nested sequence.
std::string SampleProductSeed();

/// A product sequences file (root `productSequences`) holding the body.
std::string ProductSequencesFile(const std::string& body);

/// A standalone dialog file (root `dialog`) holding the body.
std::string DialogFile(const std::string& attributes, const std::string& body);

/// Writes <temp>/<folder>/product.seed.xml and, unless its text is empty,
/// <temp>/<folder>/productsequences.xml. Answers the seed's path.
std::wstring MakeProductFolder(const testsupport::TempFolder& temp, const std::string& folder,
                               const std::string& seedXml,
                               const std::string& productSequencesXml = std::string());
} // namespace modeltest
