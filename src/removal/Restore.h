#pragma once
// Taking back a removal run from its journal: what went to the trash comes
// back to where it was, and the links the run made are taken away.
#include "removal/Journal.h"

#include <cstddef>
#include <functional>
#include <string>

namespace quelvo {

// What one restore did (or, in a dry run, would do).
struct RestoreOutcome {
    std::size_t Restored = 0;    // files back from the trash
    std::size_t NotRestored = 0; // trashed files that did not come back
    std::size_t LinksRemoved = 0;
    std::size_t LinksLeft = 0; // links changed since the run, or whose file
                               // could not be put back: left alone
    // Everything restorable came back.
    bool AllBack() const { return NotRestored == 0; }
};

// Puts back every trashed file of run: under its original path (folders
// made as needed), or beside it as "NAME (restored).EXT" ("NAME (restored
// 2).EXT", ...) when that name is taken; nothing is ever overwritten. The
// file's record in the trash's info/ goes with it. A trash entry is taken
// only while it still has the size and CRC the run recorded. Removes each
// link the run made while it is still that symbolic link with that target,
// and only once its file is back: the link of a file deleted, shredded or
// no longer in the trash stays, since it still leads to the kept bytes.
// Deleted and shredded files are told as not restorable, copies in the
// alternative folder as left in place. The files are taken back from the
// last the run removed to the first, each file's acts in their order; line
// receives one text per file or link as it goes. pump, when given, is
// called between two files (a window lets its events run there); what it
// throws ends the restore at that point, the files not reached yet left in
// the trash for a later restore.
// For tests: called right after a restore has moved a link aside in its
// folder (the folder, the link's name, the name aside), before it looks
// at it there.
void SetLinkAsideHook(std::function<void(int, const std::string&, const std::string&)> hook);

RestoreOutcome RestoreRun(const JournalRun& run, bool dryRun,
                          const std::function<void(const std::string&)>& line,
                          const std::function<void()>& pump = {});

// The run's counts as a list of runs shows them.
struct RunSummary {
    std::size_t Removed = 0;    // files trashed, deleted or shredded
    std::size_t Restorable = 0; // of them, still in the trash
    std::size_t Replaced = 0;   // duplicates made hard links or shared extents
    // Links of trashed files that are at their place again (put back by
    // hand), still as the run made them: a restore would take them away.
    std::size_t LinksToRemove = 0;
    // A restore of the run would put nothing back and take no link away:
    // restored already, or its files are no longer in the trash.
    bool NothingLeft() const { return Restorable == 0 && LinksToRemove == 0; }
};
RunSummary SummaryOf(const JournalRun& run);

// The name a restored file takes beside a taken one: n = 1 "NAME
// (restored).EXT", n = 2 "NAME (restored 2).EXT".
std::string RestoredName(const std::string& name, int n);

} // namespace quelvo
