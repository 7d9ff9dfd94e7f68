#include "removal/Removal.h"

#include "ResStrings.h"
#include "removal/Verification.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace {

void Message(const RemovalContext& ctx, const std::string& text) {
    if (ctx.Hooks.message)
        ctx.Hooks.message(text);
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

platform::OpResult Apply(RemovalContext& ctx, const std::string& path, DeleteOption option) {
    if (ctx.DryRun)
        return platform::OpResult::Success();
    switch (option) {
    case DeleteOption::TrashWithShortcuts:
    case DeleteOption::Trash:
        return ctx.Ops.Trash(path);
    case DeleteOption::DeleteWithShortcuts:
    case DeleteOption::DeletePermanently:
        return ctx.Ops.DeletePermanently(path);
    case DeleteOption::Shred:
        return ctx.Ops.Shred(path);
    }
    return platform::OpResult::Failure("unknown option");
}

class Run {
public:
    Run(RemovalContext& ctx, const RemovalSettings& settings) : ctx_(ctx), settings_(settings) {}

    RemovalOutcome Go() {
        FoundFiles& store = ctx_.Store;
        std::size_t p = 0;
        while (p < store.Count()) {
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
    bool Verified(const Zoek_Rec& kept, const Zoek_Rec& e) {
        if (auto refusal = CheckBeforeRemoval(kept, e, settings_.FilesMode, ctx_.Hooks.pump)) {
            Message(ctx_, *refusal);
            ++outcome_.Refused;
            return false;
        }
        return true;
    }

    bool RemoveDuplicate(std::size_t p, const Zoek_Rec& kept) {
        if (!Verified(kept, ctx_.Store.Get(p)))
            return false;
        const std::string path = ctx_.Store.Get(p).FileName;
        if (!RemoveEntry(ctx_, p, settings_.Option)) {
            ++outcome_.Failed;
            return false;
        }
        ++outcome_.Removed;
        if (MakesLinks(settings_.Option) && !ctx_.DryRun)
            ctx_.Links.CreateShortcut(kept.FileName, LinkNameFor(path), "", 0, "", "");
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
        if (!Verified(kept, e)) {
            ++p; // stays; the next copy gets its turn from the ordinary steps
            return;
        }
        if (!ctx_.DryRun) {
            std::string copiedTo;
            const auto copy = ctx_.Ops.CopyIntoFolder(e.FileName, settings_.AltFolder, &copiedTo);
            if (!copy.Ok)
                Message(ctx_, FillText(ResStrings::CopyIntoFolderFailed,
                                       {e.FileName, settings_.AltFolder, copy.Reason}));
        }
        // The kept copy holds the same bytes, so the trash goes ahead even
        // when the copy failed; but a file that did not go is not listed.
        const auto trashed =
            ctx_.DryRun ? platform::OpResult::Success() : ctx_.Ops.Trash(e.FileName);
        if (!trashed.Ok) {
            Message(ctx_, FillText(ResStrings::RemovalFailed, {e.FileName}));
            ++outcome_.Failed;
            ++p;
            return;
        }
        ctx_.Lines.push_back(ListingLine(e));
        store.Remove(p);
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
    const Zoek_Rec& e = ctx.Store.Get(p);
    const auto result = Apply(ctx, e.FileName, option);
    if (!result.Ok) {
        Message(ctx, FillText(ResStrings::RemovalFailed, {e.FileName}));
        return false;
    }
    ctx.Lines.push_back(ListingLine(e));
    ctx.Store.Remove(p);
    return true;
}

RemovalOutcome RunRemoval(RemovalContext& ctx, const RemovalSettings& settings) {
    return Run(ctx, settings).Go();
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
        if (RemoveEntry(ctx, row - outcome.Removed, option))
            ++outcome.Removed;
        else
            ++outcome.Failed;
        if (hooks.afterRow)
            hooks.afterRow();
    }
    return outcome;
}
