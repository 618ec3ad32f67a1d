// The layers of product sequences #2 and #3 under the wx lifecycle: each dialog is handed
// to the wx library's UI controller with a context of exactly its arguments and outputs,
// and its validators run on what the user entered until it passes or the user leaves.
#pragma once

#include "ui/IUILifecycle.h"
#include "velmora/sequencing/IUILayer.h"

#include <boost/shared_ptr.hpp>
#include <string>

class BasicPropertyBank;
class IUIController;
class wxUILifecycle;

namespace UILayerUtils
{
class DialogProductContext;
}

/// What both wx layers share: showing a newer-style dialog through the controller
/// GetUIController answers. Old-style dialogs are not supported (assertion "false",
/// "Using IDialogRef to reference dialogs in the wxUILayer is unsupported").
///
/// ShowDialog, on the main thread:
/// 1. hands the controller the page-sequence key, the sequence context's value of the
///    product property "UIPageSequenceKey";
/// 2. makes the dialog's context over its arguments and outputs (an output bank of its
///    own) and calls the controller's ShowDialog; back and cancel are answered as the
///    controller gave them;
/// 3. on next runs the dialog's validator references over the sequence's properties and
///    what the dialog wrote, until the first blocking failure. A blocking failure is told
///    once (blocking flag set); otherwise each failure is told in turn (as a warning)
///    until the controller answers that the user stays. When the user stays, the
///    controller's WaitForNavigation decides: next runs the validators again on the same
///    outputs, back or cancel is the answer. Otherwise the answer is next.
/// The answer's bank is the dialog's output bank.
///
/// A dialog without an id ("dialogId"), without a declaration
/// ("dialogDeclarations->find(*dialogId) != dialogDeclarations->end()"), or shown while
/// there is no controller, ends the run.
class wxUILayerSeqBase : public IUILayer
{
  public:
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                bool shownByGoingBack) override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef>& dialogRef,
                                bool shownByGoingBack) override;

    /// The controller that shows this layer's dialogs; null while there is none.
    virtual boost::shared_ptr<IUIController> GetUIController() = 0;

  protected:
    /// The run's property resolver must not be null (assertion); either declaration
    /// table may be (none).
    wxUILayerSeqBase(const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
                     const boost::shared_ptr<IPropertyResolver>& propertyResolver,
                     const boost::shared_ptr<IUILifecycle::ValidatorDeclarationMap>& validatorDeclarations);
    ~wxUILayerSeqBase() override;

    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& DialogDeclarations() const
    {
        return m_dialogDeclarations;
    }

  private:
    /// The controller, which must be there (assertion).
    boost::shared_ptr<IUIController> RequireController();
    /// The answer code of a dialog the user left with next (see the class comment).
    int ValidateUntilLeft(const boost::shared_ptr<IUIController>& controller, const std::wstring& dialogId,
                          const boost::shared_ptr<IProductContext>& context,
                          const boost::shared_ptr<UILayerUtils::DialogProductContext>& dialogContext,
                          const boost::shared_ptr<BasicPropertyBank>& outputBank,
                          const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef);

    boost::shared_ptr<IUILifecycle::DialogDeclaration2Map> m_dialogDeclarations;
    boost::shared_ptr<IPropertyResolver> m_propertyResolver;
    boost::shared_ptr<IUILifecycle::ValidatorDeclarationMap> m_validatorDeclarations;
};

/// The layer of product sequence #2: Begin loads the controller (LoadUIController with
/// the merged property bank giving "$ui.binary.dir"), hands it to the owning lifecycle
/// and calls its Begin. End does nothing. Until Begin there is no controller.
class wxUILayerSeq2 final : public wxUILayerSeqBase
{
  public:
    /// `lifecycle` must outlive the layer; it and the merged bank must not be null
    /// (assertions). The string resolver is taken as the lifecycle gives it and not used.
    wxUILayerSeq2(const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
                  const boost::shared_ptr<IUILifecycle::ValidatorDeclarationMap>& validatorDeclarations,
                  const boost::shared_ptr<IPropertyResolver>& propertyResolver,
                  const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
                  const boost::shared_ptr<IStringResolver>& stringResolver, wxUILifecycle* lifecycle);

    void Begin() override;
    void End() override;
    boost::shared_ptr<IUIController> GetUIController() override;

  private:
    boost::shared_ptr<IUIController> m_installUIControl;
    boost::shared_ptr<IPropertyBank> m_mergedPropertyBank;
    wxUILifecycle* m_lifecycle;
};

/// The layer of product sequence #3, over the controller the lifecycle had when the
/// layer was made: Begin does nothing, End calls the controller's End (assertion when
/// there is none).
class wxUILayerSeq3 final : public wxUILayerSeqBase
{
  public:
    /// The merged bank and string resolver are taken as the lifecycle gives them and not
    /// used.
    wxUILayerSeq3(const boost::shared_ptr<IUIController>& controller,
                  const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
                  const boost::shared_ptr<IUILifecycle::ValidatorDeclarationMap>& validatorDeclarations,
                  const boost::shared_ptr<IPropertyResolver>& propertyResolver,
                  const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
                  const boost::shared_ptr<IStringResolver>& stringResolver);

    void Begin() override;
    void End() override;
    boost::shared_ptr<IUIController> GetUIController() override;

  private:
    boost::shared_ptr<IUIController> m_installUIControl;
};
