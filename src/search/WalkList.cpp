#include "search/WalkList.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quelvo {

namespace {

constexpr std::size_t kPathBlock = 1 << 20; // the path store's block

} // namespace

std::uint32_t WalkList::PathStore::Add(std::string_view text) {
    const std::size_t need = text.size() + 1;
    if (blocks_.empty() || used_ + need > kPathBlock) {
        if (blocks_.size() >= (std::size_t{1} << (32 - kOffsetBits)))
            throw std::length_error("Too many files for one search.");
        // A path longer than a block (a folder thousands of levels down)
        // gets a block of its own, which nothing else shares: its handle
        // points at the block's start.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(need, kPathBlock)));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    const auto handle = static_cast<std::uint32_t>(((blocks_.size() - 1) << kOffsetBits) | used_);
    used_ = need > kPathBlock ? kPathBlock : used_ + need;
    return handle;
}

void WalkList::PathStore::Clear() {
    blocks_.clear();
    used_ = 0;
}

std::uint32_t WalkList::Add(const std::string& path, const ScannedFile& file) {
    static_assert(sizeof(Entry) == 48);
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Too many files for one search.");
    Entry entry;
    // The walk reports a folder's files one after another: its path is kept
    // once, at the first of them.
    const std::size_t slash = path.rfind('/');
    const std::string_view folder(path.data(), slash == std::string::npos ? 0 : slash + 1);
    if (folders_.empty() || file.Folder != folders_.back().Scan) {
        if (folders_.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("Too many folders for one search.");
        folders_.push_back(
            Folder{paths_.Add(folder), file.Folder, folder.size() + NAME_MAX >= PATH_MAX});
    }
    entry.Folder = static_cast<std::uint32_t>(folders_.size() - 1);
    entry.Name = paths_.Add(std::string_view(path).substr(folder.size()));
    entry.Size = file.Size;
    // A search spans a handful of devices; most files are on the last one seen.
    std::size_t device = devices_.size();
    if (device > 0 && devices_.back() == file.Device)
        device -= 1;
    else
        device = static_cast<std::size_t>(std::find(devices_.begin(), devices_.end(), file.Device) -
                                          devices_.begin());
    if (device == devices_.size()) {
        if (device > std::numeric_limits<std::uint16_t>::max())
            throw std::length_error("Too many devices for one search.");
        devices_.push_back(file.Device);
    }
    entry.Device = static_cast<std::uint16_t>(device);
    entry.Inode = file.Inode;
    entries_.push_back(entry);
    return static_cast<std::uint32_t>(entries_.size() - 1);
}

bool WalkList::TooLong(const Entry& e) const {
    return MayBeTooLong(e) && std::strlen(FolderOf(e)) + std::strlen(NameOf(e)) >= PATH_MAX;
}

std::string WalkList::FullPath(const Entry& e) const {
    const std::string_view folder = FolderOf(e);
    const std::string_view name = NameOf(e);
    std::string path;
    path.reserve(folder.size() + name.size());
    path.append(folder).append(name);
    return path;
}

void WalkList::DropEntries() {
    std::deque<Entry>().swap(entries_);
}

void WalkList::Clear() {
    DropEntries();
    paths_.Clear();
    std::vector<Folder>().swap(folders_);
    devices_.clear();
}

} // namespace quelvo
