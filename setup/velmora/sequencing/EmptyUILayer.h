// The UI layer of a run that shows no dialogs: a prerequisite's silent run.
#pragma once

#include "velmora/sequencing/IUILayer.h"

/// Shows nothing and answers every dialog with next and no outputs; Begin and End do
/// nothing. Stateless, so one may serve any number of runs on any thread.
class EmptyUILayer final : public IUILayer
{
  public:
    EmptyUILayer() = default;

    void Begin() override;
    void End() override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                bool shownByGoingBack) override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef>& dialogRef,
                                bool shownByGoingBack) override;
};
