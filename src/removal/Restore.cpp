#include "removal/Restore.h"

#include "platform/FileOperations.h"
#include "platform/FileRead.h"
#include "platform/PathParts.h"
#include "platform/SystemText.h"
#include "platform/UniqueFd.h"
#include "search/Crc32.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quelvo {

namespace {

using platform::BaseNameOf;
using platform::FolderOf;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Whether path is a regular file with the size and (when checkCrc and the
// journal has one) the CRC-32 the run recorded for file.
bool HoldsRecordedBytes(const std::string& path, const JournalFile& file, bool checkCrc) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // No file the search reports is empty: 0 means not recorded.
    if (file.Size != 0 && static_cast<std::uint64_t>(st.st_size) != file.Size)
        return false;
    if (!checkCrc || file.Crc.empty())
        return true;
    try {
        const auto crc = FileCrcText(path);
        return crc && *crc == file.Crc;
    } catch (const std::exception&) {
        return false;
    }
}

struct TrashEntry {
    std::string File;
    std::string Info;
};

// Whether name is one the trash gives a file named base: base itself, or
// base with a number before its extension ("a.2.bin").
bool IsTrashNameOf(const std::string& name, const std::string& base) {
    if (name == base)
        return true;
    const auto dot = base.find('.', 1);
    const std::string stem = base.substr(0, dot) + ".";
    const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    if (name.size() <= stem.size() + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    const std::string number = name.substr(stem.size(), name.size() - stem.size() - ext.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The path with its folder's links resolved, as the trash may record it;
// empty when the folder cannot be resolved.
std::string ResolvedPath(const std::string& path) {
    std::string resolved;
    if (char* real = ::realpath(FolderOf(path).c_str(), nullptr)) {
        resolved = Join(real, BaseNameOf(path));
        std::free(real);
    }
    return resolved;
}

// Whether a path has a "." or ".." step, or an empty one.
bool HasDotSteps(const std::string& path) {
    for (std::size_t at = 1; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view step(path.data() + at, end - at);
        if (step.empty() || step == "." || step == "..")
            return true;
        at = end + 1;
    }
    return false;
}

// Calls take(entry) for each trash entry that the trash records as coming
// from file's path, until it returns true; with unwritten, also for each
// entry under a trash name of the file whose record tells no origin (the
// trash makes the record empty, then writes it).
template <typename Take>
void ForEachEntryOf(const JournalFile& file, const Take& take, bool unwritten = false) {
    const std::string resolved = ResolvedPath(file.Path);
    for (const platform::TrashFolder& folder : platform::TrashFoldersFor(file.Path)) {
        DIR* dir = ::opendir((folder.Dir + "/info").c_str());
        if (!dir)
            continue;
        bool done = false;
        while (const dirent* e = ::readdir(dir)) {
            const std::string info = e->d_name;
            constexpr std::string_view kExt = ".trashinfo";
            if (info.size() <= kExt.size() ||
                info.compare(info.size() - kExt.size(), kExt.size(), kExt) != 0)
                continue;
            const std::string name = info.substr(0, info.size() - kExt.size());
            const std::string origin = platform::TrashedFrom(folder, name);
            if (origin != file.Path && origin != resolved &&
                !(unwritten && origin.empty() && IsTrashNameOf(name, BaseNameOf(file.Path))))
                continue;
            if (take(TrashEntry{folder.Dir + "/files/" + name, folder.Dir + "/info/" + info})) {
                done = true;
                break;
            }
        }
        ::closedir(dir);
        if (done)
            return;
    }
}

// Whether the entry a journal names is one the trash made for file: NAME
// under a trash folder's files/, with its record info/NAME.trashinfo beside
// it, and that record naming file's path as where it came from. A journal
// damaged or written by hand could otherwise name any file as the entry,
// to be moved to the file's path, and any file as its record, to be
// unlinked.
bool IsTrashEntryOf(const TrashEntry& entry, const JournalFile& file) {
    if (entry.File.empty() || entry.File.front() != '/' || HasDotSteps(entry.File))
        return false;
    const std::string files = FolderOf(entry.File);
    const std::string name = BaseNameOf(entry.File);
    const std::string dir = FolderOf(files);
    if (BaseNameOf(files) != "files" || entry.Info != Join(dir, "info/" + name + ".trashinfo"))
        return false;
    // A top folder's trash (.Trash-UID, .Trash/UID) records paths below
    // that top folder; the home trash, full paths.
    std::string top;
    if (BaseNameOf(dir).rfind(".Trash-", 0) == 0)
        top = FolderOf(dir);
    else if (BaseNameOf(FolderOf(dir)) == ".Trash")
        top = FolderOf(FolderOf(dir));
    const std::string origin = platform::TrashedFrom({dir, top}, name);
    return !origin.empty() && (origin == file.Path || origin == ResolvedPath(file.Path));
}

// A trash entry that the trash records as coming from file's path and that
// holds the recorded bytes: for an act whose outcome the journal lacks.
std::optional<TrashEntry> SearchTrash(const JournalFile& file, bool checkCrc) {
    std::optional<TrashEntry> found;
    ForEachEntryOf(file, [&](const TrashEntry& entry) {
        if (HoldsRecordedBytes(entry.File, file, checkCrc))
            found = entry;
        return found.has_value();
    });
    return found;
}

// Takes away the trash records of file's path that have no file in the
// trash, once the file is at its place: the trash writes its record before
// it moves the file in, so a run killed between the two left a record of
// nothing, maybe not yet written (as does a restore killed between its
// move and the record).
void DropEmptyRecords(const JournalFile& file) {
    ForEachEntryOf(
        file,
        [](const TrashEntry& entry) {
            if (!Exists(entry.File))
                ::unlink(entry.Info.c_str());
            return false;
        },
        true);
}

// Where a file put back beside its taken name lies: the first "NAME
// (restored).EXT" ("(restored 2)", ...) beside its path that holds the
// bytes the run recorded; empty when there is none. A second restore of
// the run finds it there, not in the trash.
std::string RestoredBeside(const JournalFile& file) {
    const std::string folder = FolderOf(file.Path);
    const std::string name = BaseNameOf(file.Path);
    for (int n = 1; n <= 100; ++n) {
        std::string beside = Join(folder, RestoredName(name, n));
        if (HoldsRecordedBytes(beside, file, true))
            return beside;
    }
    return {};
}

using Fd = platform::UniqueFd;

// Where a path's folder is reached from: the run's location it lies in,
// opened as the user named it (links in it followed, as the search
// followed them), and the folders below it, which the run met as folders
// and never through a link. One of those swapped for a link since would
// otherwise take the file somewhere else entirely. A path outside every
// location is reached as it is written.
struct FolderPlace {
    std::string Base;               // opened as it is
    std::vector<std::string> Below; // opened one by one, never through a link
    bool InLocation = false;        // Base is one of the run's locations
};

FolderPlace PlaceOf(const std::string& folder, const std::vector<std::string>& locations) {
    std::string base; // the longest location that holds folder
    for (std::string location : locations) {
        while (location.size() > 1 && location.back() == '/')
            location.pop_back();
        const bool within =
            location == "/"
                ? folder.front() == '/'
                : folder == location || (folder.size() > location.size() &&
                                         folder.compare(0, location.size(), location) == 0 &&
                                         folder[location.size()] == '/');
        if (within && location.size() > base.size())
            base = std::move(location);
    }
    if (base.empty())
        return {folder, {}};
    FolderPlace place{base, {}, true};
    for (std::size_t at = base == "/" ? 1 : base.size() + 1; at < folder.size();) {
        const std::size_t end = std::min(folder.find('/', at), folder.size());
        if (end > at)
            place.Below.push_back(folder.substr(at, end - at));
        at = end + 1;
    }
    return place;
}

// Whether a restore may put a file, or take a link away, at path: below
// one of the run's locations, by steps that stay there (no "." or ".."),
// as every file the run took lies. A journal damaged or written by hand
// must not turn a restore into a way to write files, or remove links,
// anywhere else. A run that recorded no location is taken as written.
bool WithinRun(const std::string& path, const std::vector<std::string>& locations) {
    if (locations.empty())
        return true;
    if (path.empty() || path.front() != '/')
        return false;
    const FolderPlace place = PlaceOf(FolderOf(path), locations);
    const std::string name = BaseNameOf(path);
    return place.InLocation && name != "." && name != ".." && !name.empty() &&
           std::none_of(place.Below.begin(), place.Below.end(),
                        [](const std::string& step) { return step == "." || step == ".."; });
}

// Makes folder and the missing folders above it, as a file manager would
// when it restores into a folder that has gone.
bool MakeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    const std::string up = FolderOf(folder);
    if (up != folder && up != "." && !MakeFolders(up))
        return false;
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// The folder a restored file or a run's link lives in, open. Missing
// folders below the location are made (when make) as a file manager
// would; a folder there that is now a link, or no folder at all, fails
// with ELOOP or ENOTDIR. -1 with errno set on failure.
int OpenPlace(const std::string& folder, const std::vector<std::string>& locations, bool make) {
    const FolderPlace place = PlaceOf(folder, locations);
    if (make && !MakeFolders(place.Base))
        return -1;
    Fd fd(::open(place.Base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : place.Below) {
        if (!fd.valid())
            return -1;
        constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(fd.get(), name.c_str(), kFlags);
        if (next < 0 && errno == ENOENT && make &&
            (::mkdirat(fd.get(), name.c_str(), 0777) == 0 || errno == EEXIST))
            next = ::openat(fd.get(), name.c_str(), kFlags);
        if (next < 0 && errno == ENOTDIR) {
            // O_NOFOLLOW with O_PATH opens a link itself: tell it apart.
            struct stat st {};
            if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                errno = ELOOP;
        }
        fd.reset(next);
    }
    if (fd.valid()) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return -1;
        if (!S_ISDIR(st.st_mode)) {
            errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            return -1;
        }
    }
    return fd.valid() ? fd.release() : -1;
}

// Why a restore failed, for the user: a folder turned into a link is said
// as such.
std::string ReasonOf(int err) {
    return err == ELOOP ? "a folder on its way is now a symbolic link" : platform::SystemText(err);
}

// Moves from to path, or beside it under the first free "(restored)" name;
// never over anything. Returns 0 or the errno of the failure; placed
// receives the path taken. A dry run only finds the name, taking the paths
// in `freed` (links it would have removed by then) as free.
int MoveBack(const std::string& from, const std::string& path,
             const std::vector<std::string>& locations, bool dryRun,
             const std::set<std::string>& freed, std::string& placed) {
    const std::string folder = FolderOf(path);
    const std::string name = BaseNameOf(path);
    const Fd dir(OpenPlace(folder, locations, !dryRun));
    if (!dir.valid() && !(dryRun && errno == ENOENT))
        return errno;
    for (int n = 0; n < 10000; ++n) {
        const std::string taken = n == 0 ? name : RestoredName(name, n);
        placed = Join(folder, taken);
        if (dryRun) {
            struct stat st {};
            if (!dir.valid() || freed.count(placed) != 0 ||
                ::fstatat(dir.get(), taken.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return 0;
            continue;
        }
        const int err = platform::MoveNoReplace(AT_FDCWD, from, dir.get(), taken);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

bool IsLinkTo(int dir, const std::string& name, const std::string& target) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
           platform::ReadLinkAt(dir, name) == target;
}

enum class LinkFate { Removed, Gone, Changed, Failed };

std::function<void(int, const std::string&, const std::string&)>& LinkAsideHook() {
    static std::function<void(int, const std::string&, const std::string&)> hook;
    return hook;
}

// Takes the link away only while it is the link the run made, in its
// folder reached as a restored file's is. The name is first moved aside
// and looked at there, so a link replaced at that moment is put back, not
// removed.
// stays: where what was found under the link's name is left, when it
// could not go back to its name.
LinkFate RemoveLink(const std::string& link, const std::string& target,
                    const std::vector<std::string>& locations, bool dryRun, int& err,
                    std::string& stays) {
    const Fd dir(OpenPlace(FolderOf(link), locations, false));
    if (!dir.valid())
        return errno == ENOENT ? LinkFate::Gone : (err = errno, LinkFate::Failed);
    const std::string name = BaseNameOf(link);
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? LinkFate::Gone : (err = errno, LinkFate::Failed);
    if (!S_ISLNK(st.st_mode) || platform::ReadLinkAt(dir.get(), name) != target)
        return LinkFate::Changed;
    if (dryRun)
        return LinkFate::Removed;
    static std::atomic<unsigned> counter{0};
    const std::string aside =
        ".quelvo-restore-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".lnk";
    if (::renameat2(dir.get(), name.c_str(), dir.get(), aside.c_str(), RENAME_NOREPLACE) != 0) {
        err = errno;
        return LinkFate::Failed;
    }
    if (LinkAsideHook())
        LinkAsideHook()(dir.get(), name, aside);
    if (IsLinkTo(dir.get(), aside, target)) {
        if (::unlinkat(dir.get(), aside.c_str(), 0) == 0)
            return LinkFate::Removed;
        err = errno;
    }
    // Whatever took the name meanwhile (the user's file, say) stays where
    // it is now; the line about the link must say where that is.
    if (::renameat2(dir.get(), aside.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE) != 0)
        stays = Join(FolderOf(link), aside);
    return err != 0 ? LinkFate::Failed : LinkFate::Changed;
}

class Restorer {
public:
    Restorer(bool dryRun, const std::vector<std::string>& locations,
             const std::function<void(const std::string&)>& line)
        : dryRun_(dryRun), locations_(locations), line_(line) {}

    void File(const JournalFile& file) {
        // A file without a removal act is where it was.
        fileBack_ = true;
        for (const JournalAct& act : file.Acts) {
            if (act.Act == "link")
                Link(act);
            else if (act.Act == "copy")
                Copy(act);
            else
                Removal(file, act);
        }
    }

    RestoreOutcome outcome;

private:
    void Say(const std::string& text) {
        if (line_)
            line_(text);
    }

    void Removal(const JournalFile& file, const JournalAct& act) {
        const std::string& path = file.Path;
        const bool shredded = act.Act == "shred";
        if (!act.Completed && (act.Act == "hardlink" || act.Act == "reflink")) {
            // Either way the name holds the bytes it held: the duplicate's
            // own, or the kept copy's equal ones.
            fileBack_ = true;
            Say("Nothing to restore: " + path + " (the run ended while it was being " +
                (act.Act == "hardlink" ? "linked" : "shared") +
                "; the name still holds the bytes)");
            return;
        }
        if (!act.Completed) {
            // The run ended between the record and the outcome.
            if (act.Act == "trash") {
                if (auto entry = SearchTrash(file, true)) {
                    Back(file, *entry);
                    return;
                }
            }
            if (HoldsRecordedBytes(path, file, true)) {
                fileBack_ = true;
                if (act.Act == "trash" && !dryRun_)
                    DropEmptyRecords(file);
                Say("Nothing to restore: " + path + " (the run ended before it was removed)");
                return;
            }
            if (act.Act == "trash") {
                if (const std::string beside = RestoredBeside(file); !beside.empty()) {
                    fileBack_ = true;
                    if (!dryRun_)
                        DropEmptyRecords(file);
                    Say("Already back: " + path + " as " + beside);
                    ++outcome.Restored;
                    return;
                }
            }
            fileBack_ = false;
            if (act.Act == "trash") {
                Say("Not restored: " + path + " (not found in the trash)");
                ++outcome.NotRestored;
                return;
            }
            Say("Not restorable: " + path + (shredded ? " (shredded)" : " (deleted permanently)"));
            return;
        }
        // Only a file that is back, or never went, lets its link go.
        fileBack_ =
            act.Outcome == "failed" || act.Outcome == "hardlinked" || act.Outcome == "reflinked";
        if (act.Outcome == "failed") {
            Say("Nothing to restore: " + path + " (it was not removed: " + act.Reason + ")");
        } else if (act.Outcome == "deleted") {
            Say("Not restorable: " + path + " (deleted permanently)");
        } else if (act.Outcome == "shredded") {
            Say("Not restorable: " + path + " (shredded)");
        } else if (act.Outcome == "hardlinked") {
            Say("Nothing to restore: " + path +
                " (replaced by a hard link; the name still holds the bytes)");
        } else if (act.Outcome == "reflinked") {
            Say("Nothing to restore: " + path +
                " (replaced by shared extents; the name still holds the bytes)");
        } else if (act.Outcome == "trashed") {
            Trashed(file, act);
        } else {
            Say("Not restored: " + path + " (the journal names an unknown outcome \"" +
                act.Outcome + "\")");
            ++outcome.NotRestored;
        }
    }

    void Trashed(const JournalFile& file, const JournalAct& act) {
        TrashEntry entry{act.TrashFile, act.TrashInfo};
        // An entry the trash did not make for this file is looked for as
        // one the journal does not name.
        if (!IsTrashEntryOf(entry, file))
            entry = {};
        if (entry.File.empty() || !Exists(entry.File)) {
            // Not where the run saw it go: restored by hand, or the trash
            // emptied; or a trash that did not tell where.
            if (auto found = SearchTrash(file, true)) {
                Back(file, *found);
                return;
            }
            if (HoldsRecordedBytes(file.Path, file, true)) {
                fileBack_ = true;
                if (!dryRun_)
                    DropEmptyRecords(file);
                Say("Already back: " + file.Path);
                ++outcome.Restored;
                return;
            }
            // Put back beside a name that was taken, by an earlier restore.
            if (const std::string beside = RestoredBeside(file); !beside.empty()) {
                fileBack_ = true;
                if (!dryRun_)
                    DropEmptyRecords(file);
                Say("Already back: " + file.Path + " as " + beside);
                ++outcome.Restored;
                return;
            }
            Say("Not restored: " + file.Path + " (no longer in the trash)");
            ++outcome.NotRestored;
            return;
        }
        if (!HoldsRecordedBytes(entry.File, file, true)) {
            // Its trash name now holds another file; it may lie elsewhere.
            if (auto found = SearchTrash(file, true)) {
                Back(file, *found);
                return;
            }
            Say("Not restored: " + file.Path + " (" + entry.File +
                " in the trash is no longer the file that was removed)");
            ++outcome.NotRestored;
            return;
        }
        Back(file, entry);
    }

    void Back(const JournalFile& file, const TrashEntry& entry) {
        if (!WithinRun(file.Path, locations_)) {
            fileBack_ = false;
            Say("Not restored: " + file.Path +
                " (the journal puts it outside the folders the run searched; it stays in the "
                "trash as " +
                entry.File + ")");
            ++outcome.NotRestored;
            return;
        }
        std::string placed;
        if (const int err =
                MoveBack(entry.File, file.Path, locations_, dryRun_, wouldRemove_, placed)) {
            if (err == ENOENT && !dryRun_ && !Exists(entry.File)) {
                // Taken from the trash a moment ago: by a second restore of
                // the run, or by hand.
                if (HoldsRecordedBytes(file.Path, file, true)) {
                    fileBack_ = true;
                    Say("Already back: " + file.Path);
                    ++outcome.Restored;
                } else {
                    Say("Not restored: " + file.Path + " (no longer in the trash)");
                    ++outcome.NotRestored;
                }
                return;
            }
            Say("Not restored: " + file.Path + " (" + ReasonOf(err) +
                "; it stays in the trash as " + entry.File + ")");
            ++outcome.NotRestored;
            return;
        }
        fileBack_ = true;
        std::string note;
        if (!dryRun_ && !entry.Info.empty() && ::unlink(entry.Info.c_str()) != 0 && errno != ENOENT)
            note = " (its trash record " + entry.Info +
                   " could not be removed: " + platform::SystemText(errno) + ")";
        const std::string verb = dryRun_ ? "Would restore: " : "Restored: ";
        if (placed == file.Path)
            Say(verb + file.Path + note);
        else
            Say(verb + file.Path + " as " + placed + " (the name was taken)" + note);
        ++outcome.Restored;
    }

    void Link(const JournalAct& act) {
        if (act.Completed && act.Outcome != "linked")
            return; // no link was made
        if (act.Link.empty())
            return;
        // The link is all that is left where the file was, and it leads to
        // a copy of the file's bytes: without the file it stays.
        if (!fileBack_) {
            Say("Link left: " + act.Link + " (its file could not be put back)");
            ++outcome.LinksLeft;
            return;
        }
        if (!WithinRun(act.Link, locations_)) {
            Say("Link left: " + act.Link +
                " (the journal puts it outside the folders the run searched)");
            ++outcome.LinksLeft;
            return;
        }
        int err = 0;
        std::string stays;
        const auto leftAt = [&stays] {
            return stays.empty() ? std::string()
                                 : "; what was found under its name stays as " + stays;
        };
        switch (RemoveLink(act.Link, act.Target, locations_, dryRun_, err, stays)) {
        case LinkFate::Removed:
            if (dryRun_)
                wouldRemove_.insert(act.Link);
            Say((dryRun_ ? "Would remove link: " : "Link removed: ") + act.Link);
            ++outcome.LinksRemoved;
            break;
        case LinkFate::Gone:
            if (act.Completed)
                Say("Link already gone: " + act.Link);
            break;
        case LinkFate::Changed:
            Say("Link left: " + act.Link + " (it is no longer the link the removal made" +
                leftAt() + ")");
            ++outcome.LinksLeft;
            break;
        case LinkFate::Failed:
            Say("Link left: " + act.Link + " (" + ReasonOf(err) + leftAt() + ")");
            ++outcome.LinksLeft;
            break;
        }
    }

    void Copy(const JournalAct& act) {
        if (act.Completed && act.Outcome == "copied")
            Say("Left in place: " + act.Copy + " (the copy in the alternative folder)");
    }

    bool dryRun_;
    const std::vector<std::string>& locations_; // the run's, absolute
    bool fileBack_ = true;                      // the file of the acts in hand is at its place
    std::set<std::string> wouldRemove_;         // a dry run's links, gone by now
    const std::function<void(const std::string&)>& line_;
};

} // namespace

std::string RestoredName(const std::string& name, int n) {
    const auto dot = name.find_last_of('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    return stem + (n <= 1 ? " (restored)" : " (restored " + std::to_string(n) + ")") + ext;
}

void SetLinkAsideHook(std::function<void(int, const std::string&, const std::string&)> hook) {
    LinkAsideHook() = std::move(hook);
}

RestoreOutcome RestoreRun(const JournalRun& run, bool dryRun,
                          const std::function<void(const std::string&)>& line,
                          const std::function<void()>& pump) {
    Restorer restorer(dryRun, run.Locations, line);
    // Backwards, as the run went forwards: a link the run made may bear
    // the name of a duplicate it removed before ("x.lnk", the link of "x",
    // where a file "x.lnk" went first). That link must be gone again
    // before the file comes back, or the file is kept from its own name.
    for (auto file = run.Files.rbegin(); file != run.Files.rend(); ++file) {
        if (pump && file != run.Files.rbegin())
            pump();
        restorer.File(*file);
    }
    return restorer.outcome;
}

RunSummary SummaryOf(const JournalRun& run) {
    RunSummary summary;
    for (const JournalFile& file : run.Files) {
        bool trashed = false;
        std::vector<const JournalAct*> links;
        for (const JournalAct& act : file.Acts) {
            if (act.Act == "link" && !act.Link.empty() &&
                (!act.Completed || act.Outcome == "linked"))
                links.push_back(&act);
            if (act.Completed && ((act.Act == "hardlink" && act.Outcome == "hardlinked") ||
                                  (act.Act == "reflink" && act.Outcome == "reflinked")))
                ++summary.Replaced;
            if (act.Act != "trash" && act.Act != "delete" && act.Act != "shred")
                continue;
            if (act.Completed && act.Outcome != "trashed" && act.Outcome != "deleted" &&
                act.Outcome != "shredded")
                continue;
            if (act.Completed)
                ++summary.Removed;
            if (act.Act != "trash")
                continue;
            trashed = true;
            const bool inTrash =
                act.Completed && IsTrashEntryOf({act.TrashFile, act.TrashInfo}, file)
                    ? HoldsRecordedBytes(act.TrashFile, file, false)
                    : SearchTrash(file, false).has_value();
            if (inTrash)
                ++summary.Restorable;
            if (inTrash && !act.Completed)
                ++summary.Removed; // the run was cut off right after it went
        }
        // As the restore sees it: a link goes only once its file is back.
        if (trashed && !links.empty() && HoldsRecordedBytes(file.Path, file, false))
            for (const JournalAct* link : links)
                if (IsLinkTo(AT_FDCWD, link->Link, link->Target))
                    ++summary.LinksToRemove;
    }
    return summary;
}

} // namespace quelvo
