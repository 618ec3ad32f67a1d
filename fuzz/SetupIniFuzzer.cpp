// Feeds arbitrary bytes to the reader of "setup.ini" (the response-file reader) and asks
// of the result what the driver asks of it: the product id (option-less, so from the
// file's "PRODUCT"), whether "SKIPCACHING" is set, and the engine's own ids refused.
//
// Expected outcomes: any bank, Warn and Error lines for refused lines. Faults: a property
// whose id begins with "$" in the bank, a crash, a sanitizer report, a leak, a hang or
// any exception.
#include "FuzzSupport.h"
#include "properties/BasicPropertyBank.h"
#include "properties/Property.h"
#include "setuplib/DUID.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/ResponseFilePropertyParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string g_path;

void ReadAndAsk()
{
    ResponseFilePropertyParser parser(ToWideString(g_path));
    parser.parse();
    const boost::shared_ptr<BasicPropertyBank> bank = parser.getPropertyBank();
    const boost::shared_ptr<std::vector<std::wstring>> ids = bank->getPropertyIds();
    for (const std::wstring& id : *ids)
    {
        if (IsEngineReservedPropertyId(bank->getProperty(id)->GetId()))
        {
            std::fprintf(stderr, "an engine id reached the bank: %s\n", ToUtf8String(id).c_str());
            std::abort();
        }
    }
    bank->getValue(L"SKIPCACHING");
    TrimProductIdRevision(CommandLineOptions(), bank);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_path = fuzzsupport::PrepareWorkspace() + "/setup.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::WriteFile(g_path, data, size);
    fuzzsupport::ReadExpectingDesignedOutcomes(ReadAndAsk, fuzzsupport::PocoExceptions::Faults);
    return 0;
}
