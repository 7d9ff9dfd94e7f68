#include "removal/Removal.h"

#include "ResStrings.h"
#include "removal/Verification.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace {

void Message(const RemovalContext& ctx, const std::string& text, const std::string& reason = {}) {
    if (ctx.Hooks.message)
        ctx.Hooks.message(text, reason);
}

// The identity of an entry's group, exact to the byte: the seen set must
// never join what the search kept apart.
std::optional<std::string> GroupKey(const Zoek_Rec& rec, bool filesMode) {
    if (!filesMode) {
        if (rec.MediaKey.empty())
            return std::nullopt;
        return "m" + rec.MediaKey;
    }
    if (!rec.HasKey)
        return std::nullopt;
    std::string key = "f";
    key.append(reinterpret_cast<const char*>(&rec.Size), sizeof rec.Size);
    key.append(reinterpret_cast<const char*>(&rec.Key.low), sizeof rec.Key.low);
    key.append(reinterpret_cast<const char*>(&rec.Key.high), sizeof rec.Key.high);
    key += rec.Crc;
    return key;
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
            return std::string(std::strerror(errno));
        if ((device != 0 || inode != 0) && (static_cast<std::uint64_t>(st.st_dev) != device ||
                                            static_cast<std::uint64_t>(st.st_ino) != inode))
            return std::string("the file changed since the search");
        return std::nullopt;
    };
    return at;
}

platform::OpResult Apply(RemovalContext& ctx, const platform::FileAt& file, DeleteOption option) {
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

void List(RemovalContext& ctx, std::size_t p) {
    ctx.Lines.push_back(ListingLine(ctx.Store.Get(p)));
    ctx.Store.Remove(p);
    if (ctx.Hooks.listed)
        ctx.Hooks.listed(ctx.Lines.back());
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
    List(ctx, p);
    return Step::Removed;
}

Step RemoveOne(RemovalContext& ctx, std::size_t p, DeleteOption option) {
    const Zoek_Rec& e = ctx.Store.Get(p);
    ReachedFile file;
    if (auto why = ReachFile(e, file)) {
        Message(ctx, FillText(ResStrings::RemovalRefused, {e.FileName, *why}));
        return Step::Refused;
    }
    return RemoveReached(ctx, p, option, file, e.Device, e.Inode);
}

class Run {
public:
    Run(RemovalContext& ctx, const RemovalSettings& settings) : ctx_(ctx), settings_(settings) {}

    RemovalOutcome Go() {
        FoundFiles& store = ctx_.Store;
        std::size_t p = 0;
        while (p < store.Count()) {
            if (ctx_.Hooks.beforeEntry)
                ctx_.Hooks.beforeEntry(p);
            const Zoek_Rec& e = store.Get(p);
            const auto key = GroupKey(e, settings_.FilesMode);
            if (!key) {
                ++p;
                continue;
            }
            const auto seen = seen_.find(*key);
            if (seen == seen_.end()) {
                const Zoek_Rec& kept = seen_.emplace(*key, e).first->second;
                ++p;
                if (!settings_.AltFolder.empty())
                    AltFolderStep(p, *key, kept);
                continue;
            }
            if (RemoveDuplicate(p, seen->second))
                continue; // the next entry moved up to p
            ++p;
        }
        return outcome_;
    }

private:
    // The verified duplicate, or nothing when it must stay (told and counted).
    std::optional<Verdict> Verified(const Zoek_Rec& kept, const Zoek_Rec& e, ReachedFile& file) {
        Verdict verdict = VerifyDuplicate(kept, e, settings_.FilesMode, ctx_.Hooks.pump, file);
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
        ReachedFile file;
        const auto verdict = Verified(kept, e, file);
        if (!verdict)
            return false;
        // Tags alike, bytes not: only a removal the user can undo.
        if (!verdict->SameBytes && !Trashes(settings_.Option)) {
            Message(ctx_,
                    FillText(ResStrings::RemovalRefused,
                             {path, FillText(ResStrings::RefusedMediaDiffers, {kept.FileName})}));
            ++outcome_.KeptDiffering;
            return false;
        }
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
        if (MakesLinks(settings_.Option) && !ctx_.DryRun) {
            // Into the folder that was verified and is still held open.
            const auto link =
                ctx_.Links.CreateShortcut(file.Dir.get(), kept.FileName, path, "", 0, "", "");
            if (!link.Ok && ctx_.Hooks.linkFailed)
                ctx_.Hooks.linkFailed(path + ".lnk", link.Reason);
        }
        return true;
    }

    // The group's second copy, right after the kept one, is saved into the
    // alternative folder and sent to the trash. Anything else at p is left
    // to the ordinary steps.
    void AltFolderStep(std::size_t& p, const std::string& key, const Zoek_Rec& kept) {
        FoundFiles& store = ctx_.Store;
        if (p >= store.Count())
            return;
        const Zoek_Rec& e = store.Get(p);
        if (GroupKey(e, settings_.FilesMode) != key)
            return;
        if (ctx_.Hooks.beforeEntry)
            ctx_.Hooks.beforeEntry(p);
        ReachedFile file;
        if (!Verified(kept, e, file)) {
            ++p; // stays; the next copy gets its turn from the ordinary steps
            return;
        }
        const std::string path = e.FileName;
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
    // Group identity to a copy of its kept entry: the kept entry's record
    // stays valid here whatever the store does.
    std::map<std::string, Zoek_Rec> seen_;
    RemovalOutcome outcome_;
};

} // namespace

std::string ListingLine(const Zoek_Rec& rec) {
    return ResStrings::ListingFile + rec.FileName + ResStrings::ListingCrc + rec.Crc;
}

bool RemoveEntry(RemovalContext& ctx, std::size_t p, DeleteOption option) {
    return RemoveOne(ctx, p, option) == Step::Removed;
}

RemovalOutcome RunRemoval(RemovalContext& ctx, const RemovalSettings& settings) {
    return Run(ctx, settings).Go();
}

std::size_t CountDifferingMediaRemovals(const FoundFiles& store, const RemovalSettings& settings,
                                        const std::function<void()>& pump) {
    if (settings.FilesMode)
        return 0;
    std::size_t count = 0;
    std::map<std::string, const Zoek_Rec*> seen;
    // The run's walk without its removals: the entry right after a kept one
    // is the alternative folder's (trashed whatever the option); every other
    // later copy goes by the option.
    std::optional<std::string> previousKept;
    for (const Zoek_Rec& e : store) {
        const auto key = GroupKey(e, false);
        if (!key) {
            previousKept.reset();
            continue;
        }
        const auto found = seen.find(*key);
        if (found == seen.end()) {
            seen.emplace(*key, &e);
            previousKept = *key;
            continue;
        }
        const bool altStep = !settings.AltFolder.empty() && previousKept == *key;
        previousKept.reset();
        if (!altStep && !Trashes(settings.Option))
            continue;
        ReachedFile file;
        const Verdict verdict = VerifyDuplicate(*found->second, e, false, pump, file);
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
