#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quelvo {

// The (device, inode) of every file a walk reported, so that no file is
// reported twice, however many paths lead to it. A large tree has hundreds
// of thousands of files and a handful of devices: each device keeps a flat
// table of bare inode numbers (8 bytes a slot), a quarter of the memory of a
// general map of pairs.
class IdentitySet {
public:
    // True when (device, inode) was not in the set; it is now.
    bool Insert(std::uint64_t device, std::uint64_t inode) {
        Inodes& inodes = ForDevice(device);
        if (inode == 0) { // no file system hands it out, but an empty slot is 0
            const bool isNew = !inodes.hasZero;
            inodes.hasZero = true;
            return isNew;
        }
        if ((inodes.count + 1) * 4 > inodes.capacity * 3)
            Grow(inodes);
        std::uint64_t* slot = Probe(inodes.table.get(), inodes.capacity, inode);
        if (*slot == inode)
            return false;
        *slot = inode;
        ++inodes.count;
        return true;
    }
    // Asks the processor for the slot an Insert of (device, inode) starts
    // at: a large set's slots are far apart in memory.
    void Prefetch(std::uint64_t device, std::uint64_t inode) const {
        for (const Inodes& d : devices_)
            if (d.device == device) {
                if (d.capacity != 0)
                    __builtin_prefetch(&d.table[Home(d.capacity, inode)]);
                return;
            }
    }
    // Empties the set and gives its memory back.
    void Clear() { devices_.clear(); }

private:
    struct Inodes {
        std::uint64_t device = 0;
        std::unique_ptr<std::uint64_t[]> table;
        std::size_t capacity = 0;
        std::size_t count = 0;
        bool hasZero = false;
    };

    Inodes& ForDevice(std::uint64_t device) {
        for (Inodes& d : devices_)
            if (d.device == device)
                return d;
        Inodes& d = devices_.emplace_back();
        d.device = device;
        return d;
    }

    static std::size_t Home(std::size_t capacity, std::uint64_t inode) {
        const std::uint64_t h = inode * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32 ^ h) & (capacity - 1);
    }
    static std::uint64_t* Probe(std::uint64_t* table, std::size_t capacity, std::uint64_t inode) {
        const std::size_t mask = capacity - 1;
        std::size_t at = Home(capacity, inode);
        while (table[at] != 0 && table[at] != inode)
            at = (at + 1) & mask;
        return &table[at];
    }

    static void Grow(Inodes& inodes) {
        const std::size_t capacity = inodes.capacity ? inodes.capacity * 2 : 256;
        auto table = std::make_unique<std::uint64_t[]>(capacity); // all 0: empty
        for (std::size_t i = 0; i < inodes.capacity; ++i)
            if (inodes.table[i] != 0)
                *Probe(table.get(), capacity, inodes.table[i]) = inodes.table[i];
        inodes.table = std::move(table);
        inodes.capacity = capacity;
    }

    std::vector<Inodes> devices_;
};

} // namespace quelvo
