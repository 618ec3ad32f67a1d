/*
 * Runs old-style dialogs by handing each one to a UI session and turning its integer answer into a
 * navigation result. Begin, ShowDialog and End share that one session, so Begin has to come first.
 * The declarations, resolver and attribute provider are kept from construction and passed along
 * with each dialog.
 */
#include "ui/LegacyUILayer.h"

#include "platform/InstallLog.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyResolver.h"
#include "setuplib/Assert.h"
#include "ui/MFCUISession.h"

LegacyUILayer::LegacyUILayer(
    const boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap>& dialogDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider, bool silent)
    : m_dialogDeclarations(dialogDeclarations), m_propertyResolver(propertyResolver),
      m_attributeProvider(attributeProvider), m_silent(silent)
{
    VELMORA_ASSERT(m_propertyResolver);
}

void LegacyUILayer::Begin()
{
    // The layer takes ownership of the new session here, and the assertion checks it before Start
    // uses it.
    m_session.reset(CreateMFCUISession(m_silent));
    VELMORA_ASSERT(m_session);
    m_session->Start();
}

void LegacyUILayer::End()
{
    // Without a Begin there is no session and nothing happens. The pointer is not cleared, so the
    // session object outlives Stop.
    if (m_session)
        m_session->Stop();
}

NavigationResult LegacyUILayer::ShowDialog(const boost::shared_ptr<IProductContext>&,
                                           const boost::shared_ptr<InstallModel::IDialogRef2>&, bool)
{
    // No return follows, so this relies on the macro never coming back.
    VELMORA_FAIL(L"Using IDialogRef2 to reference dialogs in the LegacyUILayer is unsupported");
}

NavigationResult LegacyUILayer::ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                           const boost::shared_ptr<InstallModel::IDialogRef>& dialogRef, bool)
{
    VELMORA_ASSERT_MSG(m_session,
                       L"the legacy UI layer shows dialogs only once Begin has started its session");
    // The empty pointer fills the session's `extra` argument. The going-back flag is left unnamed
    // because RunDialog takes no such value.
    const int result =
        m_session->RunDialog(context, m_dialogDeclarations, dialogRef, boost::shared_ptr<void>(),
                             m_attributeProvider, m_propertyResolver);
    switch (result)
    {
    case Navigation::Next:
    case Navigation::Back:
    case Navigation::Cancel:
        return NavigationResult(result, boost::shared_ptr<IPropertyProvider>());
    default:
        // An answer of 7, for example, is logged and becomes Next, so the sequence goes on instead
        // of ending.
        InstallLog::Error(L"Unknown dialog result type.  Returning Next");
        return NavigationResult(Navigation::Next, boost::shared_ptr<IPropertyProvider>());
    }
}
