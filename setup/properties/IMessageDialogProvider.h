// How a run shows message dialogs. The silent and interactive providers belong to
// the user interface; the run context only stores the one it is given.
#pragma once

#include "properties/IMessageDialogOptions.h"

/// Shows one message dialog and answers the index of the chosen button in the
/// options' values, -1 when the box was closed without a choice, or the options'
/// default value when nothing could be shown. Held by boost::shared_ptr.
class IMessageDialogProvider
{
  public:
    virtual int ShowMessageDialog(const IMessageDialogOptions& options) = 0;

  protected:
    IMessageDialogProvider() = default;
    IMessageDialogProvider(const IMessageDialogProvider&) = default;
    IMessageDialogProvider& operator=(const IMessageDialogProvider&) = default;
    ~IMessageDialogProvider() = default;
};
