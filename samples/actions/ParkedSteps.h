// The steps of a test action's undo that the disk refused, kept beside the copy for the
// next run of the action, which takes them back before it does anything else.
#pragma once

#include "FileJournal.h"
#include "PluginFiles.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testactions
{
/// The folder ".<name>.undo" of a copy's destination folder, beside the copy's record
/// (".<name>.installed"): the steps that an undo of a copy or a removal of `name` could
/// not take back, in blocks "1", "2", ... laid out as an invocation-data folder (a
/// journal and its backups), each handed over by FileJournal::HandOver. The engine
/// removes an action's invocation-data folder once the transaction has ended, so what an
/// undo the disk refused left (a copied file still there, a removed one still in its
/// backup) would otherwise be nobody's: the next installation would find the copy in its
/// way, the next repair a removal half put back.
///
/// Blocks are parked in the order of the rollback, the latest action's first, and are
/// taken back in that order, each last entry first. A block is whole once its journal
/// ends with "parked"; one that is not (cut short by a kill or a power cut) holds nothing
/// that is not still in the journal that handed it over, and is removed.
///
/// The block's own folders lie in the destination, which may be a folder the abandoned
/// copy made: such a folder ("a holder": the destination and the folders above it) is
/// left standing while the blocks are taken back, adopted into the taking action's
/// journal (written down as made by it), and removed when empty once the blocks are gone.
/// Whatever a kill leaves on the way, the adopting action's repeat or rollback finishes.
class ParkedSteps
{
  public:
    /// `destination` without a trailing "/".
    ParkedSteps(PluginFiles& files, const std::string& destination, const std::string& name);

    const std::string& Folder() const
    {
        return m_folder;
    }

    /// Settles the hand-overs `own` names (a run of the same action cut short while it
    /// handed its steps over): the entries are done with when a block is whole, and
    /// blocks not whole are removed. Answers the whole block ("" when none). Throws
    /// FileError.
    std::string Settle(FileJournal& own);

    /// Hands the steps `own` left undone over to a new block (making the destination first
    /// when it is gone, written down in `own`); answers the block's folder. Throws
    /// FileError, the steps still `own`'s.
    std::string Park(FileJournal& own);

    /// Takes back every whole block, first parked first, then removes the blocks and the
    /// holders the blocks made that are empty (adopted into `own` first); `tookBack` tells
    /// how many blocks there were. False, after telling `report` what it could not undo
    /// (the blocks stay, for a later run), when a step still cannot be undone. Throws
    /// FileError when the blocks cannot be read or removed.
    bool TakeBack(FileJournal& own, const std::function<void(const std::string& what, bool failed)>& report,
                  std::size_t& tookBack);

  private:
    /// The blocks' names in the folder, which is there, in the order they were parked.
    std::vector<std::string> Blocks();

    PluginFiles& m_files;
    std::string m_destination;
    std::string m_folder;
};
} // namespace testactions
