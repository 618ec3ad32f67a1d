/*
 * Builds UI layers through one factory call and runs progress displays, each over a UI session of
 * its own. The two layer methods both end in CreateLayer, and the four progress methods end in
 * OpenDisplay or CloseDisplay. The helper held in m_closeHelper is the open display: its
 * destructor does the whole teardown, so a display closes by dropping or replacing that pointer,
 * not by calling a close function. m_session only remembers the newest session, and each opening
 * or closing ends by checking that the two still agree.
 */
#include "ui/LegacyUILifecycle.h"

#include "setuplib/Assert.h"
#include "setuplib/IProgressMonitor.h"
#include "ui/IUISession.h"
#include "ui/MFCUISession.h"
#include "velmora/sequencing/IUILayer.h"

#include <boost/make_shared.hpp>

namespace
{
/// The mode each display is shown in.
const int FirstDisplayMode = 1;
// Both modes only travel through OpenDisplay to the session's GetProgressMonitor; nothing in this
// class branches on them.
const int SecondDisplayMode = 0;
} // namespace

// Takes a share of both objects and starts nothing, so the session must already be running when a
// helper is made for it.
CloseProgressMonitorHelper::CloseProgressMonitorHelper(const boost::shared_ptr<IProgressMonitor>& monitor_,
                                                       const boost::shared_ptr<IUISession>& session_)
    : monitor(monitor_), session(session_)
{
}

// The explicit steps are needed: left to implicit destruction, the session pointer would go before
// the monitor, as members are destroyed in reverse order of declaration, and nothing here would
// complete the task or stop the session.
CloseProgressMonitorHelper::~CloseProgressMonitorHelper()
{
    // The task completes on the display's UI thread, which must still run: the session
    // stops only after.
    if (monitor)
    {
        monitor->completeTask();
        monitor.reset();
    }
    // Tested apart from the monitor, so a session that gave a null monitor is still stopped.
    if (session)
    {
        session->PrepareStop();
        session->Stop();
        session.reset();
    }
}

// Makes no session: both pointers start null, which satisfies the invariant, and the first
// OpenDisplay fills them.
LegacyUILifecycle::LegacyUILifecycle(bool silent, bool newDialogs)
    : m_silent(silent), m_newDialogs(newDialogs)
{
}

// The fields' order would already destroy the helper before m_session; the explicit reset keeps
// that order even if the fields are rearranged.
LegacyUILifecycle::~LegacyUILifecycle()
{
    // An open display closes before its session pointer goes.
    m_closeHelper.reset();
}

boost::shared_ptr<IUILayer> LegacyUILifecycle::CreateUILayerSeq2(
    const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
    const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
    const boost::shared_ptr<IStringResolver>& stringResolver)
{
    // The same call as for sequence #3, so a change meant for one sequence must not go into
    // CreateLayer, where it would reach both.
    return CreateLayer(dialogDeclarations, dialogDeclarations2, validatorDeclarations, propertyResolver,
                       attributeProvider, mergedPropertyBank, stringResolver);
}

boost::shared_ptr<IUILayer> LegacyUILifecycle::CreateUILayerSeq3(
    const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
    const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
    const boost::shared_ptr<IStringResolver>& stringResolver)
{
    return CreateLayer(dialogDeclarations, dialogDeclarations2, validatorDeclarations, propertyResolver,
                       attributeProvider, mergedPropertyBank, stringResolver);
}

boost::shared_ptr<IProgressMonitor> LegacyUILifecycle::CreateProgressMonitor(
    const std::wstring& engineFolder, const std::wstring& uiBinaryFolder, const std::wstring& caption,
    const std::wstring& uiResourcesFolder, const std::wstring& billboardImageName,
    const std::wstring& cancelButtonText, const std::wstring& cancelCaption,
    const std::wstring& cancelResumeText, const std::wstring& cancelMessage,
    const std::wstring& cancelExitSetupText, const boost::shared_ptr<IStringResolver>& stringResolver)
{
    return OpenDisplay(engineFolder, uiBinaryFolder, caption, uiResourcesFolder, billboardImageName,
                       cancelButtonText, cancelCaption, cancelResumeText, cancelMessage, cancelExitSetupText,
                       stringResolver, FirstDisplayMode);
}

void LegacyUILifecycle::CloseProgressMonitor()
{
    // Closes whichever display is open, also one that startProgressMonitor opened;
    // StopProgressMonitor is interchangeable with it.
    CloseDisplay();
}

