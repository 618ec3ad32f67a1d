// Feeds arbitrary bytes to the product seed reader and the standalone dialog reader.
//
// The input is cut at NUL bytes into up to three files of one product folder: the
// bytes before the first NUL are "product.seed.xml", those up to the second NUL
// "productsequences.xml", all the rest the standalone dialog file "Fuzz.xml". Without a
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
#include <string>
#include <vector>

namespace
{
using fuzzsupport::PocoExceptions;
using fuzzsupport::ReadExpectingDesignedOutcomes;
using fuzzsupport::WriteFile;

struct Workspace
{
    std::string seedPath;
    std::string productSequencesPath;
    std::string dialogPath;
};

Workspace g_workspace;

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
    const std::vector<fuzzsupport::Part> parts = fuzzsupport::SplitAtNul(data, size, 3);
    const fuzzsupport::Part& seed = parts[0];
    WriteFile(g_workspace.seedPath, seed.data, seed.size);
    if (parts.size() > 1)
        WriteFile(g_workspace.productSequencesPath, parts[1].data, parts[1].size);
    else
        std::remove(g_workspace.productSequencesPath.c_str());
    const fuzzsupport::Part& dialog = parts.size() > 2 ? parts[2] : seed;
    WriteFile(g_workspace.dialogPath, dialog.data, dialog.size);

    const std::wstring seedPath = ToWideString(g_workspace.seedPath);
    const std::wstring dialogPath = ToWideString(g_workspace.dialogPath);
    ReadExpectingDesignedOutcomes([&] { GetProductModel(seedPath); }, PocoExceptions::Faults);
    ReadExpectingDesignedOutcomes([&] { ReadDialogFile(dialogPath); }, PocoExceptions::Faults);
    return 0;
}
