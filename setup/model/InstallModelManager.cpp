#include "model/InstallModelManager.h"

#include "PocoWrapper/Path.h"
#include "model/IDeploymentUnit.h"
#include "model/IProduct.h"
#include "model/detail/DUSeedReader.h"
#include "model/detail/ProductSeedParser.h"
#include "model/detail/SeedReadScope.h"
#include "platform/FileError.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <Poco/Exception.h>
#include <cstddef>
#include <cstdint>
#include <exception>

namespace
{
const wchar_t SeedFileName[] = L"seed.xml";
const wchar_t AssemblyListFileName[] = L"assemblylist.xml";
const wchar_t ProductSeedFileName[] = L"product.seed.xml";

bool IsWellFormedKey(const std::wstring& key)
{
    return !key.empty() && key.front() == NativeSeparator && key.back() == NativeSeparator;
}

/// Whether the path parse would give the folder text back unchanged: absolute, ending in
/// a separator, no empty, "." or ".." name, no first name ending in ":" (a device to
/// the parse), and only characters that pass the UTF-8 round trip unchanged. Every
/// folder the engine makes from a key or a cache root is of this form, and a look-up
/// then costs no parse and no two conversions.
bool IsKeyAlready(const std::wstring& folder)
{
    if (folder.empty() || folder.front() != NativeSeparator || folder.back() != NativeSeparator)
        return false;
    std::size_t nameStart = 1;
    for (std::size_t i = 1; i < folder.size(); ++i)
    {
        const wchar_t c = folder[i];
        const auto code = static_cast<std::uint32_t>(c);
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        if (c != NativeSeparator)
            continue;
        const std::size_t length = i - nameStart;
        if (length == 0 || (length == 1 && folder[nameStart] == L'.') ||
            (length == 2 && folder[nameStart] == L'.' && folder[nameStart + 1] == L'.') ||
            folder[i - 1] == L':')
            return false;
        nameStart = i + 1;
    }
    return true;
}
} // namespace

InstallModelManager::InstallModelManager() : InstallModelManager(&GetDUModel, &GetProductModel)
{
}

InstallModelManager::InstallModelManager(DUModelReader duReader, ProductModelReader productReader)
    : m_duReader(std::move(duReader)), m_productReader(std::move(productReader)), m_texts(new SeedTextPool)
{
    VELMORA_ASSERT(m_duReader);
    VELMORA_ASSERT(m_productReader);
}

InstallModelManager::~InstallModelManager() = default;

std::wstring InstallModelManager::GetFolderKey(const std::wstring& folder)
{
    if (IsKeyAlready(folder))
        return folder;
    // A folder named without its closing separator, as a listing of the media gives it,
    // is the same text with the separator when that is already a key.
    if (!folder.empty() && folder.back() != NativeSeparator)
    {
        std::wstring key;
        key.reserve(folder.size() + 1);
        key = folder;
        key += NativeSeparator;
        if (IsKeyAlready(key))
            return key;
    }
    // Poco drops empty and "." segments while parsing, so "a//b/./" and "a/b" give
    // one key, and the directory form ends in exactly one separator: file names are
    // appended to the key without another.
    PocoWrapper::Path path(folder);
    path.makeDirectory();
    // Made absolute against the current folder, which is asked of the system; a path
    // that is absolute already stays as it is.
    if (!path.isAbsolute())
        path.makeAbsolute();
    return path.toString();
}

boost::shared_ptr<InstallModel::IDeploymentUnit> InstallModelManager::GetDUModelForFolder(
    const std::wstring& folder, bool readAssemblyListAlways)
{
    const std::wstring key = GetFolderKey(folder);
    const auto found = m_duModels.find(key);
    if (found != m_duModels.end())
        return found->second;

    boost::shared_ptr<InstallModel::IDeploymentUnit> model;
    const SeedReadScope scope(m_texts.get());
    try
    {
        model = m_duReader(key + SeedFileName, key + AssemblyListFileName, readAssemblyListAlways);
    }
    catch (const Poco::Exception& exception)
    {
        // A seed the disk failed to give is no seed that is not there: nothing is kept,
        // and the caller's plan ends.
        if (Platform::IsDiskFailure(exception))
            throw;
        InstallLog::Error(L"Error when parsing model from folder: " + key);
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), 4);
        model.reset();
    }
    catch (const std::exception& exception)
    {
        InstallLog::Error(L"Error when parsing model from folder: " + key);
        InstallLog::Error(std::string(exception.what()));
        model.reset();
    }
    catch (...)
    {
        InstallLog::Error(L"Error when parsing model from folder: " + key);
        model.reset();
    }
    // A failed folder is kept as null too, so it is not parsed again on every request.
    m_duModels.emplace(key, model);
    CheckNewKey(key, L"DU model key");
    return model;
}

boost::shared_ptr<InstallModel::IProduct> InstallModelManager::GetProductModelForFolder(
    const std::wstring& folder)
{
    const std::wstring key = GetFolderKey(folder);
    const auto found = m_productModels.find(key);
    if (found != m_productModels.end())
        return found->second;

    // Not caught: a product that cannot be read ends the caller's plan, and nothing is
    // kept, so a later request tries again.
    const SeedReadScope scope(m_texts.get());
    const boost::shared_ptr<InstallModel::IProduct> model =
        m_productReader(AddTrailingBackslash(key) + ProductSeedFileName);
    m_productModels.emplace(key, model);
    CheckNewKey(key, L"product model key");
    return model;
}

void InstallModelManager::EraseFolderMapping(const std::wstring& folder)
{
    const std::wstring key = GetFolderKey(folder);
    if (m_duModels.erase(key) != 0)
        InstallLog::Info(L"InstallModelManager: erased du folder mapping for " + folder);
    if (m_productModels.erase(key) != 0)
        InstallLog::Info(L"InstallModelManager: erased product folder mapping for " + folder);
    // Taking a key away keeps the invariants.
}

void InstallModelManager::CheckNewKey(const std::wstring& key, const wchar_t* kind) const
{
    // Only the key just added can break invariant 1; walking every key after every read
    // would make loading a large media quadratic in debug builds.
#ifndef NDEBUG
    VELMORA_ASSERT_MSG(IsWellFormedKey(key), kind + std::wstring(L" is not an absolute folder: ") + key);
#else
    (void)key;
    (void)kind;
#endif
}

void InstallModelManager::CheckInvariants() const
{
    for (const auto& entry : m_duModels)
        VELMORA_ASSERT_MSG(IsWellFormedKey(entry.first),
                           L"DU model key is not an absolute folder: " + entry.first);
    for (const auto& entry : m_productModels)
        VELMORA_ASSERT_MSG(IsWellFormedKey(entry.first),
                           L"product model key is not an absolute folder: " + entry.first);
}
