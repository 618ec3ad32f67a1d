// Feeds arbitrary bytes to the product seed reader and the standalone dialog reader.
//
// The input is cut at NUL bytes into up to three files of one product folder: the
// bytes before the first NUL are "product.seed.xml", those up to the second NUL
// "productsequences.xml", the rest the standalone dialog file "Fuzz.xml". Without a
// second part there is no product sequences file (so both forms of the root sequences
// are reached); without a third part the dialog file holds the seed's bytes. The seed
// is read as the model manager reads it (GetProductModel); the dialog file as the
// user-interface layer reads it (LoadXmlDocument with root "dialog", then
// GetDialogDeclaration with a new empty source DU, standalone).
//
// Expected outcomes: a model, no model, and the engine's fatal assertion (turned into
// an exception here, so fuzzing goes on). Anything else (a crash, a sanitizer report,
// a leak, a hang, any exception) is a fault of the readers.
#include "FuzzSupport.h"
#include "model/detail/FeatureAndDialogReaders.h"
#include "model/detail/ProductSeedParser.h"
#include "setuplib/StringConversion.h"
#include "setuplib/XmlUtils.h"

#include <boost/make_shared.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using fuzzsupport::ExpectedFatalAssertion;
using fuzzsupport::WriteFile;

struct Workspace
{
    std::string seedPath;
    std::string productSequencesPath;
    std::string dialogPath;
};

Workspace g_workspace;

/// The bytes before the next NUL (or all of them); moves past that NUL.
struct Part
{
    const std::uint8_t* data;
    std::size_t size;
};

bool NextPart(const std::uint8_t*& data, std::size_t& size, bool& more, Part& part)
{
    if (!more)
        return false;
    const void* nul = std::memchr(data, 0, size);
    part.data = data;
    part.size = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
    more = nul != nullptr;
    if (more)
    {
        data += part.size + 1;
        size -= part.size + 1;
    }
    return true;
}

template <class Read> void ReadExpectingOnlyDesignedOutcomes(Read read)
{
    try
    {
        read();
    }
    catch (const ExpectedFatalAssertion&)
    {
    }
}

void ReadDialogFile(const std::wstring& path)
{
    const LoadedXmlDocument document = LoadXmlDocument(path, "dialog");
    if (document.root)
        GetDialogDeclaration(document.root, boost::make_shared<RevisionedID>(), true);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string pattern = fuzzsupport::PrepareWorkspace();
    g_workspace.seedPath = pattern + "/product.seed.xml";
    g_workspace.productSequencesPath = pattern + "/productsequences.xml";
    g_workspace.dialogPath = pattern + "/Fuzz.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bool more = true;
    Part seed{data, 0};
    Part part{data, 0};
    NextPart(data, size, more, seed);
    WriteFile(g_workspace.seedPath, seed.data, seed.size);
    if (NextPart(data, size, more, part))
        WriteFile(g_workspace.productSequencesPath, part.data, part.size);
    else
        std::remove(g_workspace.productSequencesPath.c_str());
    if (NextPart(data, size, more, part))
        WriteFile(g_workspace.dialogPath, part.data, part.size);
    else
        WriteFile(g_workspace.dialogPath, seed.data, seed.size);

    const std::wstring seedPath = ToWideString(g_workspace.seedPath);
    const std::wstring dialogPath = ToWideString(g_workspace.dialogPath);
    ReadExpectingOnlyDesignedOutcomes([&] { GetProductModel(seedPath); });
    ReadExpectingOnlyDesignedOutcomes([&] { ReadDialogFile(dialogPath); });
    return 0;
}
