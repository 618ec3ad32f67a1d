// The named savepoint that every change of an install manifest runs in, and the count of
// manifest records that a crash test stops the process at.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class IManifestDB;

/// When the commit of a record reaches the disk.
enum class RecordFlush
{
    /// Flushed before Release returns: a power loss keeps it.
    Flushed,
    /// Written without a flush of its own: a killed process keeps it, a power loss may lose
    /// it until the next flushed record, of either manifest, flushes it first.
    WithNextRecord,
};

/// A scope guard over one named savepoint of one manifest. Every operation that changes
/// a manifest opens exactly one, named after itself, and holds it to its end, so the
/// operation's rows reach the file together or not at all. Savepoints nest, also on
/// one database: an operation calling another keeps its own open meanwhile.
///
/// States and the methods that move between them:
///
///     (constructor) --BeginSavepoint--> open
///     open --Release--> released      (EndSavepoint; a failure passes to the caller)
///     open --destructor, normal exit--> released (a failure is logged)
///     open --destructor, exception--> rolled back (RollbackSavepoint, then nothing)
///
/// Operations call Release as their last step, so that a commit the database refused
/// reaches their caller as ManifestAccessException; a destructor may not throw, so a
/// savepoint it still has to end is ended there and a failure only logged. When the
/// scope is left by an exception (more uncaught exceptions than at construction), the
/// destructor first rolls back to the savepoint: an operation that fails halfway never
/// commits half of its rows, and the scopes around it keep what they wrote before.
///
/// Records: the outermost ManifestSavepoint on a manifest commits when it is released.
/// Each such release is one manifest record, counted per process from 1 (a forked child
/// counts from 1 again) over both manifests, and logged at Debug as "Manifest record N:
/// <savepoint name> on <file name>". A test stops the process at a record through
/// VELMORA_TEST_STOP_AT_RECORD (docs/porting.md): "N" kills the process with SIGKILL
/// right after record N is durable, "N:before" just before record N is released. The
/// variable is read once per process; unset, nothing is checked per record.
///
/// A record made RecordFlush::WithNextRecord saves the flush its commit would cost.
/// Order is kept all the same: before any flushed record is released, the manifests
/// whose last record went unflushed are flushed (IManifestDB::FlushCommits), so a
/// record never survives a power loss that the unflushed records before it did not.
/// What such a loss can cost is therefore the unflushed records made since the last
/// flushed one, nothing else. The flush choice of a nested guard has no effect.
///
/// Nesting is told per IManifestDB object: a savepoint opened on the database behind
/// the guard's back (IManifestDB::BeginSavepoint) is not seen.
///
/// Used on the main thread; the record count and nesting table are guarded, so guards
/// on different threads do not corrupt them. Not copyable.
class ManifestSavepoint
{
  public:
    /// Begins the savepoint `name` on `manifest` (fatal assertion "manifest" when null).
    /// fileName names the manifest file in the record log line ("InstallManifest.sqlite");
    /// a nested savepoint, which never makes a record, needs none. flush: when the
    /// record this guard makes reaches the disk. Throws ManifestAccessException when the
    /// savepoint cannot begin.
    ManifestSavepoint(const std::wstring& name, const boost::shared_ptr<IManifestDB>& manifest,
                      const std::wstring& fileName = std::wstring(),
                      RecordFlush flush = RecordFlush::Flushed);
    /// Ends the savepoint if Release did not: rolled back when an exception leaves the
    /// scope, released otherwise. Never throws; a failure of the database is logged.
    ~ManifestSavepoint();
    ManifestSavepoint(const ManifestSavepoint&) = delete;
    ManifestSavepoint& operator=(const ManifestSavepoint&) = delete;

    /// Ends the savepoint keeping its changes; for the outermost one on its manifest this
    /// commits and counts a record (a flushed one first flushes the unflushed records of
    /// the other manifests). Throws ManifestAccessException when the database refuses (the
    /// changes are then gone with the database's transaction) or a flush fails (the
    /// savepoint then stays open, to be rolled back by the destructor). Releasing a second
    /// time fails an assertion.
    void Release();

    const std::wstring& GetName() const
    {
        return m_name;
    }

  private:
    /// Leaves the nesting table; true when this was the outermost guard on its manifest.
    bool Leave();
    bool IsOutermost() const;
    /// For a flushed record: flushes the other manifests' unflushed records. Throws
    /// ManifestAccessException when one cannot be flushed.
    void FlushUnflushedRecordsFirst();
    void ReleaseOutermostOrNested(bool outermost);

    std::wstring m_name;
    boost::shared_ptr<IManifestDB> m_manifest;
    std::wstring m_fileName;
    RecordFlush m_flush;
    int m_uncaughtAtBegin;
    bool m_ended = false;
};
