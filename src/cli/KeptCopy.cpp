/*
 * Moves the copy to be kept to the front of its group, so that the order of the store itself
 * carries the choice. PutKeptFirst resolves the folders named in the rules, gathers for each group
 * only the facts those rules need, and lets ChooseKept decide. The choices are collected as ranks
 * while the store stays as it is, and one sort at the end applies them. A rule folder that cannot
 * be resolved ends the work before any group is looked at.
 */
#include "cli/KeptCopy.h"

#include "cli/Output.h"
#include "platform/FileTime.h"
#include "platform/MountTable.h"
#include "platform/SystemText.h"
#include "removal/Verification.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

using quelvo::ReachedFile;
using quelvo::ReachFile;

namespace {

// The path a descriptor's folder has now, every link resolved.
std::string ResolvedPathOf(int fd) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(proc.c_str(), buf.data(), buf.size());
    // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
    // counts as failure. Callers see an empty string.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
        return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// Returns an empty string with error set on failure; a resolved path is never empty, so the caller
// can tell the two apart.
std::string Resolved(const std::string& folder, std::string& error) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) {
        error = "--keep: cannot resolve " + folder + ": " + platform::SystemText(errno);
        return {};
    }
    // realpath allocated the buffer, so it is copied and freed before the checks below can return.
    std::string path = real;
    std::free(real);
    struct stat st {};
    // realpath also accepts a plain file, which could hold no copies.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "--keep: " + folder + " is not a folder";
        return {};
    }
    return path;
}

bool Needs(const std::vector<KeepRule>& rules, std::initializer_list<KeepRule::Kind> kinds) {
    return std::any_of(rules.begin(), rules.end(), [&](const KeepRule& r) {
        return std::find(kinds.begin(), kinds.end(), r.kind) != kinds.end();
    });
}

} // namespace

std::optional<FileFacts> FactsOf(const Zoek_Rec& rec) {
    ReachedFile file;
    // ReachFile returns a true value on failure, hence the test without a negation.
    if (ReachFile(rec, file) || !file.Found)
        return std::nullopt;
    struct stat st {};
    // Looks the name up in the folder already opened and does not follow a link in the last place,
    // so the facts are those of the entry itself.
    if (::fstatat(file.Dir.get(), file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    FileFacts facts;
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    facts.inode = static_cast<std::uint64_t>(st.st_ino);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.modifiedNs = platform::NanosecondsOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return facts;
}

bool PutKeptFirst(FoundFiles& store, bool filesMode, const std::vector<KeepRule>& rules,
                  const std::function<void(const std::string&)>& notice, std::string& error) {
    using Kind = KeepRule::Kind;
    std::vector<std::string> folders;
    for (const KeepRule& rule : rules) {
        // Every rule gets an entry, empty for kinds without a folder, because ChooseKept uses the
        // same index for rules, folders and places.
        folders.emplace_back();
        if (rule.kind == Kind::In || rule.kind == Kind::NotIn) {
            folders.back() = Resolved(rule.folder, error);
            if (folders.back().empty())
                return false;
        }
    }
    const bool needFolders = Needs(rules, {Kind::In, Kind::NotIn});
    const bool needTimes = Needs(rules, {Kind::Oldest, Kind::Newest});

    // A rule's folder and a copy's folder are also compared where they lie
    // in their file system: a folder named through a bind mount (or found
    // through one) is the folder the mount shows, and a copy there is the
    // one the user meant, whatever path each was reached by.
    const auto mounts = needFolders ? platform::ReadMountTable()
                                    : std::unordered_map<std::uint64_t, platform::MountEntry>();
    std::vector<std::string> places;
    for (const std::string& folder : folders)
        places.push_back(folder.empty() ? std::string()
                                        : platform::FileSystemPlaceOf(folder, mounts));

    // Files of one folder share its trail: each folder is resolved once.
    struct Where {
        std::string folder, place;
    };
    std::map<const void*, Where> resolvedFolder;
    const auto folderOf = [&](const Zoek_Rec& rec) -> Where {
        const void* key = rec.Folder.get();
        // A record without a folder pointer has no key to share, so its folder is resolved afresh
        // each time and not stored.
        if (key)
            if (const auto it = resolvedFolder.find(key); it != resolvedFolder.end())
                return it->second;
        ReachedFile file;
        Where where;
        // On failure both strings stay empty, which matches no rule folder. That result is
        // remembered too, so the folder is not tried again.
        if (!ReachFile(rec, file))
            where.folder = ResolvedPathOf(file.Dir.get());
        if (!where.folder.empty())
            where.place = platform::FileSystemPlaceOf(where.folder, mounts);
        if (key)
            resolvedFolder.emplace(key, where);
        return where;
    };

    // Rank: twice the position, less one for the kept copy of a group, which
    // so moves right before the group's first member.
    std::unordered_map<const Zoek_Rec*, std::size_t> rank;
    for (std::size_t i = 0; i < store.Count(); ++i)
        rank.emplace(&store.Get(i), 2 * i + 2);
    bool moved = false;
    for (const auto& group : GroupsOf(store, filesMode)) {
        if (group.size() < 2)
            continue;
        std::vector<Where> resolved;
        std::vector<KeepCandidate> copies;
        // The candidates hold views into these strings, so resolved is filled completely before
        // the first view is taken and must outlive copies.
        resolved.reserve(group.size());
        for (const std::size_t i : group)
            resolved.push_back(needFolders ? folderOf(store.Get(i)) : Where());
        for (std::size_t k = 0; k < group.size(); ++k) {
            const Zoek_Rec& rec = store.Get(group[k]);
            KeepCandidate c;
            c.path = rec.FileName;
            c.folder = resolved[k].folder;
            c.place = resolved[k].place;
            // Reading the times costs a file system lookup per copy, so it is done only when a
            // rule compares them.
            if (needTimes)
                if (const auto facts = FactsOf(rec))
                    c.modifiedNs = facts->modifiedNs;
            copies.push_back(c);
        }
        const KeepChoice choice = ChooseKept(copies, rules, folders, places);
        if (choice.allExcluded)
            notice("every copy of " + store.Get(group.front()).FileName +
                   " lies under a not-in folder; the first copy is kept");
        if (choice.index != 0) {
            // With a group at positions 3, 4 and 5 the ranks are 8, 10 and 12. Keeping the last
            // gives it 7, which falls after the 6 of position 2 and before the 8 of the group's
            // first member. Position ranks are even, so an odd one never collides with them.
            rank[&store.Get(group[choice.index])] = 2 * group.front() + 1;
            moved = true;
        }
    }
    // rank knows the records by address, so SortBy must hand over the store's own records and not
    // copies; at throws for an address it does not hold.
    if (moved)
        store.SortBy(
            [&rank](const Zoek_Rec& a, const Zoek_Rec& b) { return rank.at(&a) < rank.at(&b); });
    return true;
}
