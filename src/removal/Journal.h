#pragma once
// The journal of a removal: one file per run, JSON lines, under
// $XDG_STATE_HOME/quelvo. Every act on a file is written before it happens
// ("about") and completed right after ("done"), so that a run killed at any
// point leaves a journal that tells the truth about every file it touched.
//
//   {"quelvo_journal": 1, "run": ID, "time": ..., "command": ..., "mode": ...,
//    "option": ..., "locations": [{"path": ...}], "alt_folder": ..., "cwd": ...}
//   {"location": ...}   (a location the header lacks, before its files)
//   {"file": N, "step": "about", "act": "trash", "path": ..., "size": ...,
//    "crc": ..., "key": ..., "kept": ..., "time": ...}
//   {"file": N, "step": "done", "act": "trash", "outcome": "trashed",
//    "trash_file": ..., "trash_info": ..., "time": ...}
//
// Acts: trash, delete, shred, copy (into the alternative folder), link,
// hardlink, reflink.
// Outcomes: trashed, deleted, shredded, copied, linked, hardlinked,
// reflinked, failed (with "reason"). Paths are absolute; a path that is not
// valid UTF-8 carries its exact bytes in "<name>_base64".
#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "platform/UniqueFd.h"
#include "removal/DeleteOption.h"
#include "search/Zoek_Rec.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo {

// The journal cannot be created or written: the removal must not go on.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kJournalVersion = 1;

// Where journals are kept: $XDG_STATE_HOME/quelvo, by default
// ~/.local/state/quelvo. Empty when neither variable says where.
std::string JournalFolder();

// What a journal opens with.
struct JournalHeader {
    std::string Command; // "removal run", "delete selected", "quelvo-find --delete"
    bool FilesMode = true;
    DeleteOption Option = DefaultDeleteOption;
    // Written instead of Option's name when set ("hardlink", "reflink").
    std::string OptionText;
    std::vector<std::string> Locations;
    std::string AltFolder; // empty: none
};

// What a removal tells its journal beyond the acts themselves: the file at
// hand and the copy kept for it. The acts are recorded by JournaledOperations.
class RemovalJournal {
public:
    virtual ~RemovalJournal() = default;
    // kept is null where no copy is kept (Delete selected).
    virtual void Entry(const Zoek_Rec& file, const Zoek_Rec* kept) = 0;
};

class JournalWriter final : public RemovalJournal {
public:
    // A new journal in folder, created with its header written and on disk.
    // Throws JournalError.
    static std::unique_ptr<JournalWriter> Create(const JournalHeader& header,
                                                 const std::string& folder = JournalFolder());

    const std::string& Id() const { return id_; }
    const std::string& Path() const { return path_; }

    void Entry(const Zoek_Rec& file, const Zoek_Rec* kept) override;

    // Before an act on path: the record of the file at hand (when path is
    // its path), on disk before this returns. For a link, link and target.
    void About(std::string_view act, const std::string& path, const std::string& link = {},
               const std::string& target = {});
    // Right after it: the outcome, with the members that say where things
    // went (name, value pairs; values are byte strings).
    void Done(std::string_view act, std::string_view outcome,
              const std::vector<std::pair<std::string, std::string>>& members = {});

    // Removes the journal again when it records no act: a run that touched
    // nothing leaves nothing to undo.
    void DiscardIfEmpty();

    // A path as the journal keeps it: absolute, from the folder the run
    // started in.
    std::string Absolute(const std::string& path) const;

private:
    JournalWriter() = default;
    void Write(const std::string& line, bool sync);

    std::string id_;
    std::string path_;
    std::string cwd_;
    std::vector<std::string> locations_; // recorded so far, absolute
    platform::UniqueFd fd_;
    int number_ = 0;
    bool acted_ = false;
    struct Current {
        std::string Path;
        std::uint64_t Size = 0;
        std::string Crc;
        std::string Key;
        std::string Kept;
    } current_;
};

// The removal's file operations and links with every act written to the
// journal around it. Throws JournalError when the journal cannot be written
// (before the act, which then does not happen).
class JournaledOperations final : public platform::FileOperations, public platform::ShortcutMaker {
public:
    JournaledOperations(platform::FileOperations& ops, platform::ShortcutMaker& links,
                        JournalWriter& journal)
        : ops_(ops), links_(links), journal_(journal) {}

    platform::OpResult Trash(const platform::FileAt& file) override;
    platform::OpResult DeletePermanently(const platform::FileAt& file) override;
    platform::OpResult CopyIntoFolder(const platform::FileAt& file, const std::string& folder,
                                      std::string* copiedTo) override;
    platform::OpResult Shred(const platform::FileAt& file) override;
    platform::OpResult ReplaceWithLink(const platform::FileAt& kept,
                                       const platform::FileAt& dup) override;
    platform::OpResult ShareExtentsWith(const platform::FileAt& kept,
                                        const platform::FileAt& dup) override;
    platform::OpResult CreateShortcut(int folderFd, const std::string& Target,
                                      const std::string& LinkName, const std::string& IconFile,
                                      std::int32_t IconIndex, const std::string& Description,
                                      const std::string& Arguments) override;
    // Only looks: nothing to record.
    platform::OpResult ShortcutPlaceFree(int folderFd, const std::string& Target,
                                         const std::string& LinkName) override {
        return links_.ShortcutPlaceFree(folderFd, Target, LinkName);
    }

private:
    platform::OpResult Removed(std::string_view act, std::string_view outcome,
                               const std::string& path, platform::OpResult result);

    platform::FileOperations& ops_;
    platform::ShortcutMaker& links_;
    JournalWriter& journal_;
};

// --- reading -----------------------------------------------------------------

// One act as the journal tells it.
struct JournalAct {
    std::string Act; // trash, delete, shred, copy, link
    bool Completed = false;
    std::string Outcome; // empty while not completed
    std::string Reason;  // failed
    std::string TrashFile, TrashInfo;
    std::string Copy;
    std::string Link, Target;
};

// One file of a run and what was done to it, in order.
struct JournalFile {
    int Number = 0;
    std::string Path;
    std::uint64_t Size = 0;
    std::string Crc;
    std::string Key;
    std::string Kept;
    std::vector<JournalAct> Acts;
};

struct JournalRun {
    std::string Id;   // the file's name without ".jsonl"
    std::string File; // the journal's path
    int Version = 0;
    std::string Time; // UTC, "2026-01-31T12:00:00Z"
    std::string Command, Mode, Option, AltFolder;
    std::vector<std::string> Locations;
    std::vector<JournalFile> Files;
    // Why the journal cannot be used at all (unreadable, no header, written
    // by a newer version); empty when it can.
    std::string Error;
    // Lines passed over (a record cut off by a run that was killed, ...).
    std::vector<std::string> Problems;
    // Its removal is still going on (its writer holds the journal locked).
    bool Running = false;

    bool Usable() const { return Error.empty(); }
};

// Reads one journal. Never throws: what cannot be read is told in Error
// and Problems.
JournalRun ReadJournal(const std::string& file);

// Every journal in folder, oldest first.
std::vector<JournalRun> ReadJournals(const std::string& folder = JournalFolder());

} // namespace quelvo
