#include "velmora/main/ResponseFileWriter.h"

#include "model/IFeatureInfo.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/Utf8Codec.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyResolver.h"
#include "properties/IStringResolver.h"
#include "properties/InstallData.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/ResponseFilePropertyParser.h"
#include "velmora/states/FeatureUtil.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace
{
const std::wstring HiddenValue = L"********";
const wchar_t* const ProductScope = L"$$product";
const int MaxScratchNames = 100;

std::string Utf8(const std::wstring& text)
{
    return Platform::EncodeUtf8(text.data(), text.size());
}

/// Appends the text as UTF-8; ASCII, the common case, byte by byte in one pass.
void AppendUtf8(std::string& out, std::wstring_view text)
{
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* bytes = &out[start];
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const wchar_t character = text[i];
        if (character <= 0 || character >= 0x80)
        {
            out.resize(start);
            out += Platform::EncodeUtf8(text.data(), text.size());
            return;
        }
        bytes[i] = static_cast<char>(character);
    }
}

bool HoldsLineBreak(std::wstring_view text)
{
    for (const wchar_t character : text)
        if (character == L'\r' || character == L'\n')
            return true;
    return false;
}

/// The reader refuses a property line that holds U+FEFF: only a file's start may.
bool HoldsByteOrderMark(std::wstring_view text)
{
    return text.find(L'\uFEFF') != std::wstring_view::npos;
}

