#include "velmora/transaction/InventoryFile.h"

#include "model/IInstallModelManager.h"
#include "model/IInstance.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallEntry.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/IStringResolver.h"
#include "setuplib/Assert.h"
#include "setuplib/DurableFile.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <fcntl.h>
#include <set>

namespace
{
const wchar_t* const InventoryFileName = L"inventory.txt";
const char* const NewSuffix = "-new";
const wchar_t* const ProductNameId = L"#product.fullproductname#";

/// One byte per character; what one byte cannot hold is written "?".
std::string ToInventoryBytes(const InventoryLines& lines)
{
    std::string bytes;
    const auto append = [&bytes](const std::wstring& text) {
        for (const wchar_t c : text)
            bytes.push_back(static_cast<std::uint32_t>(c) <= 0xFF ? static_cast<char>(c) : '?');
    };
    for (const auto& line : lines)
    {
        for (const std::wstring& piece : line.second)
            append(piece);
        bytes += "\r\n";
    }
    return bytes;
}

void WriteAll(Platform::IFileSystem& fileSystem, int fd, const std::string& bytes, const std::string& path)
{
    std::size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t n = fileSystem.Write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            Platform::ThrowFileError(path, errno);
        }
        written += static_cast<std::size_t>(n);
    }
}

/// The durable replacement of the file. What a crash leaves at each step:
///   1. open "inventory.txt-new" (created or emptied): the old file is whole; a stray
///      new file may stay beside it, and the next rewrite empties it again.
///   2. write, 3. flush, 4. close: the same; the new file is whole on disk after 3.
///   5. rename over "inventory.txt": the old or the whole new file, never a mix.
///   6. flush the folder: the rename itself survives a system crash.
/// A failure before step 5 removes the new file; one at step 6 leaves the new file in
/// place (it is whole) and is reported all the same.
void ReplaceFile(const std::string& path, const std::string& bytes)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    const std::string newPath = path + NewSuffix;
    bool created = false;
    try
    {
        Platform::ScopedDescriptor fd(
            *fileSystem, fileSystem->Open(AT_FDCWD, newPath.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (fd.get() < 0)
            Platform::ThrowFileError(newPath, errno);
        created = true;
        if (const int error = DurableFile::SetCreatedMode(fd.get(), 0644))
            Platform::ThrowFileError(newPath, error);
        WriteAll(*fileSystem, fd.get(), bytes, newPath);
        if (fileSystem->Flush(fd.get()) != 0)
            Platform::ThrowFileError(newPath, errno);
        if (fd.close() != 0)
            Platform::ThrowFileError(newPath, errno);
        if (fileSystem->Rename(AT_FDCWD, newPath.c_str(), AT_FDCWD, path.c_str()) != 0)
            Platform::ThrowFileError(newPath, errno);
        created = false;
    }
    catch (const Poco::Exception&)
    {
        if (created)
            fileSystem->Remove(AT_FDCWD, newPath.c_str(), 0);
        throw;
    }
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    Platform::ScopedDescriptor dir(
        *fileSystem, fileSystem->Open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.get() < 0 || fileSystem->Flush(dir.get()) != 0)
        Platform::ThrowFileError(folder, errno);
}

/// Patch lines of an entry: "\r\n\t" and the id of each instance of the entry that its
/// product model declares as a patch instance, in the entry's instance order.
std::wstring GetPatchLines(const InstallEntry& entry, const IProcessedInstallState& state,
                           IInstallModelManager& modelManager)
{
    // The product's own DU revision in the state: the first of its core id.
    const std::wstring coreId = ToLowerAscii(entry.GetProductId().CoreID());
    const boost::shared_ptr<std::set<RevisionedID>> revisions = state.GetRevisionedDUIds();
    const RevisionedID* productDU = nullptr;
    for (const RevisionedID& revision : *revisions)
    {
        if (ToLowerAscii(revision.CoreID()) == coreId)
        {
            productDU = &revision;
            break;
        }
    }
    if (productDU == nullptr)
    {
        InstallLog::Error(L"RevisionedID not found in targetInstallState for InstallEntry " +
                          entry.GetShortName());
        return std::wstring();
    }
    const std::wstring folder = state.GetDUFolder(*productDU);
    const boost::shared_ptr<InstallModel::IProduct> product =
        folder.empty() ? boost::shared_ptr<InstallModel::IProduct>()
                       : modelManager.GetProductModelForFolder(folder);
    if (!product)
    {
        InstallLog::Error(L"Could not read the product model of " + productDU->Text() + L" in folder \"" +
                          folder + L"\"; the inventory lists no patches for InstallEntry " +
                          entry.GetShortName());
        return std::wstring();
    }
    std::set<std::wstring> patchIds;
    const boost::shared_ptr<InstanceList> patchInstances = GetPatchInstances(product);
    for (const boost::shared_ptr<IInstance>& instance : *patchInstances)
        patchIds.insert(instance->getId());
    std::wstring lines;
    const boost::shared_ptr<std::vector<std::wstring>> instanceIds = state.GetInstances(entry.GetId());
    for (const std::wstring& instanceId : *instanceIds)
    {
        if (patchIds.count(instanceId) != 0)
            lines += L"\r\n\t" + instanceId;
    }
    return lines;
}

/// The revision text of the DU of that ResolvedID text in the map; "" when absent.
std::wstring RevisionOf(const ResolvedIDRevisionMap& revisions, const std::wstring& resolvedId)
{
    const auto found = revisions.find(resolvedId);
    return found == revisions.end() ? std::wstring() : found->second.Revision();
}
} // namespace

