// The walker that deletes the DU bundle files of every cached revision, for the caching
// policy "removedubundles=all". Private to the transaction layer.
#pragma once

#include "velmora/transaction/IDUVisitor.h"

#include <boost/shared_ptr.hpp>

class IInstallModelManager;

/// For each revision folder, reads its DU model and removes the bundle file of each
/// "InstallDUBundle" action (and "content.cab" beside a default "content.msi"), unless an
/// "UnInstallDUBundle" action has a blank "guid": such a DU needs its bundle to uninstall.
/// Removes only a regular file inside the revision folder, reached through real folders,
/// with one removal through the file seam: never a folder, never through a soft link.
/// Lives for one walk.
class RemoveDUBundleVisitor final : public IDUVisitor
{
  public:
    explicit RemoveDUBundleVisitor(const boost::shared_ptr<IInstallModelManager>& modelManager);

    /// False when the folder holds no DU model (an Error line unless it holds a product);
    /// true otherwise, also when a removal failed (logged).
    bool VisitRevisionFolder(const RevisionedID& revisionId, const PocoWrapper::File& revisionFolder,
                             boost::shared_ptr<IProgressMonitor> monitor) override;
    /// Does nothing; true.
    bool FinishDUFolder(const ResolvedID& duId, const PocoWrapper::File& duFolder,
                        boost::shared_ptr<IProgressMonitor> monitor) override;

  private:
    boost::shared_ptr<IInstallModelManager> m_modelManager;
};