/// A new file beside the target, made exclusively with mode 0600: "<target>-new", or,
/// while that name is taken (left by a run that crashed, or made by someone else),
/// "<target>-new1", "<target>-new2", ... -1 with errno set when none can be made.
int CreateScratchFile(Platform::IFileSystem& fileSystem, const std::string& target, std::string& scratch)
{
    for (int n = 0; n < MaxScratchNames; ++n)
    {
        scratch = target + "-new" + (n == 0 ? std::string() : std::to_string(n));
        const int fd = fileSystem.Open(AT_FDCWD, scratch.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void WriteAll(Platform::IFileSystem& fileSystem, int fd, const std::string& bytes, const std::string& path)
{
    std::size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t count = fileSystem.Write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            Platform::ThrowFileError(path, errno);
        written += static_cast<std::size_t>(count);
    }
}

// Replacing the response file:
//
//   step                                  a crash right here leaves
//   1. create "<target>-new" (0600)       the old file whole; a stray scratch file,
//                                         which the next write passes over
//   2. write the text, 3. flush it,       the same; the scratch file is whole on disk
//   4. close it                           after 3
//   5. rename it over the target          the old or the whole new file, never a mix
//   6. flush the folder                   the rename durable
//
// A failure before step 5 removes the scratch file; the target is never opened for
// writing, so it is never truncated.
bool ReplaceFile(const std::string& target, const std::string& bytes)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    std::string scratch;
    const int created = CreateScratchFile(*fileSystem, target, scratch);
    if (created < 0)
    {
        const int error = errno;
        InstallLog::Error("ResponseFileWriter: Error creating the file.");
        InstallLog::Error("ResponseFileWriter: cannot create " + scratch + ": " + std::strerror(error));
        return false;
    }
    try
    {
        try
        {
            Platform::ScopedDescriptor fd(*fileSystem, created);
            WriteAll(*fileSystem, fd.get(), bytes, scratch);
            if (fileSystem->Flush(fd.get()) != 0)
                Platform::ThrowFileError(scratch, errno);
            if (fd.close() != 0)
                Platform::ThrowFileError(scratch, errno);
            if (fileSystem->Rename(AT_FDCWD, scratch.c_str(), AT_FDCWD, target.c_str()) != 0)
                Platform::ThrowFileError(scratch, errno);
        }
        catch (const Poco::Exception&)
        {
            fileSystem->Remove(AT_FDCWD, scratch.c_str(), 0);
            throw;
        }
        const std::string folder = FolderPaths::ParentFolder(target);
        Platform::ScopedDescriptor folderFd(
            *fileSystem, fileSystem->Open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (folderFd.get() < 0 || fileSystem->Flush(folderFd.get()) != 0)
            Platform::ThrowFileError(folder, errno);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error("ResponseFileWriter: Exception caught: " + exception.displayText());
        return false;
    }
    return true;
}
} // namespace

ResponseFileWriter::ResponseFileWriter(const std::wstring& fileName)
    : m_fileName(fileName), m_equals("="), m_lineFeed("\n")
{
    VELMORA_ASSERT_AS(!fileName.empty(), "fileName != wstring(L\"\")", L"");
}

bool ResponseFileWriter::Write(const boost::shared_ptr<IPropertyProvider>& properties,
                               const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
                               const boost::shared_ptr<IStringResolver>& stringResolver,
                               const std::wstring& featuresSection)
{
    VELMORA_ASSERT(properties);
    InstallLog::Info(L"ResponseFileWriter: Writing to file \"" + m_fileName + L"\" ...");
    std::string text;
    const auto append = [&](const std::wstring& listedId, const Property& property) {
        AppendProperty(text, listedId, property, attributeProvider, stringResolver);
    };
    // A bank's properties are visited in place, in the order it lists them; any other
    // provider's are fetched one by one.
    if (const BasicPropertyBank* bank = dynamic_cast<const BasicPropertyBank*>(properties.get()))
    {
        bank->ForEachProperty(append);
    }
    else
    {
        const boost::shared_ptr<std::vector<std::wstring>> ids = properties->getPropertyIds();
        for (const std::wstring& listedId : *ids)
            if (const boost::shared_ptr<Property> property = properties->getProperty(listedId))
                append(listedId, *property);
    }
    AppendUtf8(text, featuresSection);
    // Every line ends with a line feed, the features line too: a line a user appends
    // ("echo InstallDir=/opt/x/ >> answers.txt") must not run on into it.
    if (!text.empty() && text.back() != '\n')
        text += m_lineFeed;
    if (!ReplaceFile(Utf8(m_fileName), text))
        return false;
    InstallLog::Info("ResponseFileWriter: Completed successfully.");
    return true;
}

void ResponseFileWriter::AppendProperty(
    std::string& text, const std::wstring& listedId, const Property& property,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IStringResolver>& stringResolver) const
{
    // Read in place: the id and value are copied only into the text and a refusal's line.
    const std::wstring_view id = property.IdView();
    // The longest id whose line the reader takes with the value hidden.
    static const std::size_t MaxIdBytes = ResponseFilePropertyParser::MaxLineBytes - 1 - HiddenValue.size();
    if (id.find(L'=') != std::wstring_view::npos || HoldsLineBreak(id) || HoldsByteOrderMark(id) ||
        IsEngineReservedPropertyId(id) ||
        (id.size() > MaxIdBytes / 4 && Utf8(std::wstring(id)).size() > MaxIdBytes))
    {
        InstallLog::Error(L"ResponseFileWriter: The id of property '" + std::wstring(id) +
                          L"' cannot be read back from a response file.  Left out.");
        return;
    }
    const boost::shared_ptr<IPropertyAttributes> attributes = attributeProvider
                                                                  ? attributeProvider->getAttributes(listedId)
                                                                  : boost::shared_ptr<IPropertyAttributes>();
    if (attributes)
    {
        const boost::shared_ptr<std::wstring> description = attributes->getDescription();
        if (description && !description->empty())
        {
            std::wstring expanded = stringResolver ? stringResolver->resolve(*description) : *description;
            // One comment line: a line break would start a line the reader takes for a
            // property.
            for (wchar_t& character : expanded)
                if (character == L'\r' || character == L'\n')
                    character = L' ';
            expanded.erase(std::remove(expanded.begin(), expanded.end(), L'\uFEFF'), expanded.end());
            text += "### ";
            AppendUtf8(text, expanded);
            text += m_lineFeed;
        }
    }
    else
    {
        InstallLog::Error(L"ResponseFileWriter: Could not retrieve property attributes for property '" +
                          std::wstring(id) + L"'.  Writing as hidden.");
    }
    const std::size_t lineStart = text.size();
    AppendUtf8(text, id);
    text += m_equals;
    if (!attributes || attributes->isHidden())
    {
        AppendUtf8(text, HiddenValue);
    }
    else
    {
        const std::wstring_view value = property.ValueView();
        if (HoldsLineBreak(value))
        {
            InstallLog::Error(L"ResponseFileWriter: The value of property '" + std::wstring(id) +
                              L"' holds a line break.  Writing as hidden.");
            AppendUtf8(text, HiddenValue);
        }
        else if (HoldsByteOrderMark(value))
        {
            InstallLog::Error(L"ResponseFileWriter: The value of property '" + std::wstring(id) +
                              L"' holds a byte-order mark (U+FEFF).  Writing as hidden.");
            AppendUtf8(text, HiddenValue);
        }
        else
        {
            const std::size_t valueStart = text.size();
            AppendUtf8(text, value);
            if (text.size() - lineStart > ResponseFilePropertyParser::MaxLineBytes)
            {
                InstallLog::Error(L"ResponseFileWriter: The line of property '" + std::wstring(id) +
                                  L"' would be longer than " +
                                  std::to_wstring(ResponseFilePropertyParser::MaxLineBytes) +
                                  L" bytes.  Writing as hidden.");
                text.resize(valueStart);
                AppendUtf8(text, HiddenValue);
            }
        }
    }
    text += m_lineFeed;
    text += m_lineFeed;
}

bool WriteResponseFile(const std::wstring& fileName,
                       const std::vector<boost::shared_ptr<PropertyStack>>& propertyStacks,
                       const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
                       const boost::shared_ptr<IStringResolver>& stringResolver,
                       const boost::shared_ptr<IFeatureInfo>& featureTree,
                       const boost::shared_ptr<InstallData>& installData)
{
    VELMORA_ASSERT(installData);
    if (fileName.empty())
    {
        InstallLog::Error("Response file name is empty.");
        return false;
    }
    InstallLog::Info(L"Writing to response file: " + fileName);
    ResponseFileWriter writer(fileName);

    const auto bank = boost::make_shared<BasicPropertyBank>();
    const boost::shared_ptr<IPropertyResolver> resolver = installData->GetPropertyResolver();
    const boost::shared_ptr<IPropertyBank> values = installData->GetPropBank();
    for (const boost::shared_ptr<PropertyStack>& stack : propertyStacks)
    {
        if (!stack)
            continue;
        for (const boost::shared_ptr<PropertyStackElement>& element : *stack)
        {
            if (!element || element->id.empty())
                continue;
            const std::wstring name = PropertyUtil::GetName(element->id);
            const bool productLevel = !name.empty() && resolver && resolver->IsDeclared(name, ProductScope);
            const std::wstring key = productLevel ? name : element->id;
            if (key == L"features")
                continue;
            bank->setValue(key, values->getValue(element->id));
        }
    }
    return writer.Write(bank, attributeProvider, stringResolver, GetAvailableFeaturesSection(featureTree));
}
