/*
 * Picks one of two lifecycle calls and a caption by the display asked for, then makes that single
 * call with arguments that are otherwise the same for both.
 */
#include "velmora/main/ProgressDisplays.h"

#include "properties/IPropertyBank.h"
#include "properties/IStringResolver.h"
#include "properties/InstallData.h"
#include "setuplib/IProgressMonitor.h"
#include "ui/IUILifecycle.h"
#include "velmora/main/DriverRunState.h"

boost::shared_ptr<IProgressMonitor> OpenProgressDisplay(const DriverRunState& state,
                                                        RunProgressDisplay display)
{
    const bool preparation = display == RunProgressDisplay::Preparation;
    // Both members must keep matching signatures: the conditional has to yield one
    // pointer-to-member type, so that one argument list serves either display.
    const auto open =
        preparation ? &IUILifecycle::CreateProgressMonitor : &IUILifecycle::startProgressMonitor;
    const wchar_t* const captionId = preparation ? L"#PrepareLaunch#" : L"#DialogCaption#";
    const boost::shared_ptr<InstallData>& installData = state.settled.installData;
    const boost::shared_ptr<IStringResolver> strings = installData->GetStringResolver();
    const boost::shared_ptr<IPropertyBank> special = installData->GetPropBankWithSpecialProperties();
    // The parentheses around the member selection are needed because a call binds tighter than
    // `.*`. The run state must already hold its lifecycle and install data, since both are
    // dereferenced without a null test.
    return (*state.uiLifecycle.*open)(
        installData->GetEngineFolder(), special->getValue(L"$ui.binary.dir"), strings->resolve(captionId),
        special->getValue(L"$ui.resources.dir"), L"billboard.bmp", strings->resolve(L"#Cancel#"),
        strings->resolve(L"#CancelCaption#"), strings->resolve(L"#CancelResume#"),
        strings->resolve(L"#CancelMsg#"), strings->resolve(L"#CancelExitSetup#"), strings);
}
