// The UI layer of products with old-style dialogs: each dialog runs through a dialog
// runtime on the UI thread of an MFC UI session.
#pragma once

#include "model/IProduct.h"
#include "velmora/sequencing/IUILayer.h"

#include <boost/shared_ptr.hpp>

class IPropertyAttributeProvider;
class IPropertyResolver;
class IUISession;

/// Runs old-style dialogs on a UI session of its own: Begin creates and starts the
/// session (silent when the layer is), End stops it, and each ShowDialog runs the dialog
/// on the session's thread while the engine thread waits. The dialog's answer 0, 1 or 2
/// is the navigation; any other logs "Unknown dialog result type.  Returning Next" at
/// Error and gives next. The written-properties pointer is always empty: the dialog
/// writes through its property view while it runs.
///
/// A newer-style reference is a broken invariant (assertion "false", "Using IDialogRef2
/// to reference dialogs in the LegacyUILayer is unsupported"); so is a dialog shown
/// before Begin (assertion "m_session"). Called on the engine thread.
class LegacyUILayer final : public IUILayer
{
  public:
    /// The product's old-style dialog declarations (may be null: the dialog folder is
    /// searched), the run's property resolver (must not be null: assertion), its
    /// attribute provider (may be null: every property counts as hidden in the log) and
    /// whether the run is silent.
    LegacyUILayer(const boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap>& dialogDeclarations,
                  const boost::shared_ptr<IPropertyResolver>& propertyResolver,
                  const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider, bool silent);

    void Begin() override;
    /// Stops the session Begin started; nothing when there is none.
    void End() override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                bool shownByGoingBack) override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef>& dialogRef,
                                bool shownByGoingBack) override;

  private:
    boost::shared_ptr<IUISession> m_session;
    boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> m_dialogDeclarations;
    boost::shared_ptr<IPropertyResolver> m_propertyResolver;
    boost::shared_ptr<IPropertyAttributeProvider> m_attributeProvider;
    bool m_silent;
};
