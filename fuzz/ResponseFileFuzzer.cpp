// Feeds arbitrary bytes to the response-file reader as a response file, then writes what
// it read with the response-file writer and reads that back.
//
// Expected outcomes: any set of properties, Warn and Error lines for refused lines. Faults:
// a property whose id begins with "$" in the bank; a written file that reads back other
// properties than were written, or a value other than the one written (a value holding a
// line break or U+FEFF reads back as "********"); a crash, a sanitizer report, a leak, a hang or any
// exception.
#include "FuzzSupport.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/Property.h"
#include "properties/PropertyAttributes.h"
#include "setuplib/StringConversion.h"
#include "support/platform/ForwardingFileSystem.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/ResponseFilePropertyParser.h"
#include "velmora/main/ResponseFileWriter.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string g_input;
std::string g_written;

/// The real file system without its flushes: a fuzzing run needs no durability, and a
/// flush per input would make it wait on the disk.
class UnflushedFileSystem final : public testsupport::ForwardingFileSystem
{
  public:
    UnflushedFileSystem() : ForwardingFileSystem(Platform::GetRealFileSystem())
    {
    }
    int Flush(int) override
    {
        return 0;
    }
    int FlushData(int) override
    {
        return 0;
    }
    int FlushAll(const int*, std::size_t count, int* errors) override
    {
        std::fill(errors, errors + count, 0);
        return 0;
    }
    int FlushFileSystem(int) override
    {
        return 0;
    }
};

/// Every property declared and shown.
class ShownAttributes final : public IPropertyAttributeProvider
{
  public:
    boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) override
    {
        return CreatePropertyAttributes(id, false, true, nullptr, nullptr);
    }
};

boost::shared_ptr<BasicPropertyBank> Parse(const std::string& path)
{
    ResponseFilePropertyParser parser(ToWideString(path));
    parser.parse();
    return parser.getPropertyBank();
}

[[noreturn]] void Fault(const std::string& what, const std::wstring& id)
{
    std::fprintf(stderr, "%s: %s\n", what.c_str(), ToUtf8String(id).c_str());
    std::abort();
}

bool WritesBackAsItself(const std::wstring& id)
{
    return id.find_first_of(L"=\r\n\uFEFF") == std::wstring::npos;
}

void ReadWriteAndReadBack()
{
    const boost::shared_ptr<BasicPropertyBank> bank = Parse(g_input);
    const boost::shared_ptr<std::vector<std::wstring>> ids = bank->getPropertyIds();
    for (const std::wstring& id : *ids)
        if (IsEngineReservedPropertyId(bank->getProperty(id)->GetId()))
            Fault("an engine id reached the bank", id);

    ResponseFileWriter writer(ToWideString(g_written));
    if (!writer.Write(bank, boost::make_shared<ShownAttributes>(), nullptr, L""))
        Fault("the file could not be written", ToWideString(g_written));
    const boost::shared_ptr<BasicPropertyBank> readBack = Parse(g_written);
    std::size_t expected = 0;
    for (const std::wstring& id : *ids)
    {
        const std::wstring spelling = bank->getProperty(id)->GetId();
        if (!WritesBackAsItself(spelling))
            continue;
        ++expected;
        const std::wstring value = bank->getValue(id);
        const std::wstring wanted =
            value.find_first_of(L"\r\n\uFEFF") == std::wstring::npos ? value : L"********";
        if (readBack->getValue(spelling) != wanted)
            Fault("a value changed on the way back", spelling);
    }
    if (readBack->getPropertyIds()->size() != expected)
        Fault("the written file reads back other properties", L"");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string workspace = fuzzsupport::PrepareWorkspace();
    g_input = workspace + "/answers.txt";
    g_written = workspace + "/written.txt";
    Platform::SetFileSystem(boost::make_shared<UnflushedFileSystem>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::WriteFile(g_input, data, size);
    fuzzsupport::ReadExpectingDesignedOutcomes(ReadWriteAndReadBack, fuzzsupport::PocoExceptions::Faults);
    return 0;
}
