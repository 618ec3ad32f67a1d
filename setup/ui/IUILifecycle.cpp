/*
 * Picks the concrete user interface of a run from two flags and the product's declarations. One
 * factory makes a single layer, the other the lifecycle. Only the lifecycle factory asks whether a
 * wx library is declared; nothing is kept between calls.
 */
#include "ui/IUILifecycle.h"

#include "PocoWrapper/String.h"
#include "ui/LegacyUILayer.h"
#include "ui/LegacyUILifecycle.h"
#include "ui/MFCUILayer.h"
#include "ui/SilentUILayer.h"
#include "ui/wxUILifecycle.h"

#include <boost/make_shared.hpp>

namespace
{
// Must stay in lower case: IsWxLibListed lowers only the declared type before it compares.
const wchar_t* const WxLibSourceType = L"wxlib";
} // namespace

boost::shared_ptr<IUILayer> CreateUILayer(
    bool newDialogs, const boost::shared_ptr<IUILifecycle::DialogDeclarationMap>& dialogDeclarations,
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<IUILifecycle::ValidatorDeclarationMap>& validatorDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
    const boost::shared_ptr<IStringResolver>& stringResolver, bool silent)
{
    // Tested before the plain newDialogs case, which would otherwise also take silent runs and
    // give them the MFC layer.
    if (newDialogs && silent)
        return boost::make_shared<SilentUILayer>(dialogDeclarations2, validatorDeclarations,
                                                 propertyResolver);
    if (newDialogs)
        return boost::make_shared<MFCUILayer>(dialogDeclarations2, validatorDeclarations, propertyResolver,
                                              mergedPropertyBank, stringResolver);
    return boost::make_shared<LegacyUILayer>(dialogDeclarations, propertyResolver, attributeProvider, silent);
}

bool IsWxLibListed(const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2)
{
    // An empty map has no first element, so begin() may be dereferenced only after this check.
    if (!dialogDeclarations2 || dialogDeclarations2->empty())
        return false;
    // Only the first declaration in id order decides: a product shown by a wx library
    // declares its dialogs for it throughout.
    const boost::shared_ptr<InstallModel::IDialogDeclaration2>& first = dialogDeclarations2->begin()->second;
    const InstallModel::WStringPtr sourceType = first ? first->GetSourceType() : InstallModel::WStringPtr();
    // "WxLib" is lowered to "wxlib" and matches; "sharedlib" does not. A null type stops at the
    // first operand and is never dereferenced.
    return sourceType && PocoWrapper::toLower(*sourceType) == WxLibSourceType;
}

boost::shared_ptr<IUILifecycle> CreateUILifecycle(
    bool silent, bool newDialogs,
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2)
{
    // With silent and newDialogs both true, even a listed wx library gives LegacyUILifecycle(true,
    // true). Both flags are bool, so swapping them would still compile.
    if (newDialogs && IsWxLibListed(dialogDeclarations2) && !silent)
        return boost::make_shared<wxUILifecycle>();
    return boost::make_shared<LegacyUILifecycle>(silent, newDialogs);
}