std::wstring GetInventoryFilePath(const std::wstring& installRoot)
{
    return AddTrailingBackslash(installRoot) + InstallDataFolderName + NativeSeparator + InventoryFileName;
}

std::wstring GetLanguagePackSuffix(const ResolvedID& productId, const std::vector<InstallEntry>& entries)
{
    const VersionedID product = productId.ToVersionedID();
    std::wstring suffix;
    for (const InstallEntry& entry : entries)
    {
        const ResolvedID& id = entry.GetProductId();
        if (id.ToVersionedID() != product || id.Locale() == L"core")
            continue;
        suffix += (suffix.empty() ? L"- " : L", ") + id.Locale();
    }
    return suffix;
}

void WriteInventoryFile(const InventoryLines& lines, const std::wstring& installRoot)
{
    const std::string path = ToUtf8String(GetInventoryFilePath(installRoot));
    try
    {
        ReplaceFile(path, ToInventoryBytes(lines));
    }
    catch (const Poco::Exception& error)
    {
        InstallLog::Error(std::wstring(L"Error creating ") + InventoryFileName + L" file");
        InstallLog::Error(error.displayText());
    }
}

void InstallManifest::UpdateInventoryFile(const boost::shared_ptr<IStringResolver>& stringResolver,
                                          const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(stringResolver);
    VELMORA_ASSERT(modelManager);
    const boost::shared_ptr<IProcessedInstallState> workingState = GetWorkingInstallState();
    if (!workingState)
    {
        InstallLog::Error(std::wstring(L"The working install state cannot be read; ") + InventoryFileName +
                          L" is left as it is.");
        return;
    }
    const boost::shared_ptr<std::vector<InstallEntry>> entries = workingState->GetEnabledInstallEntries();

    const std::wstring productName = stringResolver->resolve(ProductNameId);
    if (productName.empty())
        InstallLog::Error(L"ProductName can not be resolved in Inventory file");

    // The transaction in progress is the last one added. A manifest without any has no
    // such line.
    const boost::shared_ptr<std::vector<ManifestDUTransaction>> transactions =
        m_currentManifest->GetAllTransactions();
    const ManifestDUTransaction* lastTransaction = transactions->empty() ? nullptr : &transactions->back();
    std::wstring inProgressKey;
    if (lastTransaction != nullptr)
    {
        const std::wstring::size_type comma = lastTransaction->productId.find(L',');
        if (comma != std::wstring::npos)
            inProgressKey = lastTransaction->productId.substr(0, comma);
    }

    const ResolvedIDRevisionMap revisions = MapResolvedIDsToRevisions(workingState);

    InventoryLines lines;
    for (const InstallEntry& entry : *entries)
    {
        if (entry.GetId().find(L"-core-") == std::wstring::npos)
            continue;
        std::vector<std::wstring>& pieces = lines[entry.GetId()];
        pieces.push_back(entry.GetId() == inProgressKey ? productName : entry.GetShortName());
        pieces.push_back(L" (" + RevisionOf(revisions, entry.GetId()) + L") ");
        pieces.push_back(GetLanguagePackSuffix(entry.GetProductId(), *entries));
        pieces.push_back(GetPatchLines(entry, *workingState, *modelManager));
    }
    if (lastTransaction != nullptr && lastTransaction->commit == 0)
    {
        // The product id without its revision (an id without "," is all ResolvedID).
        const std::wstring& text = lastTransaction->productId;
        const ResolvedID productId(text.substr(0, text.find(L',')));
        // Two blanks before the revision, as the product name is followed by one and
        // the revision's own piece begins with one.
        lines[inProgressKey] = {productName + L" ", L" (" + RevisionOf(revisions, productId.Text()) + L") ",
                                GetLanguagePackSuffix(productId, *entries),
                                lastTransaction->installMode + L" ", L"In progress..."};
    }
    WriteInventoryFile(lines, m_installDir);
}
