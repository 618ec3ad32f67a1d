/*
 * Keeps a sequence moving forward without a user: both ShowDialog overloads ignore their
 * arguments, even the flag for a dialog reached by going back, and return Navigation::Next with a
 * null property provider.
 */
#include "velmora/sequencing/EmptyUILayer.h"

#include "properties/IPropertyProvider.h"

void EmptyUILayer::Begin()
{
}

void EmptyUILayer::End()
{
}

NavigationResult EmptyUILayer::ShowDialog(const boost::shared_ptr<IProductContext>&,
                                          const boost::shared_ptr<InstallModel::IDialogRef2>&, bool)
{
    return NavigationResult(Navigation::Next, boost::shared_ptr<IPropertyProvider>());
}

NavigationResult EmptyUILayer::ShowDialog(const boost::shared_ptr<IProductContext>&,
                                          const boost::shared_ptr<InstallModel::IDialogRef>&, bool)
{
    return NavigationResult(Navigation::Next, boost::shared_ptr<IPropertyProvider>());
}
