#pragma once
#include "search/FileScanner.h"
#include "search/Zoek_Rec.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo {

// The files a files-mode walk found, in walk order, kept compact: a large
// tree's list is long. A file is known by its position (32 bits). Paths live
// in blocks that never move, so a hashing thread may read one while the walk
// adds more.
class WalkList {
public:
    // 48 bytes. The birth time is looked up again for the few files that end
    // up in the result.
    struct Entry {
        std::uint64_t Size = 0;
        std::uint64_t Inode = 0;
        // The content key once HasKey; before that, for a large file with
        // HasPrefix, Key.low holds the hash of its first bytes (the two are
        // never needed at once).
        ContentKey Key;
        std::uint32_t Name = 0;   // in the path store, zero-ended
        std::uint32_t Folder = 0; // in the folder table below
        std::uint32_t Crc32 = 0;
        std::uint16_t Device = 0; // in the device table
        bool HasPrefix : 1 = false;
        bool HasKey : 1 = false;
        bool WholeQueued : 1 = false; // a whole read is on its way
        bool KeyCached : 1 = false;   // the key came from the cache, no read
    };

    // Appends the file the walk reported; returns its position. Throws
    // std::length_error when the search outgrows what the list can index.
    std::uint32_t Add(const std::string& path, const ScannedFile& file);

    std::size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    Entry& operator[](std::size_t i) { return entries_[i]; }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // The entry's folder, ending in a separator, and its name in it.
    const char* FolderOf(const Entry& e) const { return paths_.At(folders_[e.Folder].Path); }
    const char* NameOf(const Entry& e) const { return paths_.At(e.Name); }
    std::string FullPath(const Entry& e) const;
    std::uint64_t DeviceOf(const Entry& e) const { return devices_[e.Device]; }
    // The entry's folder in the scanner's folder table.
    std::uint32_t ScanFolderOf(const Entry& e) const { return folders_[e.Folder].Scan; }
    // Whether a full path in the entry's folder may be too long to open by.
    bool MayBeTooLong(const Entry& e) const { return folders_[e.Folder].Deep; }
    // Whether the entry's full path is too long to open by.
    bool TooLong(const Entry& e) const;

    // The entries go; paths, folders and devices stay for the files copied
    // out meanwhile.
    void DropEntries();
    // Everything goes, memory included.
    void Clear();

private:
    class PathStore {
    public:
        std::uint32_t Add(std::string_view text);
        const char* At(std::uint32_t handle) const {
            return blocks_[handle >> kOffsetBits].get() + (handle & kOffsetMask);
        }
        void Clear();

    private:
        // A path is known by a 32-bit handle: its block and its place there.
        static constexpr unsigned kOffsetBits = 20; // 1 MiB blocks
        static constexpr std::uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
        std::vector<std::unique_ptr<char[]>> blocks_;
        std::size_t used_ = 0;
    };
    struct Folder {
        std::uint32_t Path = 0; // in paths_, ending in a separator
        std::uint32_t Scan = 0; // in the scanner's folder table
        bool Deep = false;
    };

    std::deque<Entry> entries_; // grows without copying itself
    PathStore paths_;
    // Each folder's path is kept once; its files' entries hold only names.
    std::vector<Folder> folders_;
    std::vector<std::uint64_t> devices_;
};

} // namespace quelvo
