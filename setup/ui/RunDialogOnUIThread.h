// Running one old-style dialog on the UI thread, and the runner the UI thread calls for
// each run-dialog request.
#pragma once

#include "model/IProduct.h"

#include <boost/shared_ptr.hpp>

class IProductContext;
class IPropertyAttributeProvider;
class IPropertyResolver;

namespace InstallModel
{
class IDialogRef;
} // namespace InstallModel

/// Runs the dialog on the calling thread (the session's UI thread) and answers 0 next,
/// 1 back or 2 cancel. The six pointers are those of IUISession::RunDialog.
int RunDialogOnUIThread(boost::shared_ptr<IProductContext> productContext,
                        boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations,
                        boost::shared_ptr<InstallModel::IDialogRef> dialogRef, boost::shared_ptr<void> extra,
                        boost::shared_ptr<IPropertyAttributeProvider> attributeProvider,
                        boost::shared_ptr<IPropertyResolver> propertyResolver);

/// What the UI thread calls for each run-dialog request.
typedef int (*DialogRunner)(boost::shared_ptr<IProductContext>,
                            boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap>,
                            boost::shared_ptr<InstallModel::IDialogRef>, boost::shared_ptr<void>,
                            boost::shared_ptr<IPropertyAttributeProvider>,
                            boost::shared_ptr<IPropertyResolver>);

/// The runner in use. Until the dialog runtimes exist, the default one logs an Error and
/// answers 2 (cancel). Thread-safe.
DialogRunner GetDialogRunner();

/// Makes `runner` the runner of the whole process and answers the one it replaces; null
/// puts the default back. Thread-safe.
DialogRunner SetDialogRunner(DialogRunner runner);
