#pragma once
#include "search/FlatMap.h"
#include "search/GroupKey.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quelvo {

// The stages that narrow a search down to its twins. A file is known by its
// position (in the walk list, or the store); whatever reads or hashes a file
// is handed in, so each stage can be tried without files.
//
//   walk ──> by size ──> by first bytes ──> by whole content ──> identity
//            (SecondOfAKind, as files     (GroupByKey)           check
//             come in; large files only                          (DropChanged)
//             take the middle step)                                  │
//                                             record building <──────┘
//                                             (SortForResult)

// Files with one key, in the order they were given: twins, two at least.
struct Group {
    GroupKey Key;
    std::vector<std::uint32_t> Files;
};

// The incremental stages (by size, by size and first bytes): files come in
// one at a time, while the walk goes on, and are sent on as soon as they are
// worth reading further. The first file of a key waits; the second sends
// both on (the first one first); every later one goes at once. A file whose
// key nobody shares is never sent.
template <class Key, class Hash> class SecondOfAKind {
public:
    template <class Send> void Offer(const Key& key, std::uint32_t file, Send send) {
        auto [first, isFirst] = firsts_.TryEmplace(key, file);
        if (isFirst)
            return;
        if (*first != kSent) {
            send(*first);
            *first = kSent;
        }
        send(file);
    }
    // Gives the memory back; offers start afresh.
    void Clear() { firsts_.Clear(); }

private:
    static constexpr std::uint32_t kSent = 0xFFFFFFFFu; // never a file's position
    FlatMap<Key, std::uint32_t, Hash> firsts_;
};

namespace stage_detail {

// A hash table of 8 bytes a slot for a grouping pass: a 32-bit tag of the
// key's hash and a reference (non-zero) the caller resolves to a key.
class SlotTable {
public:
    explicit SlotTable(std::size_t entries);
    // The reference of an entry with an equal key (same(reference) says),
    // or 0 after entering `reference` under the hash.
    template <class Same>
    std::uint32_t FindOrAdd(std::size_t hash, std::uint32_t reference, Same same) {
        const std::uint64_t h = Mix(hash);
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t at = static_cast<std::size_t>(h) & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.reference == 0) {
                slot = Slot{tag, reference};
                return 0;
            }
            if (slot.tag == tag && same(slot.reference))
                return slot.reference;
        }
    }

    // Asks the processor for the slot a hash starts at, ahead of its use.
    void Prefetch(std::size_t hash) const {
        __builtin_prefetch(&slots_[static_cast<std::size_t>(Mix(hash)) & mask_]);
    }

private:
    static std::uint64_t Mix(std::uint64_t h) {
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return h;
    }
    struct Slot {
        std::uint32_t tag;
        std::uint32_t reference;
    };
    std::vector<Slot> slots_;
    std::size_t mask_;
};

} // namespace stage_detail

// Groups files 0 .. count-1 by their GroupKey, the one rule of "same
// content" (or same tags): keyOf(file) gives the key, or none for a file
// that could not be read (nobody's twin). Files whose key no other file
// shares drop out. Groups come in the order of their first file, files in
// their own order.
//
// Memory: a first pass over every keyed file only marks the twins, in a
// table of 8 bytes a slot (and a list of 16 bytes a keyed file); the groups
// are made from the twins alone, which are mostly far fewer.
template <class KeyOf> std::vector<Group> GroupByKey(std::uint32_t count, KeyOf keyOf) {
    const GroupKey::Hash hash;
    // A large table's slots are far apart in memory: each is asked for this
    // many files before it is used, so the wait for one overlaps the work
    // on the others.
    constexpr std::size_t kAhead = 8;
    struct Hashed {
        std::uint32_t File;
        std::size_t Hash;
    };
    std::vector<char> twin(count, 0);
    std::size_t twins = 0;
    std::size_t groupCount = 0;
    std::vector<Hashed> keyed;
    for (std::uint32_t i = 0; i < count; ++i)
        if (const std::optional<GroupKey> key = keyOf(i))
            keyed.push_back({i, hash(*key)});
    {
        stage_detail::SlotTable table(keyed.size());
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            if (k + kAhead < keyed.size())
                table.Prefetch(keyed[k + kAhead].Hash);
            const std::uint32_t i = keyed[k].File;
            const std::optional<GroupKey> key = keyOf(i);
            const std::uint32_t other = table.FindOrAdd(
                keyed[k].Hash, i + 1, [&](std::uint32_t ref) { return keyOf(ref - 1) == key; });
            if (other != 0) {
                // The table holds the first file of each key: its first
                // match makes a group.
                groupCount += twin[other - 1] ? 0 : 1;
                twins += (twin[i] ? 0 : 1) + (twin[other - 1] ? 0 : 1);
                twin[i] = twin[other - 1] = 1;
            }
        }
    }
    // Only the twins' hashes are kept for the groups.
    std::erase_if(keyed, [&](const Hashed& h) { return !twin[h.File]; });
    keyed.shrink_to_fit();
    std::vector<char>().swap(twin);

    std::vector<Group> groups;
    groups.reserve(groupCount); // no copies on the way up
    stage_detail::SlotTable byKey(twins);
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        if (k + kAhead < keyed.size())
            byKey.Prefetch(keyed[k + kAhead].Hash);
        const std::uint32_t i = keyed[k].File;
        GroupKey key = *keyOf(i);
        const auto next = static_cast<std::uint32_t>(groups.size() + 1);
        const std::uint32_t found = byKey.FindOrAdd(
            keyed[k].Hash, next, [&](std::uint32_t ref) { return groups[ref - 1].Key == key; });
        if (found != 0)
            groups[found - 1].Files.push_back(i);
        else
            groups.push_back(Group{std::move(key), {i}});
    }
    return groups;
}

// Every file of the groups, in ascending order.
std::vector<std::uint32_t> FilesOf(const std::vector<Group>& groups);

// Keeps in the groups the files marked in keep (files: FilesOf(groups)),
// and the groups that still have two.
void KeepOnly(std::vector<Group>& groups, const std::vector<std::uint32_t>& files,
              const std::vector<char>& keep);

// The identity check: check(files, same) looks at every file of the groups
// at once (FilesOf order) and sets same[k] when the k-th is still the file
// the walk saw; it returns false when it was interrupted, and so does this.
// A file found changed is handed to dropped() (in ascending order) and
// leaves its group; a group left with one file goes.
template <class Check, class Dropped>
bool DropChanged(std::vector<Group>& groups, Check check, Dropped dropped) {
    const std::vector<std::uint32_t> files = FilesOf(groups);
    std::vector<char> same(files.size(), 0);
    if (!check(files, same))
        return false;
    bool anyChanged = false;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!same[k]) {
            dropped(files[k]);
            anyChanged = true;
        }
    }
    if (anyChanged)
        KeepOnly(groups, files, same);
    return true;
}

// Record building's order for content groups: by CRC-32 (the order of its
// text), then size text, size and content key, so that each group stands
// together even where two share a CRC text; a group's files keep their
// order.
void SortForResult(std::vector<Group>& groups, char decimalSeparator);

} // namespace quelvo
