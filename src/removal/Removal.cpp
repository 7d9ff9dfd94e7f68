#include "removal/Removal.h"

#include "ResStrings.h"
#include "platform/LinkReplace.h"
#include "platform/SystemText.h"
#include "removal/Journal.h"
#include "removal/TrashPlace.h"
#include "removal/Verification.h"
#include "search/Cancellation.h"
#include "search/GroupKey.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace quelvo {

namespace {

void Message(const RemovalContext& ctx, const std::string& text, const std::string& reason = {}) {
    if (ctx.Hooks.message)
        ctx.Hooks.message(text, reason);
}

bool Trashes(DeleteOption option) {
    return option == DeleteOption::Trash || option == DeleteOption::TrashWithShortcuts;
}

// The file as the operations take it: by name in its verified folder, with
// the identity it must still have. The trash, which works by path, checks
// the folder chain once more right before the path is handed over.
platform::FileAt TargetOf(const std::string& path, const ReachedFile& file, std::uint64_t device,
                          std::uint64_t inode) {
    platform::FileAt at;
    at.Dir = file.Dir.get();
    at.Name = file.Name;
    at.Path = path;
    at.Device = device;
    at.Inode = inode;
    // What the last comparison saw: an act on a file written to since
    // then is refused (none recorded when the file was not compared).
    at.ComparedSize = file.ComparedSize;
    at.ComparedMtimeNs = file.ComparedMtimeNs;
    struct stat held {};
    const bool heldOk = ::fstat(file.Dir.get(), &held) == 0;
    at.Recheck = [trail = file.Trail, name = file.Name, device, inode, held,
                  heldOk]() -> std::optional<std::string> {
        TrailOpen again = OpenTrail(*trail);
        if (!again.Fd.valid())
            return again.Reason;
        struct stat dir {};
        if (!heldOk || ::fstat(again.Fd.get(), &dir) != 0 || dir.st_dev != held.st_dev ||
            dir.st_ino != held.st_ino)
            return trail->Path() + ": the folder changed since the search";
        struct stat st {};
        if (::fstatat(again.Fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return platform::SystemText(errno);
        if ((device != 0 || inode != 0) && (static_cast<std::uint64_t>(st.st_dev) != device ||
                                            static_cast<std::uint64_t>(st.st_ino) != inode))
            return std::string("the file changed since the search");
        return std::nullopt;
    };
    return at;
}

// Whether the kept copy still shows the size and modification time it had
// when its bytes were compared.
bool KeptAsCompared(const ReachedFile& keep) {
    platform::FileAt compared;
    compared.ComparedSize = keep.ComparedSize;
    compared.ComparedMtimeNs = keep.ComparedMtimeNs;
    struct stat st {};
    return ::fstatat(keep.Dir.get(), keep.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           platform::AsCompared(st, compared);
}

platform::OpResult Apply(RemovalContext& ctx, const platform::FileAt& file, DeleteOption option) {
    // The last moment a stop is heard before a file is touched.
    ThrowIfStopped(ctx.Stop);
    if (ctx.DryRun)
        return platform::OpResult::Success();
    switch (option) {
    case DeleteOption::TrashWithShortcuts:
    case DeleteOption::Trash:
        return ctx.Ops.Trash(file);
    case DeleteOption::DeleteWithShortcuts:
    case DeleteOption::DeletePermanently:
        return ctx.Ops.DeletePermanently(file);
    case DeleteOption::Shred:
        return ctx.Ops.Shred(file);
    }
    return platform::OpResult::Failure("unknown option");
}

void NoteEntry(RemovalContext& ctx, const Zoek_Rec& e, const Zoek_Rec* kept) {
    if (ctx.Journal && !ctx.DryRun)
        ctx.Journal->Entry(e, kept);
}

void List(RemovalContext& ctx, std::size_t p) {
    ctx.Lines.push_back(ListingLine(ctx.Store.Get(p)));
    ctx.Store.Remove(p);
    if (ctx.Hooks.listed)
        ctx.Hooks.listed(ctx.Lines.back());
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// A file deleted for good from a trash's files/ folder (the trash searched
// as a location) leaves its record, info/NAME.trashinfo, naming nothing,
// and the trash lists an entry that is not there. That record goes with
// it: only the record of that very name, only a regular file, only while
// files/NAME is still gone, and only where files/ is the trash's own (not
// a folder of that name inside a trashed folder, whose info/ is the
// user's). Best effort: a record that stays is untidy, not harmful.
void DropTrashRecord(const std::string& path, const ReachedFile& file) {
    const std::string folder = FolderOf(path);
    if (file.Name.empty() || folder.size() < 6 ||
        folder.compare(folder.size() - 6, 6, "/files") != 0)
        return;
    const std::string trashFolder = FolderOf(folder);
    TrashPlace trash;
    if (!trash.Holds(path) || trash.Holds(trashFolder))
        return;
    struct stat st {};
    if (::fstatat(file.Dir.get(), file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
        return;
    const platform::UniqueFd parent(
        ::openat(file.Dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return;
    const platform::UniqueFd info(
        ::openat(parent.get(), "info", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (info.get() < 0)
        return;
    const std::string record = file.Name + ".trashinfo";
    if (::fstatat(info.get(), record.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return;
    ::unlinkat(info.get(), record.c_str(), 0);
}

enum class Step { Removed, Failed, Refused };

// Removes the entry at p through its reached folder; lists it on success.
Step RemoveReached(RemovalContext& ctx, std::size_t p, DeleteOption option, const ReachedFile& file,
                   std::uint64_t device, std::uint64_t inode) {
    const std::string path = ctx.Store.Get(p).FileName;
    const auto result = Apply(ctx, TargetOf(path, file, device, inode), option);
    if (!result.Ok) {
        Message(ctx, FillText(ResStrings::RemovalFailed, {path}), result.Reason);
        return Step::Failed;
    }
    if (!Trashes(option) && !ctx.DryRun)
        DropTrashRecord(path, file);
    List(ctx, p);
    return Step::Removed;
}

// Whether the file's times are the ones the search saw. Where no birth time
// is kept, a file of the listed size put in the row's place (even under the
// listed inode number) or rewritten in place differs from the row's file in
// its change time alone; a file renamed into place gets a new one too.
bool AsSearched(const Zoek_Rec& e, const ReachedFile& file) {
    return e.ChangedNs == 0 || (e.ChangedNs == file.ChangedNs && e.ModifiedNs == file.ModifiedNs);
}

// A trash option and a file already in a trash: the trash takes it as a
// new entry ("a.2.bin" beside "a.bin"), records its place in the trash as
// where it came from, and leaves its old record naming nothing. Told and
// kept instead.
bool RefuseTrashingFromTrash(RemovalContext& ctx, TrashPlace& trash, DeleteOption option,
                             const std::string& path) {
    if (!Trashes(option) || !trash.Holds(path))
        return false;
    Message(ctx, FillText(ResStrings::RemovalRefused, {path, ResStrings::RefusedInTrash}));
    return true;
}

Step RemoveOne(RemovalContext& ctx, std::size_t p, DeleteOption option) {
    const Zoek_Rec& e = ctx.Store.Get(p);
    if (TrashPlace trash; RefuseTrashingFromTrash(ctx, trash, option, e.FileName))
        return Step::Refused;
    ReachedFile file;
    if (auto why = ReachFile(e, file)) {
        Message(ctx, FillText(ResStrings::RemovalRefused, {e.FileName, *why}));
        return Step::Refused;
    }
    // No comparison here: only the very file the row lists may go.
    const char* refused = nullptr;
    if (file.Found && !file.Regular)
        refused = ResStrings::RefusedNotFile;
    else if (file.Found && (!IsListedFile(e, file) || (e.Size != 0 && file.Size != e.Size) ||
                            !AsSearched(e, file)))
        refused = ResStrings::RefusedReplaced;
    if (refused) {
        Message(ctx, FillText(ResStrings::RemovalRefused, {e.FileName, refused}));
        return Step::Refused;
    }
    NoteEntry(ctx, e, nullptr);
    return RemoveReached(ctx, p, option, file, e.Device, e.Inode);
}

// The seen set: the GroupKey texts of the kept entries so far, compared byte
// for byte, each once.
void StartSeenSet(KeyList& seen) {
    seen.Reset(KeyList::ExactCollator(), true);
}

class Run {
public:
    Run(RemovalContext& ctx, const RemovalSettings& settings, KeyList& seen)
        : ctx_(ctx), settings_(settings), seen_(seen) {
        pump_ = [this] {
            if (ctx_.Hooks.pump)
                ctx_.Hooks.pump();
            ThrowIfStopped(ctx_.Stop);
        };
    }

    RemovalOutcome Go() {
        StartSeenSet(seen_);
        FoundFiles& store = ctx_.Store;
        std::size_t p = 0;
        while (p < store.Count()) {
            ThrowIfStopped(ctx_.Stop);
            if (ctx_.Hooks.beforeEntry)
                ctx_.Hooks.beforeEntry(p);
            const Zoek_Rec& e = store.Get(p);
            const auto key = GroupKey::Of(e, settings_.FilesMode);
            if (!key) {
                ++p;
                continue;
            }
            std::string text = key->Text();
            if (!seen_.Contains(text)) {
                seen_.Add(text);
                const Zoek_Rec& kept = kept_.insert_or_assign(std::move(text), e).first->second;
                ++p;
                if (!settings_.AltFolder.empty())
                    AltFolderStep(p, *key, kept);
                continue;
            }
            if (RemoveDuplicate(p, kept_.at(text)))
                continue; // the next entry moved up to p
            ++p;
        }
        return outcome_;
    }

private:
    // The verified duplicate, or nothing when it must stay (told and counted).
    std::optional<Verdict> Verified(const Zoek_Rec& kept, const Zoek_Rec& e, ReachedFile& file,
                                    ReachedFile* keep = nullptr) {
        Verdict verdict = VerifyDuplicate(kept, e, settings_.FilesMode, pump_, file, keep);
        if (verdict.Refusal) {
            Message(ctx_, *verdict.Refusal);
            ++outcome_.Refused;
            return std::nullopt;
        }
        return verdict;
    }

    bool RemoveDuplicate(std::size_t p, const Zoek_Rec& kept) {
        const Zoek_Rec& e = ctx_.Store.Get(p);
        const std::string path = e.FileName;
        // A trash the user named as a location is searched like any folder,
        // and its copy may come first. Kept there, it would be the only copy
        // left once the trash is emptied. A link or shared extents keep the
        // duplicate's bytes under its own name, so those may go ahead.
        if (settings_.Replace == Replacement::None && trash_.Holds(kept.FileName) &&
            !trash_.Holds(path)) {
            Message(ctx_,
                    FillText(ResStrings::RemovalRefused,
                             {path, FillText(ResStrings::RefusedKeptInTrash, {kept.FileName})}));
            ++outcome_.Refused;
            return false;
        }
        if (settings_.Replace == Replacement::None &&
            RefuseTrashingFromTrash(ctx_, trash_, settings_.Option, path)) {
            ++outcome_.Refused;
            return false;
        }
        ReachedFile file;
        ReachedFile keep;
        const auto verdict = Verified(kept, e, file, &keep);
        if (!verdict)
            return false;
        if (settings_.Replace != Replacement::None)
            return ReplaceDuplicate(p, kept, *verdict, keep, file);
        // Tags alike, bytes not: only a removal the user can undo.
        if (!verdict->SameBytes && !Trashes(settings_.Option)) {
            Message(ctx_,
                    FillText(ResStrings::RemovalRefused,
                             {path, FillText(ResStrings::RefusedMediaDiffers, {kept.FileName})}));
            ++outcome_.KeptDiffering;
            return false;
        }
        // The kept copy written to while the bytes were compared: the
        // duplicate may now hold the only copy of what both held.
        if (!KeptAsCompared(keep)) {
            Message(ctx_,
                    FillText(ResStrings::RemovalRefused,
                             {path, FillText(ResStrings::RefusedKeptChanged, {kept.FileName})}));
            ++outcome_.Refused;
            return false;
        }
        // No link is left inside a trash folder (one searched as a
        // location): files/NAME.lnk would be an entry without its record in
        // info/, which the trash neither lists nor restores nor empties as
        // it should. The duplicate there goes without one, and the user is
        // told once a run.
        const bool makesLink = MakesLinks(settings_.Option) && !trash_.Holds(path);
        // The link that is to take its place must be possible first: a name
        // too long for the file system, or one taken, would otherwise leave
        // the user without the file and without the way to its kept copy.
        if (makesLink) {
            const platform::OpResult place =
                ctx_.Links.ShortcutPlaceFree(file.Dir.get(), kept.FileName, path);
            if (!place.Ok) {
                Message(ctx_, FillText(ResStrings::RemovalRefused,
                                       {path, FillText(ResStrings::RefusedNoLink,
                                                       {path + ".lnk", place.Reason})}));
                ++outcome_.Refused;
                return false;
            }
        }
        NoteEntry(ctx_, e, &kept);
        switch (RemoveReached(ctx_, p, settings_.Option, file, file.Device, file.Inode)) {
        case Step::Removed:
            break;
        case Step::Failed:
            ++outcome_.Failed;
            return false;
        case Step::Refused:
            ++outcome_.Refused;
            return false;
        }
        ++outcome_.Removed;
        if (MakesLinks(settings_.Option) && !makesLink && !toldNoLinkInTrash_) {
            toldNoLinkInTrash_ = true;
            Message(ctx_, "No link was made for " + path +
                              ": a link inside a trash folder would be an entry the trash has no "
                              "record of (so for every duplicate in a trash folder in this run).");
        }
        if (makesLink && !ctx_.DryRun) {
            // Into the folder that was verified and is still held open.
            const auto link =
                ctx_.Links.CreateShortcut(file.Dir.get(), kept.FileName, path, "", 0, "", "");
            if (!link.Ok && ctx_.Hooks.linkFailed)
                ctx_.Hooks.linkFailed(path + ".lnk", link.Reason);
        }
        return true;
    }

    // The duplicate at p, verified, gets the kept copy's bytes under its own
    // name: a hard link or shared extents. Only a duplicate whose bytes
    // were just found equal; the kernel compares them again for extents.
    bool ReplaceDuplicate(std::size_t p, const Zoek_Rec& kept, const Verdict& verdict,
                          const ReachedFile& keep, const ReachedFile& file) {
        const Zoek_Rec& e = ctx_.Store.Get(p);
        const std::string path = e.FileName;
        if (!verdict.SameBytes) {
            Message(ctx_,
                    FillText(ResStrings::RemovalRefused,
                             {path, FillText(ResStrings::RefusedMediaDiffers, {kept.FileName})}));
            ++outcome_.KeptDiffering;
            return false;
        }
        const bool hardLink = settings_.Replace == Replacement::HardLink;
        std::string lost;
        if (hardLink) {
            struct stat keptSt {
            }, dupSt{};
            if (::fstatat(keep.Dir.get(), keep.Name.c_str(), &keptSt, AT_SYMLINK_NOFOLLOW) == 0 &&
                ::fstatat(file.Dir.get(), file.Name.c_str(), &dupSt, AT_SYMLINK_NOFOLLOW) == 0)
                lost = platform::MetadataDifferences(keptSt, dupSt);
            // An ACL or other attribute lives on the file, not its name.
            const std::string attributes = platform::AttributeDifferences(
                keep.Dir.get(), keep.Name, file.Dir.get(), file.Name);
            if (!attributes.empty())
                lost += (lost.empty() ? "" : ", ") + attributes;
        }
        ThrowIfStopped(ctx_.Stop);
        NoteEntry(ctx_, e, &kept);
        if (!ctx_.DryRun) {
            platform::FileAt keptAt = TargetOf(kept.FileName, keep, keep.Device, keep.Inode);
            platform::FileAt dupAt = TargetOf(path, file, file.Device, file.Inode);
            keptAt.ComparedSize = keep.ComparedSize;
            keptAt.ComparedMtimeNs = keep.ComparedMtimeNs;
            dupAt.ComparedSize = file.ComparedSize;
            dupAt.ComparedMtimeNs = file.ComparedMtimeNs;
            const platform::OpResult result = hardLink ? ctx_.Ops.ReplaceWithLink(keptAt, dupAt)
                                                       : ctx_.Ops.ShareExtentsWith(keptAt, dupAt);
            if (!result.Ok) {
                Message(ctx_,
                        path + " stays as it is: " +
                            (hardLink ? "no hard link to " : "no extents shared with ") +
                            kept.FileName,
                        result.Reason);
                ++outcome_.Failed;
                return false;
            }
        }
        ctx_.Lines.push_back(ListingLine(e) +
                             (lost.empty() ? std::string() : " (the link loses: " + lost + ")"));
        ctx_.Store.Remove(p);
        if (ctx_.Hooks.listed)
            ctx_.Hooks.listed(ctx_.Lines.back());
        ++outcome_.Removed;
        return true;
    }

    // The group's second copy, right after the kept one, is saved into the
    // alternative folder and sent to the trash. Anything else at p is left
    // to the ordinary steps.
    void AltFolderStep(std::size_t& p, const GroupKey& key, const Zoek_Rec& kept) {
        FoundFiles& store = ctx_.Store;
        if (p >= store.Count())
            return;
        const Zoek_Rec& e = store.Get(p);
        if (GroupKey::Of(e, settings_.FilesMode) != key)
            return;
        ThrowIfStopped(ctx_.Stop);
        if (ctx_.Hooks.beforeEntry)
            ctx_.Hooks.beforeEntry(p);
        if (RefuseTrashingFromTrash(ctx_, trash_, DeleteOption::Trash, e.FileName)) {
            ++outcome_.Refused;
            ++p;
            return;
        }
        ReachedFile file;
        ReachedFile keep;
        // Held until the copy is in the trash, as in RemoveDuplicate.
        const auto verdict = Verified(kept, e, file, &keep);
        if (!verdict) {
            ++p; // stays; the next copy gets its turn from the ordinary steps
            return;
        }
        const std::string path = e.FileName;
        if (!KeptAsCompared(keep)) {
            Message(ctx_,
                    FillText(ResStrings::RemovalRefused,
                             {path, FillText(ResStrings::RefusedKeptChanged, {kept.FileName})}));
            ++outcome_.Refused;
            ++p;
            return;
        }
        NoteEntry(ctx_, e, &kept);
        const platform::FileAt target = TargetOf(path, file, file.Device, file.Inode);
        if (!ctx_.DryRun) {
            std::string copiedTo;
            const auto copy = ctx_.Ops.CopyIntoFolder(target, settings_.AltFolder, &copiedTo);
            if (!copy.Ok) {
                Message(ctx_, FillText(ResStrings::CopyIntoFolderFailed,
                                       {path, settings_.AltFolder, copy.Reason}));
                ++outcome_.CopyFailed;
            }
        }
        // The kept copy holds the same bytes (or, in media mode, the trash
        // keeps this one restorable), so the trash goes ahead even when the
        // copy failed; but a file that did not go is not listed.
        const auto trashed = Apply(ctx_, target, DeleteOption::Trash);
        if (!trashed.Ok) {
            Message(ctx_, FillText(ResStrings::RemovalFailed, {path}), trashed.Reason);
            ++outcome_.Failed;
            ++p;
            return;
        }
        List(ctx_, p);
        ++outcome_.Removed;
    }

    RemovalContext& ctx_;
    const RemovalSettings& settings_;
    KeyList& seen_;
    // A copy of each kept entry, by the text seen_ holds for its group: the
    // record stays valid here whatever the store does.
    std::unordered_map<std::string, Zoek_Rec> kept_;
    TrashPlace trash_;
    bool toldNoLinkInTrash_ = false;
    std::function<void()> pump_; // the caller's pump, then a look at the stop
    RemovalOutcome outcome_;
};

} // namespace

std::string ListingLine(const Zoek_Rec& rec) {
    return ResStrings::ListingFile + rec.FileName + ResStrings::ListingCrc + rec.Crc;
}

bool RemoveEntry(RemovalContext& ctx, std::size_t p, DeleteOption option) {
    return RemoveOne(ctx, p, option) == Step::Removed;
}

RemovalOutcome RunRemoval(RemovalContext& ctx, const RemovalSettings& settings, KeyList& seen) {
    return Run(ctx, settings, seen).Go();
}

RemovalOutcome RunRemoval(RemovalContext& ctx, const RemovalSettings& settings) {
    KeyList seen(KeyList::ExactCollator());
    return RunRemoval(ctx, settings, seen);
}

std::size_t CountDifferingMediaRemovals(const FoundFiles& store, const RemovalSettings& settings,
                                        const std::function<void()>& pump) {
    if (settings.FilesMode)
        return 0;
    std::size_t count = 0;
    KeyList seen(KeyList::ExactCollator());
    StartSeenSet(seen);
    std::unordered_map<std::string, const Zoek_Rec*> kept;
    // The run's walk without its removals: the entry right after a kept one
    // is the alternative folder's (trashed whatever the option); every other
    // later copy goes by the option.
    std::optional<GroupKey> previousKept;
    for (const Zoek_Rec& e : store) {
        const auto key = GroupKey::Of(e, false);
        if (!key) {
            previousKept.reset();
            continue;
        }
        std::string text = key->Text();
        if (!seen.Contains(text)) {
            seen.Add(text);
            kept.emplace(std::move(text), &e);
            previousKept = key;
            continue;
        }
        const bool altStep = !settings.AltFolder.empty() && previousKept == key;
        previousKept.reset();
        if (!altStep && !Trashes(settings.Option))
            continue;
        ReachedFile file;
        const Verdict verdict = VerifyDuplicate(*kept.at(text), e, false, pump, file);
        if (!verdict.Refusal && !verdict.SameBytes)
            ++count;
    }
    return count;
}

RemovalOutcome DeleteSelected(RemovalContext& ctx, DeleteOption option,
                              std::vector<std::size_t> rows, const SelectionHooks& hooks) {
    RemovalOutcome outcome;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const std::size_t startCount = ctx.Store.Count();
    // No links here: they belong to the run's groups, and these rows have none.
    for (const std::size_t row : rows) {
        if (row >= startCount)
            break;
        ThrowIfStopped(ctx.Stop);
        if (hooks.beforeRow)
            hooks.beforeRow(row);
        // Every entry taken out so far stood above this row.
        const std::size_t p = row - outcome.Removed;
        if (ctx.Hooks.beforeEntry)
            ctx.Hooks.beforeEntry(p);
        switch (RemoveOne(ctx, p, option)) {
        case Step::Removed:
            ++outcome.Removed;
            break;
        case Step::Failed:
            ++outcome.Failed;
            break;
        case Step::Refused:
            ++outcome.Refused;
            break;
        }
        if (hooks.afterRow)
            hooks.afterRow();
    }
    return outcome;
}

} // namespace quelvo
