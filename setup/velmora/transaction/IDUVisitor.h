// What a walk over the DU cache calls for each folder it finds.
#pragma once

#include "PocoWrapper/File.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>

class IProgressMonitor;

/// Told of every revision folder of a DU folder, then of the DU folder itself, by
/// InstallCache::VisitDUFolders. Only real folders are visited, never a soft link. The
/// walk ignores both results; a visitor logs its own failures. Called on the thread that
/// walks; the monitor is the walk's caller's.
class IDUVisitor
{
  public:
    virtual ~IDUVisitor() = default;

    /// One revision folder: its id (the DU folder's name parsed as a ResolvedID, with
    /// the folder's name as revision) and the folder.
    virtual bool VisitRevisionFolder(const RevisionedID& revisionId, const PocoWrapper::File& revisionFolder,
                                     boost::shared_ptr<IProgressMonitor> monitor) = 0;
    /// The DU folder, after all of its revision folders.
    virtual bool FinishDUFolder(const ResolvedID& duId, const PocoWrapper::File& duFolder,
                                boost::shared_ptr<IProgressMonitor> monitor) = 0;

  protected:
    IDUVisitor() = default;
    IDUVisitor(const IDUVisitor&) = default;
    IDUVisitor& operator=(const IDUVisitor&) = default;
};
