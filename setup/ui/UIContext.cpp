/*
 * Builds and serves the context of one older-style dialog. CreateUIContext checks the engine
 * properties, finds the declaration, and from it makes the view, the validators and the UIContext
 * that ties them together. After that, reads go through a chain of the argument bank and the view,
 * and writes go to the view unless the argument bank holds the id. The validator bank is shared
 * between the factory and the context, which is why it can still be filled after the context
 * exists.
 */
#include "ui/UIContext.h"

#include "InstallModelImpl/SeedTypes.h"
#include "model/DiskCostInfo.h"
#include "platform/InstallLog.h"
#include "platform/VolumeInfo.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyBank.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "ui/DialogPropertyBankView.h"
#include "ui/ValidatorUtils.h"
#include "velmora/sequencing/IProductContext.h"

#include <boost/make_shared.hpp>

namespace
{
/// The key a disk-cost folder is summed under.
std::wstring DriveKey(const std::wstring& folder)
{
    // Only an absolute path is looked up as a mount point; an empty or relative folder stays its
    // own key, so its cost is still counted.
    if (folder.empty() || folder[0] != NativeSeparator)
        return folder;
    std::string mountPoint;
    if (!GetVolumeInfo()->GetMountPoint(ToUtf8String(folder), mountPoint))
        return folder;
    // With a mount at /home, the folders /home/a and /home/b both give "/home/", which is what
    // lets their costs add up.
    return AddTrailingBackslash(ToWideString(mountPoint));
}
} // namespace

UIContext::UIContext(const boost::shared_ptr<IProductContext>& productContext,
                     const boost::shared_ptr<DialogPropertyBankView>& view,
                     const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
                     const std::vector<std::wstring>& optionalWriteIds, const boost::shared_ptr<void>& extra,
                     const boost::shared_ptr<ValidatorBank>& validatorBank,
                     const boost::shared_ptr<IPropertyBank>& argumentBank)
    : m_productContext(productContext), m_view(view), m_attributeProvider(attributeProvider),
      m_optionalWriteIds(optionalWriteIds), m_extra(extra), m_validatorBank(validatorBank),
      m_argumentBank(argumentBank)
{
    VELMORA_ASSERT(m_productContext);
    VELMORA_ASSERT(m_view);
    VELMORA_ASSERT(m_validatorBank);
    VELMORA_ASSERT(m_argumentBank);
}

std::wstring UIContext::ResolveString(const std::wstring& text)
{
    return m_productContext->ResolveString(text, std::wstring());
}

boost::shared_ptr<IFeatureInfo> UIContext::GetContextObject()
{
    return m_productContext->GetFeatureTree();
}

boost::shared_ptr<IPropertyBank> UIContext::GetPropertyBank()
{
    // The argument bank is read before the view, so an argument hides a view property of the same
    // id. SetPropertyValue relies on the same precedence when it turns such ids away.
    return CreateChainedPropertyBank(boost::shared_ptr<IPropertyProvider>(m_view), m_argumentBank);
}

void UIContext::SetPropertyValue(const std::wstring& id, const std::wstring& value)
{
    // No bank holds an empty id (and the run's banks refuse to be asked for one).
    if (!id.empty() && m_argumentBank->getProperty(id))
    {
        // A value written to the view under this id would stay hidden behind the argument when
        // read through GetPropertyBank, so the write is refused and logged.
        InstallLog::Error(L"Attempt to set throwaway property in UI context (it's immutable).  Id: " + id);
        return;
    }
    // An empty id skips the argument check and arrives here too, leaving its treatment to the
    // view.
    m_view->setValue(id, value);
}

boost::shared_ptr<IPropertyAttributes> UIContext::GetPropertyAttributes(const std::wstring& id)
{
    if (!m_attributeProvider)
        return boost::shared_ptr<IPropertyAttributes>();
    return m_attributeProvider->getAttributes(id);
}

boost::shared_ptr<IPropertyAttributeProvider> UIContext::GetPropertyAttributeProvider()
{
    return m_attributeProvider;
}

std::vector<std::wstring> UIContext::GetEmptyList()
{
    return std::vector<std::wstring>();
}

boost::shared_ptr<ValidatorBank> UIContext::GetValidatorBank()
{
    return m_validatorBank;
}

std::map<std::wstring, std::int64_t> UIContext::GetDiskCostByDrive()
{
    std::map<std::wstring, std::int64_t> bytesByDrive;
    const boost::shared_ptr<IProductContext::DiskCostList> costs = m_productContext->GetDiskCost();
    // Without a cost list the answer is an empty map, not an error.
    if (!costs)
        return bytesByDrive;
    for (const boost::shared_ptr<DiskCostInfo>& cost : *costs)
    {
        if (!cost)
            continue;
        const boost::shared_ptr<std::wstring> folder = cost->GetRootFolder();
        // A key seen for the first time starts at 0, so entries on one mount point accumulate: 10
        // and 5 kilobytes under /home give 15360 bytes for "/home/".
        bytesByDrive[DriveKey(InstallModel::TextOrEmpty(folder))] += cost->GetCost() * 1024;
    }
    return bytesByDrive;
}

