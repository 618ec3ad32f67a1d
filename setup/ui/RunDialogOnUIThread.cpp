#include "ui/RunDialogOnUIThread.h"

#include "platform/InstallLog.h"

#include <atomic>

namespace
{
int RunWithoutDialogRuntimes(boost::shared_ptr<IProductContext>,
                             boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap>,
                             boost::shared_ptr<InstallModel::IDialogRef>, boost::shared_ptr<void>,
                             boost::shared_ptr<IPropertyAttributeProvider>,
                             boost::shared_ptr<IPropertyResolver>)
{
    InstallLog::Error(
        L"Cannot run an old-style dialog: this engine has no dialog runtimes; the dialog is cancelled");
    return 2;
}

std::atomic<DialogRunner> g_dialogRunner{&RunWithoutDialogRuntimes};
} // namespace

DialogRunner GetDialogRunner()
{
    return g_dialogRunner.load();
}

DialogRunner SetDialogRunner(DialogRunner runner)
{
    return g_dialogRunner.exchange(runner != nullptr ? runner : &RunWithoutDialogRuntimes);
}
