// The UI layer of a silent run with newer-style dialogs: shows nothing and only runs each
// dialog's validators.
#pragma once

#include "ui/ValidatorUtils.h"
#include "velmora/sequencing/IUILayer.h"

#include <boost/shared_ptr.hpp>

class IPropertyResolver;

/// Answers each newer-style dialog from its validators alone, run over the sequence's
/// properties: next when every one passes, cancel when any fails, a warning included
/// (each failure logged as "Validator failed:" and its message, both at Error). The
/// written-properties pointer is always empty: a silent dialog writes nothing.
///
/// A dialog whose declaration is missing logs "Unable to find dialogDeclaration for
/// <id>" at Error and is run with no validators (so it answers next): a silent run goes
/// on without it. An old-style reference is a broken invariant (assertion "false",
/// "Using DialogRef2 with v2 UI is not supported"). Begin and End do nothing. Used on
/// the engine thread; validators run on it too.
class SilentUILayer final : public IUILayer
{
  public:
    /// The product's newer-style dialog and validator declarations (either may be null:
    /// none) and the run's property resolver (must not be null: assertion).
    SilentUILayer(const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations,
                  const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
                  const boost::shared_ptr<IPropertyResolver>& propertyResolver);

    void Begin() override;
    void End() override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                bool shownByGoingBack) override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef>& dialogRef,
                                bool shownByGoingBack) override;

  private:
    boost::shared_ptr<DialogDeclaration2Map> m_dialogDeclarations;
    boost::shared_ptr<ValidatorDeclarationMap> m_validatorDeclarations;
    boost::shared_ptr<IPropertyResolver> m_propertyResolver;
};
