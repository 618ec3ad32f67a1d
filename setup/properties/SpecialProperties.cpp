/*
 * Fills special property banks from the callers' records and from the system facts. Each Add
 * function writes one group of values into a bank it is given, and the two Create functions make a
 * new bank and choose the groups: common, product and install-mode values for the product, common
 * and DU values for a DU. Property names are spelled out here as literals, so a renamed one must
 * also change in the texts that refer to it. The facts are fetched anew whenever a group needs
 * them, not kept between calls.
 */
#include "properties/SpecialProperties.h"

#include "platform/ISystemFacts.h"
#include "setuplib/StringUtils.h"

#include <string>

// The error log path is worked out once from the parameter, not from the logsFolder member, so it
// does not depend on the order of the members. Assigning another logsFolder later leaves
// userErrorLog as it was.
EngineSpecialProperties::EngineSpecialProperties(const std::wstring& isSilent_,
                                                 const std::wstring& engineFolder_,
                                                 const std::wstring& logsFolder_, const std::wstring& debug_)
    : isSilent(isSilent_), engineFolder(engineFolder_), logsFolder(logsFolder_), debug(debug_),
      userErrorLog(AddTrailingBackslash(logsFolder_) + L"user.errors.log")
{
}

// All four parameters have the same type, so the compiler accepts the two last folders in the
// wrong order; callers must pass the invocation data folder before the actions folder.
DUSpecialProperties::DUSpecialProperties(const std::wstring& duId_, const std::wstring& duFolder_,
                                         const std::wstring& invocationDataFolder_,
                                         const std::wstring& actionsFolder_)
    : duId(duId_), duFolder(duFolder_), actionsFolder(actionsFolder_),
      invocationDataFolder(invocationDataFolder_)
{
}

void AddCommonSpecialProperties(SpecialPropertyBank& bank, const EngineSpecialProperties& engine)
{
    // The values describe the machine the engine really runs on (docs/porting.md):
    // the operating system's values name the kernel, its architecture and the
    // distribution, and the separators are this platform's own.
    const boost::shared_ptr<Platform::ISystemFacts> facts = Platform::GetSystemFacts();
    const std::wstring osName = facts->GetOSName();
    const Platform::OSVersion version = facts->GetOSVersion();
    // Not const, because an empty name is replaced below, which keeps "$os.machinename" from being
    // set to "".
    std::wstring machineName = facts->GetMachineName();
    if (machineName.empty())
        machineName = L"localhost";

    bank.setValue(L"$os.family", osName);
    // The same name as "$os.family" with ASCII letters lowered, so "Linux" there is "linux" here.
    bank.setValue(L"$os.platform", ToLowerAscii(osName));
    bank.setValue(L"$os.processor", facts->GetMachineArchitecture());
    bank.setValue(L"$os.memoryarchitecture", facts->Is64BitOperatingSystem() ? L"64" : L"32");
    // Only the major and minor numbers are used: 5 and 15 give "5.15".
    bank.setValue(L"$os.version", std::to_wstring(version.major) + L"." + std::to_wstring(version.minor));
    bank.setValue(L"$os.servicepack", L"0");
    bank.setValue(L"$os.distribution.name", facts->GetDistributionName());
    bank.setValue(L"$os.distribution.version", facts->GetDistributionVersion());
    bank.setValue(L"$os.machinename", machineName);
    bank.setValue(L"$file.separator", NativeSeparatorText);
    bank.setValue(L"$path.separator", L":");
    bank.setValue(L"$line.separator", L"\n");
    bank.setValue(L"$isSilent", engine.isSilent);
    // The second "$" does not make this a scoped id: the first one stands at position 0, so
    // GetIdKind calls it special and the whole text is the property's name.
    bank.setValue(L"$velmora$folder", engine.engineFolder);
    bank.setValue(L"$logs.folder", engine.logsFolder);
    bank.setValue(L"$debug", engine.debug);
    bank.setValue(L"$velmora$version", L"1.0");
}

