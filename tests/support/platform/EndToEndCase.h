// One case of the suites that run the real engine on assembled media: its own folder
// inside a parent of its own, the engine run through the media's launcher, and what a
// user sees of each run.
#pragma once

#include "support/platform/EngineRunner.h"
#include "support/platform/TempFolder.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport
{
/// A case folder (a TempFolder: TMPDIR, the registry, the locks, the restart recorder
/// and HOME all inside it) made inside a parent folder of its own, and an engine runner
/// over the media's launcher "setup". Nothing else lives in the parent (but the media a
/// case shares with the ordinary user, which the listing leaves out), so a listing of it
/// taken before and after the case (ParentListing) shows whatever a run wrote beside its
/// folder. Runs go through the launcher, which gives the engine the media's engine
/// folder and the media folder; each run gets a log folder of its own. The media are
/// only read; cases that need other media copy them (CopyMedia).
///
///     testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
///     const testsupport::EngineRun run = c.Run({"-q", "InstallDir=" + c.Root()});
///     EXPECT_EQ(0, run.exitCode) << c.Explain(run);
///     EXPECT_EQ("", c.ChangesBesideTheCase());
///
/// Used from the test's main thread; Engine() may start runs from other threads.
class EndToEndCase
{
  public:
    explicit EndToEndCase(const std::string& mediaFolder);
    ~EndToEndCase();
    EndToEndCase(const EndToEndCase&) = delete;
    EndToEndCase& operator=(const EndToEndCase&) = delete;

    TempFolder& Folder()
    {
        return *m_folder;
    }
    EngineRunner& Engine()
    {
        return *m_engine;
    }
    /// The media the runs use, with a trailing separator.
    const std::string& Media() const
    {
        return m_media;
    }
    /// "root/" in the case folder, with a trailing separator (not created).
    std::string Root() const;

    /// Runs the launcher of the media with "-l" and a fresh log folder, then the arguments.
    /// The run's log is found where the engine moved it (an install folder's
    /// "InstallData/logs/", the temporary folder).
    EngineRun Run(const std::vector<std::string>& arguments);
    /// Runs another launcher (an install folder's own "setup", which runs the installed
    /// engine copy) as Run does, with the case's environment (what Engine() was told
    /// included) and locks.
    EngineRun RunLauncher(const std::string& launcher, const std::vector<std::string>& arguments);
    /// The log folder of the latest run.
    const std::string& LastLogFolder() const
    {
        return m_lastLogFolder;
    }
    /// A fresh, existing log folder (runs that share a folder share one log).
    std::string NewLogFolder();

    /// Copies the shared media's launcher, "setup.ini", "dunit/" and "langs/" into the
    /// case folder's "name/" and links its "velmora" to the shared engine folder; later
    /// runs use the copy, through a new Engine() (its settings start again). Answers the
    /// copy's folder with a trailing separator, for the case to change.
    std::string CopyMedia(const std::string& name = "media");

    /// Copies the media the runs use, their engine folder whole (through a link
    /// CopyMedia made), beside the case folder, lets every user search the parent folder
    /// and makes later runs use the copy, through a new Engine() (its settings start
    /// again). A run as the ordinary user (RunAsOrdinaryUser) then reaches the media
    /// wherever the build lies, a checkout only its owner may enter included, and may not
    /// change them. Each entry keeps its mode and times and belongs to the user running
    /// the test; the folders above the case's parent are left as they are (check that the
    /// user may reach the copy: testsupport::WhyOutOfReach). Answers the copy's folder
    /// with a trailing separator.
    std::string ShareMediaWithOrdinaryUser();

    /// Every entry of the parent folder but the case folder, as Snapshot gives them.
    std::vector<std::string> ParentListing() const;
    /// What changed in the parent folder since the case began, as ListingChanges gives
    /// it: "" when the runs wrote nothing beside the case folder.
    std::string ChangesBesideTheCase() const;

    /// For a failed expectation: the run's command line, how it ended, the end of its
    /// standard error and the last lines of its log.
    std::string Explain(const EngineRun& run) const;

  private:
    void FindMovedLog(EngineRun& run, const std::string& logFolderName) const;

    std::string m_parent;
    /// The name of the media shared with the ordinary user in the parent folder ("" when
    /// none), which ParentListing leaves out.
    std::string m_sharedCopyName;
    std::string m_sharedMedia;
    std::string m_media;
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<EngineRunner> m_engine;
    std::vector<std::string> m_parentAtStart;
    std::string m_lastLogFolder;
    int m_runs = 0;
};

/// Makes `folder` (made when missing; what it holds stays) an engine folder of its own
/// holding the entries of the engine folder `shared` (all but "plat64" when `with64Bit` is false): each file
/// a hard link to the shared one where the file system allows it, else a copy, each folder made anew. Not
/// soft links: a launcher runs, and an engine loads, only a regular file of its folder.
void LayOutEngineFolder(const std::string& shared, const std::string& folder, bool with64Bit = true);

/// Every entry below root, sorted, without reading a file: "dir/" for a folder,
/// "name size mtime" for a file (the modification time in nanoseconds, so a file
/// written again shows even when its bytes are the same), "name->text" for a soft
/// link. Entries below a folder named in skip (relative to root) are left out.
std::vector<std::string> FileListing(const std::string& root, const std::vector<std::string>& skip = {});

/// What changed between two sorted listings: "- entry" for each one gone, "+ entry" for
/// each one new, one a line; "" when they are the same.
std::string ListingChanges(const std::vector<std::string>& before, const std::vector<std::string>& after);

/// The texts of a log's lines: each line without its time stamp, level and thread
/// ("2026-01-01 10:00:00.000 I [0] text" gives "text").
std::vector<std::string> LogTexts(const std::string& log);

/// The log's Error and Warn lines, each with its line feed; "" when it has none.
std::string ErrorAndWarnLines(const std::string& log);
/// The last count lines of a text.
std::string LastLines(const std::string& text, std::size_t count);

/// "" when each text is in the output, in this order; else the first text missing (or out
/// of order) followed by the output, for a failed expectation.
std::string TextsOutOfOrder(const std::string& output, const std::vector<std::string>& texts);
} // namespace testsupport
