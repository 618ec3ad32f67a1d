/*
 * Resolves a dialog name to the lists a dialog run needs, or to the set of property ids the dialog
 * declares. Calls run one way: CollectDialogPropertyIds asks GetDialogPropertyIdSet, which asks
 * FindDialogDeclaration, which turns to ReadFromDialogFolder when the table gives nothing. No
 * result is kept between calls, so a dialog missing from the table is read from disk, and logged
 * about, at each request.
 */
#include "velmora/sequencing/DialogDeclarationLookup.h"

#include "platform/InstallLog.h"
#include "setuplib/StringUtils.h"

#include <boost/make_shared.hpp>

namespace
{
/// A name that could leave the dialog folder once ".xml" is appended: a separator of
/// either platform, or a NUL, which would end the path early at the file system.
bool IsSafeDialogFileName(const std::wstring& dialogName)
{
    // The length 3 is needed: built from the literal alone, the string would end at the NUL and
    // hold just the two separators. An empty name has none of the three and passes.
    return dialogName.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos;
}

boost::shared_ptr<InstallModel::IDialogDeclaration> ReadFromDialogFolder(const std::wstring& dialogName,
                                                                         const std::wstring& dialogFolder)
{
    if (!IsSafeDialogFileName(dialogName))
    {
        // The name goes last: the log ends a line at a NUL.
        InstallLog::Error(L"Dialog not found; its name holds \"/\", \"\\\" or NUL and names no file in the "
                          L"dialog folder: " +
                          dialogName);
        return boost::shared_ptr<InstallModel::IDialogDeclaration>();
    }
    const std::wstring path = JoinPath(dialogFolder, dialogName + L".xml");
    // Logged before the read, so the path is on record if the read then fails; the Error line
    // after a failed read names only the dialog.
    InstallLog::Warn(L"Dialog \"" + dialogName +
                     L"\" declaration is not found in Install Model. Falling back to reading " + path);
    const boost::shared_ptr<InstallModel::IDialogDeclaration> declaration = ReadStandaloneDialogFile(path);
    if (!declaration)
    {
        InstallLog::Error(L"Dialog \"" + dialogName + L"\" not found.");
        return declaration;
    }
    const InstallModel::WStringPtr identifier = declaration->GetIdentifier();
    const std::wstring identifierText = InstallModel::TextOrEmpty(identifier);
    // The comparison is exact. Where the file system ignores case, asking for "welcome" can open
    // "Welcome.xml"; if that file's identifier is "Welcome", it is turned down here.
    if (identifierText != dialogName)
    {
        InstallLog::Error(L"Dialog Name mismatch: name file: " + path + L" is [" + identifierText + L"]");
        return boost::shared_ptr<InstallModel::IDialogDeclaration>();
    }
    return declaration;
}
} // namespace

boost::shared_ptr<DialogDeclarationData> FindDialogDeclaration(
    const std::wstring& dialogName, const boost::shared_ptr<DialogDeclarationMap>& dialogTable,
    const std::wstring& dialogFolder)
{
    boost::shared_ptr<InstallModel::IDialogDeclaration> declaration;
    if (dialogTable)
    {
        const DialogDeclarationMap::const_iterator entry = dialogTable->find(dialogName);
        // A null entry leaves the declaration null, so it is treated like a missing one and the
        // dialog folder is tried.
        if (entry != dialogTable->end())
            declaration = entry->second;
    }
    if (!declaration)
        declaration = ReadFromDialogFolder(dialogName, dialogFolder);
    if (!declaration)
        return boost::shared_ptr<DialogDeclarationData>();

    const boost::shared_ptr<DialogDeclarationData> data = boost::make_shared<DialogDeclarationData>();
    data->readList = declaration->GetReadProperties();
    data->writeList = declaration->GetWriteProperties();
    data->validatorList = declaration->GetValidatorDataList();
    data->layoutList = declaration->GetLayoutData();
    data->allProperties = declaration->GetAllProperties();
    return data;
}

boost::shared_ptr<std::set<std::wstring>> GetDialogPropertyIdSet(
    const std::wstring& dialogName, const boost::shared_ptr<DialogDeclarationMap>& dialogTable,
    const std::wstring& dialogFolder)
{
    // Made before the lookup so that a failed one still returns a set; CollectDialogPropertyIds
    // dereferences the result without a check.
    const boost::shared_ptr<std::set<std::wstring>> ids = boost::make_shared<std::set<std::wstring>>();
    const boost::shared_ptr<DialogDeclarationData> data =
        FindDialogDeclaration(dialogName, dialogTable, dialogFolder);
    if (!data)
        return ids;
    // Either list may be null and is then passed over. Folding merges spellings: "InstallDir" to
    // read and "INSTALLDIR" to write give the single id "installdir".
    if (data->readList)
        for (const InstallModel::ReadPropertyMap::value_type& entry : *data->readList)
            ids->insert(ToLowerAscii(entry.first));
    if (data->writeList)
        for (const InstallModel::WritePropertyMap::value_type& entry : *data->writeList)
            ids->insert(ToLowerAscii(entry.first));
    return ids;
}

void CollectDialogPropertyIds(const std::wstring& dialogName,
                              const boost::shared_ptr<DialogDeclarationMap>& dialogTable,
                              const std::wstring& dialogFolder, std::set<std::wstring>& propertyIds)
{
    const boost::shared_ptr<std::set<std::wstring>> ids =
        GetDialogPropertyIdSet(dialogName, dialogTable, dialogFolder);
    propertyIds.insert(ids->begin(), ids->end());
}