void AddProductSpecialProperties(SpecialPropertyBank& bank, const ProductSpecialProperties& product,
                                 const UIFolderSpecialProperties& folders)
{
    // An unknown user is left out rather than named by a placeholder text, so that
    // readers see "" and choose their own default.
    const boost::shared_ptr<Platform::ISystemFacts> facts = Platform::GetSystemFacts();
    std::wstring userName;
    if (facts->GetUserName(userName))
        bank.setValue(L"$user.name", userName);
    std::wstring userHome;
    if (facts->GetUserHomeFolder(userHome))
        bank.setValue(L"$user.home", userHome);

    bank.setValue(L"$product.shortname", product.shortName);
    // The target is written as its suffix text, the same form that ends a resolved DU id, such as
    // "nu" for neutral.
    bank.setValue(L"$product$targetobjectmodel", ObjectModel::ToSuffix(product.targetObjectModel));
    bank.setValue(L"$available.ui.langs", product.availableUILanguages);
    bank.setValue(L"$available.langpack.langs", product.availableLanguagePacks);
    bank.setValue(L"$product.installiverseId", product.installiverseId);
    bank.setValue(L"$dialog.file.dir", folders.dialogFileFolder);
    bank.setValue(L"$ui.binary.dir", folders.uiBinaryFolder);
    bank.setValue(L"$ui.resources.dir", folders.uiResourcesFolder);
    bank.setValue(L"$dialog.uitext.dir", folders.dialogUITextFolder);
    bank.setValue(L"$product.uitext.dir", folders.productUITextFolder);
    bank.setValue(L"$framework.uitext.dir", folders.frameworkUITextFolder);
    // The "$du." names are those that AddDUSpecialProperties sets for a DU. Here they describe the
    // product's own DU, so one argument text can use them in both contexts.
    bank.setValue(L"$du.dir", product.productDUFolder);
    bank.setValue(L"$du.id", product.productDUId);
    // Derived from the product DU's folder, whereas a DU's record brings its actions folder ready
    // made. The inner call prepares the folder for "actions" to be appended, the outer one does
    // the same for whatever a reader appends to the result.
    bank.setValue(L"$du.actionsdir",
                  AddTrailingBackslash(AddTrailingBackslash(product.productDUFolder) + L"actions"));
}

void AddInstallModeSpecialProperties(SpecialPropertyBank& bank,
                                     const InstallModeSpecialProperties& installMode)
{
    bank.setValue(L"$InstallMode", installMode.installMode);
    // The flag is stored as text, since bank values are strings; the mode above is passed on as
    // given, without a check against the known modes.
    bank.setValue(L"$wasCanceled", BoolToString(installMode.wasCanceled));
}

void AddDUSpecialProperties(SpecialPropertyBank& bank, const DUSpecialProperties& du)
{
    bank.setValue(L"$du.dir", du.duFolder);
    bank.setValue(L"$du.id", du.duId);
    bank.setValue(L"$du.actionsdir", du.actionsFolder);
    // The product groups do not set this name, so it gets a value only in a bank filled with a
    // DU's values.
    bank.setValue(L"$action.invocationdata.dir", du.invocationDataFolder);
}

boost::shared_ptr<SpecialPropertyBank> CreateProductSpecialPropertyBank(
    const ProductSpecialProperties& product, const UIFolderSpecialProperties& folders,
    const InstallModeSpecialProperties& installMode, const EngineSpecialProperties& engine)
{
    boost::shared_ptr<SpecialPropertyBank> bank(new SpecialPropertyBank);
    // The three groups share no property name, so their order does not affect the values.
    AddCommonSpecialProperties(*bank, engine);
    AddProductSpecialProperties(*bank, product, folders);
    AddInstallModeSpecialProperties(*bank, installMode);
    return bank;
}

boost::shared_ptr<SpecialPropertyBank> CreateDUSpecialPropertyBank(const DUSpecialProperties& du,
                                                                   const EngineSpecialProperties& engine)
{
    boost::shared_ptr<SpecialPropertyBank> bank(new SpecialPropertyBank);
    AddCommonSpecialProperties(*bank, engine);
    // The install-mode group is not added, so this bank is given neither "$InstallMode" nor
    // "$wasCanceled".
    AddDUSpecialProperties(*bank, du);
    return bank;
}