std::vector<std::wstring> UIContext::GetOptionalWriteIds()
{
    return m_optionalWriteIds;
}

bool ReportMissingProperty(const std::wstring& id, const std::wstring& value)
{
    if (!value.empty())
        return false;
    InstallLog::Error(L"Property: [" + id + L"] needs to be set...");
    return true;
}

UIContextResult CreateUIContext(const boost::shared_ptr<IProductContext>& productContext,
                                const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
                                const boost::shared_ptr<void>& extra, const std::wstring& dialogName,
                                const boost::shared_ptr<DialogDeclarationMap>& dialogTable,
                                const boost::shared_ptr<IPropertyResolver>& propertyResolver,
                                const boost::shared_ptr<IPropertyBank>& argumentBank)
{
    VELMORA_ASSERT(productContext);
    VELMORA_ASSERT(argumentBank);

    const std::wstring dialogFileDir = L"$dialog.file.dir";
    const std::wstring dialogUITextDir = L"$dialog.uitext.dir";
    const std::wstring frameworkUITextDir = L"$framework.uitext.dir";
    const std::wstring productUITextDir = L"$product.uitext.dir";
    const std::wstring productShortName = L"$product.shortname";
    const std::wstring dialogFolder = productContext->getValue(dialogFileDir);
    const std::wstring dialogUITextFolder = productContext->getValue(dialogUITextDir);
    const std::wstring frameworkUITextFolder = productContext->getValue(frameworkUITextDir);
    const std::wstring productUITextFolder = productContext->getValue(productUITextDir);
    const std::wstring shortName = productContext->getValue(productShortName);
    // The || chain stops at the first empty value, so one call logs at most one missing property
    // even if several are. Of the five values only the dialog folder is used further down; the
    // other four are just required to be present.
    if (ReportMissingProperty(dialogUITextDir, dialogUITextFolder) ||
        ReportMissingProperty(dialogFileDir, dialogFolder) ||
        ReportMissingProperty(frameworkUITextDir, frameworkUITextFolder) ||
        ReportMissingProperty(productUITextDir, productUITextFolder) ||
        ReportMissingProperty(productShortName, shortName))
        return UIContextResult();

    const boost::shared_ptr<DialogDeclarationData> declaration =
        FindDialogDeclaration(dialogName, dialogTable, AddTrailingBackslash(dialogFolder));
    // The empty result has three null pointers, so a caller can test uiContext alone to learn that
    // the build failed.
    if (!declaration)
        return UIContextResult();

    // A null read list means no restriction. When the declaration asks for all properties, its own
    // read list is therefore not passed on, since that would narrow what the dialog can read.
    const boost::shared_ptr<DialogPropertyBankView> view = CreateDialogPropertyBankView(
        productContext,
        declaration->allProperties ? InstallModel::ReadPropertyMapPtr() : declaration->readList,
        declaration->writeList, propertyResolver);

    // The declared validators go in first and in declaration order. The list may be null, which
    // leaves the bank empty until the required-property check is added at the end.
    const boost::shared_ptr<ValidatorBank> validatorBank = boost::make_shared<ValidatorBank>();
    if (declaration->validatorList)
        for (const boost::shared_ptr<InstallModel::IValidatorData>& entry : *declaration->validatorList)
            validatorBank->Add(boost::make_shared<Validator>(entry, productContext));

    std::vector<std::wstring> optionalIds;
    std::vector<std::wstring> requiredIds;
    // The write list, unlike the validator list, must not be null here. An entry without data
    // counts as required, because only data that says so makes an id optional.
    for (const InstallModel::WritePropertyMap::value_type& entry : *declaration->writeList)
    {
        if (entry.second && entry.second->IsOptional())
        {
            InstallLog::Info(L"Optional write property: " + entry.first);
            optionalIds.push_back(entry.first);
        }
        else
        {
            requiredIds.push_back(entry.first);
        }
    }

    UIContextResult result;
    // The context keeps the same validator bank pointer, so the validator added below reaches it
    // without another call.
    result.uiContext = boost::make_shared<UIContext>(productContext, view, attributeProvider, optionalIds,
                                                     extra, validatorBank, argumentBank);
    result.writeList = declaration->writeList;
    result.layoutList = declaration->layoutList;

    // The message needs the finished context to resolve its text, which is why this validator
    // comes after the context is made and stands last in the bank.
    const std::wstring missingFieldsMessage = result.uiContext->ResolveString(L"#Validation.MissingFields#");
    validatorBank->Add(
        boost::make_shared<RequiredPropertyValidator>(view, requiredIds, missingFieldsMessage));
    return result;
}
