#pragma once
#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "removal/DeleteOption.h"
#include "search/FoundFiles.h"
#include "search/KeyList.h"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace quelvo {

// What the removal needs from its caller.
struct RemovalHooks {
    // A message for the user, shown in a box with one OK button; the work
    // goes on once it returns. reason is the system's own word on a failure
    // (GIO's message, strerror...), empty when text says it all.
    std::function<void(const std::string& text, const std::string& reason)> message;
    // Called now and then while a large file is compared (about every 15 ms)
    // so that a window can service its events.
    std::function<void()> pump;
    // Called before each entry is handled, with its position in the store.
    std::function<void(std::size_t position)> beforeEntry;
    // Called right after each listing line is appended, so that a record
    // of what went can be written while the run goes on.
    std::function<void(const std::string& line)> listed;
    // A link that could not be made where a duplicate stood (the run goes
    // on; links are a convenience).
    std::function<void(const std::string& link, const std::string& reason)> linkFailed;
};

class RemovalJournal;

// Everything one removal command works on. Lines receives the listing line
// of every removed entry, in removal order.
struct RemovalContext {
    FoundFiles& Store;
    std::vector<std::string>& Lines;
    platform::FileOperations& Ops;
    platform::ShortcutMaker& Links;
    RemovalHooks Hooks;
    // Decide, verify, list and take out as usual, but touch no file: no
    // removal, no copy, no link.
    bool DryRun = false;
    // Told of each file right before it is acted on, with its kept copy;
    // null for none.
    RemovalJournal* Journal = nullptr;
    // The user's stop. Looked at before each entry, before each file
    // operation and while a large file is compared; once requested, the
    // command throws Cancelled there: the file in hand is finished, no
    // further one is touched.
    std::stop_token Stop{};
};

// "File: " + FileName + " Crc: " + Crc.
std::string ListingLine(const Zoek_Rec& rec);

// Removes the file of the entry at position p with option, no questions
// asked. The file is reached through the record's folder trail and must
// still be the file the record lists. On success lists it, takes the entry
// out of the store and returns true. On failure shows "The removal of ...
// has failed..." with the system's reason (or, for a folder that changed
// since the search, why it was not touched) and leaves the entry. Throws
// platform::FileOperationError when a shred cannot open or write the file,
// Cancelled when ctx.Stop was requested before the file was touched.
bool RemoveEntry(RemovalContext& ctx, std::size_t p, DeleteOption option);

// What may take a duplicate's place instead of a removal: the name stays and
// leads to the kept copy's bytes.
enum class Replacement {
    None,
    HardLink,     // the name becomes a hard link to the kept copy
    SharedExtents // the file shares the kept copy's extents (FIDEDUPERANGE)
};

struct RemovalSettings {
    DeleteOption Option = DefaultDeleteOption;
    // Empty: none. Otherwise the second copy of each group is copied here
    // and then sent to the trash, whatever the option.
    std::string AltFolder;
    // Equal files (true) or media tags (false): decides what a group is.
    bool FilesMode = true;
    // Not None: every duplicate is replaced so, Option aside; AltFolder must
    // be empty. The listing line of a hard link names what the duplicate
    // had of its own and lost (" (the link loses: owner, mode, ACL)").
    Replacement Replace = Replacement::None;
};

struct RemovalOutcome {
    std::size_t Removed = 0; // files removed (or, in a dry run, that would be)
    std::size_t Failed = 0;  // removals (or replacements) the system refused
    std::size_t Refused = 0; // duplicates the last look kept (changed, gone, same file)
    // Media mode: duplicates whose bytes differ from their kept copy, kept
    // because the option would have removed them for good.
    std::size_t KeptDiffering = 0;
    std::size_t CopyFailed = 0; // copies into the alternative folder that failed
};

// The removal run: walks the store in its current order; the first entry of
// each group is kept, every later one of the same group is checked against
// it (CheckBeforeRemoval) and removed with the chosen option, under the
// shortcut options leaving a link to the kept copy where it stood.
//   Files mode: a group is the entries of equal size, CRC text and content
//   key; an entry without a checksum belongs to none.
//   Media mode: a group is the entries of one media key; an empty key
//   belongs to none. The bytes are compared too: a duplicate whose bytes
//   differ from its kept copy goes only to the trash (under the trash
//   options and in the alternative-folder step); the other options leave
//   it, with a message, counted in KeptDiffering.
// Entries of no group are never removed. Groups are told apart by their
// GroupKey, exactly: tags that differ only in case are two groups.
//
// seen is the run's seen set: it is emptied at the start, compares byte for
// byte and takes each text once; the run adds the GroupKey text of every
// kept entry, and that is what it holds afterwards.
//
// Throws platform::FileOperationError (shred), platform::LinkObjectError or
// Cancelled (ctx.Stop); what was done until then stays done, so the caller
// must bring its view in line with the store.
RemovalOutcome RunRemoval(RemovalContext& ctx, const RemovalSettings& settings, KeyList& seen);
// The same with a seen set of its own.
RemovalOutcome RunRemoval(RemovalContext& ctx, const RemovalSettings& settings);

// Media mode: how many of the files the run would remove with these
// settings differ in content from the copy kept for their tags (those the
// trash would take). Groups as the run does; touches nothing. 0 in files
// mode, where such a file is never removed.
std::size_t CountDifferingMediaRemovals(const FoundFiles& store, const RemovalSettings& settings,
                                        const std::function<void()>& pump = {});

// Called around each selected row by DeleteSelected.
struct SelectionHooks {
    std::function<void(std::size_t row)> beforeRow; // e.g. deselect it
    std::function<void()> afterRow;                 // e.g. set the row count
};

// Removes the entries of the given rows (positions when the command starts),
// in ascending order, with option, regardless of groups and without links.
// A row stands for the entry it showed at the start, whatever was taken out
// before it. Rows past the store's end are ignored. Throws as RemoveEntry.
RemovalOutcome DeleteSelected(RemovalContext& ctx, DeleteOption option,
                              std::vector<std::size_t> rows, const SelectionHooks& hooks = {});

} // namespace quelvo