boost::shared_ptr<IProgressMonitor> LegacyUILifecycle::startProgressMonitor(
    const std::wstring& engineFolder, const std::wstring& uiBinaryFolder, const std::wstring& caption,
    const std::wstring& uiResourcesFolder, const std::wstring& billboardImageName,
    const std::wstring& cancelButtonText, const std::wstring& cancelCaption,
    const std::wstring& cancelResumeText, const std::wstring& cancelMessage,
    const std::wstring& cancelExitSetupText, const boost::shared_ptr<IStringResolver>& stringResolver)
{
    return OpenDisplay(engineFolder, uiBinaryFolder, caption, uiResourcesFolder, billboardImageName,
                       cancelButtonText, cancelCaption, cancelResumeText, cancelMessage, cancelExitSetupText,
                       stringResolver, SecondDisplayMode);
}

void LegacyUILifecycle::StopProgressMonitor()
{
    CloseDisplay();
}

// The arguments are unnamed and never read, so null pointers are accepted.
void LegacyUILifecycle::InitializeUI(const boost::shared_ptr<DialogDeclaration2Map>&,
                                     const boost::shared_ptr<IPropertyProvider>&,
                                     const boost::shared_ptr<IPropertyProvider>&)
{
    // Legacy and MFC-hosted dialogs keep no state between runs: there is nothing to bring
    // back.
}

// The two flags stand at opposite ends of the call, m_newDialogs first and m_silent last. Both are
// bool, so swapping them would still compile. The lifecycle keeps no pointer to the layer it
// answers.
boost::shared_ptr<IUILayer> LegacyUILifecycle::CreateLayer(
    const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
    const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
    const boost::shared_ptr<IStringResolver>& stringResolver)
{
    return CreateUILayer(m_newDialogs, dialogDeclarations, dialogDeclarations2, validatorDeclarations,
                         propertyResolver, attributeProvider, mergedPropertyBank, stringResolver, m_silent);
}

// Needs no earlier close. If CreateProgressMonitor is followed directly by startProgressMonitor,
// the second session starts and gives its monitor in mode 0, and only then does replacing the
// helper complete the first monitor's task and stop the first session.
boost::shared_ptr<IProgressMonitor> LegacyUILifecycle::OpenDisplay(
    const std::wstring& engineFolder, const std::wstring& uiBinaryFolder, const std::wstring& caption,
    const std::wstring& uiResourcesFolder, const std::wstring& billboardImageName,
    const std::wstring& cancelButtonText, const std::wstring& cancelCaption,
    const std::wstring& cancelResumeText, const std::wstring& cancelMessage,
    const std::wstring& cancelExitSetupText, const boost::shared_ptr<IStringResolver>& stringResolver,
    int mode)
{
    const boost::shared_ptr<IUISession> session(CreateMFCUISession(m_silent));
    VELMORA_ASSERT(session);
    // From here until the helper is replaced, an older helper still names the older session, so
    // the invariant may not be checked in between.
    m_session = session;
    // The session must run before its monitor is asked for, because the monitor's work is done on
    // the session's UI thread.
    session->Start();
    const boost::shared_ptr<IProgressMonitor> monitor = session->GetProgressMonitor(
        engineFolder, uiBinaryFolder, caption, uiResourcesFolder, billboardImageName, cancelButtonText,
        cancelCaption, cancelResumeText, cancelMessage, cancelExitSetupText, stringResolver, mode);

    // Replacing the helper closes the older display, now that the new one shows, unless
    // someone else still holds its helper.
    m_closeHelper = boost::make_shared<CloseProgressMonitorHelper>(monitor, session);
    VELMORA_CHECK_INVARIANTS(*this);
    // A null monitor is passed on as it is, and the helper skips it when closing. The caller
    // shares ownership, so the object can outlive its display.
    return monitor;
}

void LegacyUILifecycle::CloseDisplay()
{
    // Resetting a null pointer does nothing, so closing twice is harmless. m_session stays set on
    // purpose: the invariant allows a session without a display, but not a display over another
    // session.
    m_closeHelper.reset();
    VELMORA_CHECK_INVARIANTS(*this);
}

// Compares the pointers themselves, not the sessions' state, and passes whenever there is no
// helper.
void LegacyUILifecycle::CheckInvariants() const
{
    VELMORA_ASSERT_MSG(!m_closeHelper || m_closeHelper->session == m_session,
                       L"the open progress display runs over the last session the lifecycle made");
}
