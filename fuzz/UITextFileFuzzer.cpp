// Feeds arbitrary bytes to the reader of UI text files (an XML file of string ids and
// texts in one language) and looks up one text of what it read.
//
// Expected outcomes: a map of texts or none, Error lines for a file it refuses, and the
// engine's fatal assertion (turned into an exception here, so fuzzing goes on). Faults: a
// crash, a sanitizer report, a leak, a hang or any other exception.
#include "FuzzSupport.h"
#include "properties/UITextFile.h"
#include "setuplib/StringConversion.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
std::string g_path;

void Read()
{
    const boost::shared_ptr<UITextStringMap> texts = getStringMap(ToWideString(g_path), L"en");
    if (texts)
        texts->find(L"engine.ready");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_path = fuzzsupport::PrepareWorkspace() + "/velmora.lang_en.uitext.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::WriteFile(g_path, data, size);
    fuzzsupport::ReadExpectingDesignedOutcomes(Read, fuzzsupport::PocoExceptions::Faults);
    return 0;
}
