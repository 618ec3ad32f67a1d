// What a product sequence asks of the user interface: show a dialog and say where to
// go next. The user interface sits above this layer and implements it.
#pragma once

#include <boost/shared_ptr.hpp>

class IProductContext;
class IPropertyProvider;

namespace InstallModel
{
class IDialogRef;
class IDialogRef2;
} // namespace InstallModel

/// The user's answer to one dialog.
namespace Navigation
{
enum Type : int
{
    Next = 0,
    Back = 1,
    Cancel = 2
};
} // namespace Navigation

/// What a dialog answered. The navigation is an int, so a layer may hand back a
/// value outside Navigation; the sequence reports it and goes on.
struct NavigationResult
{
    NavigationResult() = default;
    NavigationResult(int navigation_, const boost::shared_ptr<IPropertyProvider>& dialogOutputs_)
        : navigation(navigation_), dialogOutputs(dialogOutputs_)
    {
    }

    int navigation = Navigation::Next;
    /// The values a new-style dialog produced; may be null. The sequence reads it for
    /// new-style dialogs only.
    boost::shared_ptr<IPropertyProvider> dialogOutputs;
};

/// The dialogs of one product sequence run. The sequence calls Begin once before its
/// first element and End once when it is left, however it is left (an exception
/// included); every ShowDialog comes in between and returns once the dialog is
/// closed.
///
/// Called on the thread that runs the sequence; a layer that shows its dialogs on
/// another thread waits for it inside ShowDialog. What a layer throws passes through
/// the sequence unchanged.
class IUILayer
{
  public:
    virtual ~IUILayer() = default;

    virtual void Begin() = 0;
    virtual void End() = 0;
    /// A new-style dialog. The context is the sequence's view of the dialog's element;
    /// shownByGoingBack is true when the user reached the dialog with back.
    virtual NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                        const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                        bool shownByGoingBack) = 0;
    /// An old-style dialog; the same arguments. Its dialogOutputs are not read.
    virtual NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                        const boost::shared_ptr<InstallModel::IDialogRef>& dialogRef,
                                        bool shownByGoingBack) = 0;

  protected:
    IUILayer() = default;
    IUILayer(const IUILayer&) = default;
    IUILayer& operator=(const IUILayer&) = default;
};
