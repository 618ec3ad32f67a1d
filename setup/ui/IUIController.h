// What a wx dialog library gives the engine: one UI controller that owns the pages, the
// progress display and the navigation of the whole run, made by the library's factory
// function. A wx dialog library includes this header and the interfaces it names,
// nothing else of the engine's.
#pragma once

#include "setuplib/IProgressMonitor.h"
#include "velmora/sequencing/IProductContext.h"
#include "velmora/sequencing/IUILayer.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// The controller of a wx dialog library. The engine calls it on its main thread only,
/// and each call that waits for the user returns once the user has acted; whatever
/// threads the library uses are its own. In a run, in this order:
///
///     Begin -> SetPageSequenceKey -> [ SetPageSequenceKey -> ShowDialog
///         -> ( ShowValidationMessage... -> WaitForNavigation )* ]...
///         -> MakeProgressMonitor -> [ the dialogs of product sequence #3 ] -> End
///
/// A resumed run skips the dialogs of product sequence #2. The controller lives as long
/// as the last shared pointer to it (the engine's lifecycle and layers hold it); there
/// is no destructor slot: it is released through the pointer its factory made. No
/// operation may let an exception escape.
class IUIController
{
  public:
    /// Once the controller is loaded.
    virtual void Begin() = 0;
    /// When the layer of product sequence #3 ends.
    virtual void End() = 0;
    /// The saved page-sequence key (possibly empty), before the first dialog of a resumed
    /// run and before each dialog; its meaning is the library's.
    virtual void SetPageSequenceKey(std::wstring key) = 0;
    /// Shows the dialog and answers where the user went (0 next, 1 back, 2 cancel). The
    /// dialog reads its arguments and writes its outputs through `dialogContext`. On back
    /// or cancel the answer is passed on unchanged; on next the engine answers with the
    /// bank of what the dialog wrote, once the dialog's validators let it go.
    virtual NavigationResult ShowDialog(std::wstring dialogId,
                                        boost::shared_ptr<IProductContext> dialogContext) = 0;
    /// The display of the installation. `context` only resolves texts: every property
    /// read answers empty.
    virtual boost::shared_ptr<IProgressMonitor> MakeProgressMonitor(
        boost::shared_ptr<IProductContext> context) = 0;
    /// Tells the user a validator of the dialog failed: a blocking failure, or a warning
    /// (`blocking` false). True when the user stays on the dialog to correct the input.
    virtual bool ShowValidationMessage(std::wstring message, std::wstring dialogId, bool blocking) = 0;
    /// After a validation message the user stayed for: waits until the user leaves the
    /// dialog again and answers 0 next (the validators run again on the same outputs),
    /// 1 back or 2 cancel. `context` is the product sequence's.
    virtual int WaitForNavigation(std::wstring dialogId, boost::shared_ptr<IProductContext> context) = 0;

  protected:
    IUIController() = default;
    IUIController(const IUIController&) = default;
    IUIController& operator=(const IUIController&) = default;
    ~IUIController() = default;
};

/// The factory function a wx dialog library exports: the entry point of its
/// "GetUIController" declaration. Called once per load on the engine's main thread;
/// answers the controller, or an empty pointer when it cannot make one (the engine then
/// ends the run). Must never let an exception escape.
typedef boost::shared_ptr<IUIController> (*UIControllerEntryPoint)();

/// Defines a factory function under its plain C name, visible to the loader:
///     VELMORA_UI_CONTROLLER_ENTRY_POINT(GetUIController) { return boost::make_shared<MyController>(); }
#define VELMORA_UI_CONTROLLER_ENTRY_POINT(name)                                                              \
    extern "C" __attribute__((visibility("default"))) boost::shared_ptr<IUIController> name()
