#include "search/FileScanner.h"

#include "search/IoRing.h"
#include "search/MaskRule.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace quelvo {

namespace {

// Up to this depth every folder stays open while its subfolders are walked,
// each opened by its name in its parent. Deeper down only every
// kAnchorEvery-th folder stays open, so a deep tree cannot exhaust file
// descriptors; the others are opened by the few names that lead from the
// nearest open one, never by the full path, which may be longer than the
// system takes.
constexpr std::size_t kMaxHeldDepth = 64;
constexpr std::size_t kAnchorEvery = 8;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;

// Room for a few hundred directory entries per read.
constexpr std::size_t kListingBytes = std::size_t{64} * 1024;

std::int64_t NanosecondsOf(const struct statx_timestamp& ts) {
    return ts.tv_sec * std::int64_t{1000000000} + ts.tv_nsec;
}

// The mount an open folder is on, where the kernel tells it: a bind mount
// shares its file system's device but has a mount of its own.
bool MountIdOf(int fd, std::uint64_t& mount) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0 ||
        (sx.stx_mask & STATX_MNT_ID) == 0)
        return false;
    mount = sx.stx_mnt_id;
    return true;
}

std::uint64_t FileTimeOf(const struct statx_timestamp& ts) {
    const std::int64_t seconds = ts.tv_sec + kFileTimeEpochOffset;
    if (seconds < 0)
        return 0;
    return static_cast<std::uint64_t>(seconds) * 10000000u + ts.tv_nsec / 100u;
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// configfs keeps its magic out of the public header.
constexpr std::uint64_t kConfigFsMagic = 0x62656570;

// Pseudo file systems: the kernel's views of itself, not the user's files.
// Their files claim sizes they do not read, change as they are read, or
// block or fail when read. Told by the statfs magic (linux/magic.h).
bool IsPseudoFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<std::uint64_t>(fs.f_type) & 0xFFFFFFFFu) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case kConfigFsMagic:
    case EFIVARFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// ".Trash" or ".Trash-" and digits: the names a mounted file system's own
// trash folder takes at its top.
bool IsTrashName(const std::string& name) {
    if (name.rfind(".Trash", 0) != 0)
        return false;
    if (name.size() == 6)
        return true;
    if (name[6] != '-' || name.size() == 7)
        return false;
    return std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the folder that holds dirFd is the top of a mounted file system.
bool ParentIsMountRoot(int dirFd) {
    struct statx parent {};
    if (::statx(dirFd, "..", AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &parent) != 0)
        return false;
#ifdef STATX_ATTR_MOUNT_ROOT
    if (parent.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (parent.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    // An older kernel: a mount's top has another device than its own
    // parent, or is its own parent ("/").
    struct statx grand {};
    if (::statx(dirFd, "../..", AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &grand) != 0)
        return false;
    return parent.stx_dev_major != grand.stx_dev_major ||
           parent.stx_dev_minor != grand.stx_dev_minor || parent.stx_ino == grand.stx_ino;
}

// Several names below an open folder, none of them a link.
int OpenBelow(int dirFd, const char* relative, int flags) {
    static std::atomic<bool> noOpenat2{false};
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        const long fd = ::syscall(SYS_openat2, dirFd, relative, &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return static_cast<int>(fd);
        noOpenat2 = true; // seccomp or an old kernel
    }
    return ::openat(dirFd, relative, flags | O_NOFOLLOW);
}

class WalkingGuard {
public:
    WalkingGuard(bool& walking, bool& aborted) : walking_(walking) {
        walking_ = true;
        aborted = false;
    }
    ~WalkingGuard() { walking_ = false; }
    WalkingGuard(const WalkingGuard&) = delete;
    WalkingGuard& operator=(const WalkingGuard&) = delete;

private:
    bool& walking_;
};

} // namespace

std::uint64_t CreatedTimeOf(const struct statx& sx) {
    return (sx.stx_mask & STATX_BTIME) ? FileTimeOf(sx.stx_btime) : 0;
}

void FileScanner::AddMask(const std::string& mask) {
    masks_.push_back(mask);
}

void FileScanner::ForgetVisited() {
    ReleaseVisitedSets();
    folderTable_.clear();
    folderNames_.clear();
}

void FileScanner::ReleaseVisitedSets() {
    folders_.Clear();
    files_.Clear();
}

// The user's trash, by identity: a path can be spelled many ways.
void FileScanner::FindUserTrash() {
    haveUserTrash_ = false;
    std::string trash;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
        trash = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] == '\0')
            return;
        trash = std::string(home) + "/.local/share";
    }
    trash += "/Trash";
    struct stat st {};
    if (::stat(trash.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    userTrash_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    haveUserTrash_ = true;
}

void FileScanner::Abort() {
    if (!walking_)
        return;
    aborted_ = true;
    if (events_)
        events_->Aborted();
}

bool FileScanner::NameMatches(const char* name, std::size_t length) const {
    if (masks_.empty())
        return true;
    const std::string_view view(name, length);
    for (const std::string& mask : masks_)
        if (MaskMatches(mask, view))
            return true;
    return false;
}

bool FileScanner::Excluded(std::string_view name) const {
    if (exclusions_.empty())
        return false;
    // path_ holds the folder with a trailing separator; the root's part of
    // it is levelEnd_[0] long.
    std::string relative = path_.substr(levelEnd_[0]);
    if (name.empty())
        relative.pop_back();
    else
        relative.append(name);
    return AnyMatches(exclusions_, relative);
}

bool FileScanner::OtherMount(std::uint64_t device, bool haveMount, std::uint64_t mount) const {
    if (device != rootDevice_)
        return true;
    return haveRootMount_ && haveMount && mount != rootMount_;
}

FileScanner::FileScanner() = default;

FileScanner::~FileScanner() {
    CloseAll();
}

// Closing a folder costs a system call of its own, and a large tree has tens
// of thousands: where the kernel offers a ring, they are closed in batches.
void FileScanner::CloseLater(int fd) noexcept {
    toClose_[closeCount_++] = fd;
    if (closeCount_ == kCloseBatch)
        CloseAll();
}

void FileScanner::CloseAll() noexcept {
    if (closeCount_ == 0)
        return;
    if (!ringTried_) {
        ringTried_ = true;
        try {
            ring_ = IoRing::Open(kCloseBatch, static_cast<unsigned>(RingOp::Close), ringOptions_);
            ringThread_ = std::this_thread::get_id();
        } catch (const std::bad_alloc&) {
        }
    }
    std::size_t byHandFrom = 0;
    // The ring takes requests from the thread that made it only.
    if (ring_ && ring_->Supports(RingOp::Close) && ringThread_ == std::this_thread::get_id()) {
        RingRequest requests[kCloseBatch];
        int results[kCloseBatch];
        char done[kCloseBatch];
        for (std::size_t i = 0; i < closeCount_; ++i)
            requests[i] = RingRequest{RingOp::Close, toClose_[i]};
        byHandFrom = closeCount_;
        try {
            ring_->Round({requests, closeCount_}, {results, closeCount_}, {done, closeCount_});
        } catch (const RingError& e) {
            // What reached the kernel is closed (or, on a lost ring, may be):
            // closing a number twice could close a file opened since. The
            // rest, and later folders, are closed one by one.
            byHandFrom = e.Sent;
            ring_.reset();
        }
    }
    for (std::size_t i = byHandFrom; i < closeCount_; ++i)
        ::close(toClose_[i]);
    closeCount_ = 0;
}

void FileScanner::Search() {
    if (root_.empty() || events_ == nullptr)
        return;
    WalkingGuard guard(walking_, aborted_);
    // No folder stays open once the walk is over, however it ends.
    struct Closing {
        FileScanner& scanner;
        ~Closing() { scanner.CloseAll(); }
    } closing{*this};
    FindUserTrash();
    path_ = root_;
    if (path_.back() != '/')
        path_.push_back('/');
    levelEnd_.clear();
    WalkFolder(Parent{AT_FDCWD, 0, ScannedFolder::kNoParent, 0}, root_, 0);
}

int FileScanner::OpenFolder(const Parent& parent, const std::string& name, std::size_t depth) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    if (depth == 0) // the root as the user named it, a link there followed
        return ::openat(AT_FDCWD, name.c_str(), flags);
    // Below the root a link is never followed (O_NOFOLLOW on the last step;
    // the steps before it were folders we opened ourselves).
    if (parent.anchorDepth + 1 == depth)
        return ::openat(parent.anchorFd, name.c_str(), flags | O_NOFOLLOW);
    const std::size_t from = levelEnd_[parent.anchorDepth];
    const std::string relative = path_.substr(from, path_.size() - 1 - from);
    return OpenBelow(parent.anchorFd, relative.c_str(), flags);
}

bool FileScanner::LeftOut(int fd, const struct stat& st, const std::string& name,
                          const Parent& parent) const {
    if (haveUserTrash_ && userTrash_ == Identity{static_cast<std::uint64_t>(st.st_dev),
                                                 static_cast<std::uint64_t>(st.st_ino)})
        return true;
    // Only a new mount can bring another file system: one query per mount.
    if (static_cast<std::uint64_t>(st.st_dev) != parent.device && IsPseudoFileSystem(fd))
        return true;
    return IsTrashName(name) && ParentIsMountRoot(fd);
}

void FileScanner::WalkFolder(const Parent& parent, const std::string& name, std::size_t depth) {
    const int fd = OpenFolder(parent, name, depth);
    if (fd < 0)
        return; // unlistable or gone: counts as empty
    // The folder is closed once the walk leaves it, however it leaves.
    struct Leaving {
        FileScanner& scanner;
        int fd;
        ~Leaving() {
            if (fd >= 0)
                scanner.CloseLater(fd);
        }
    } dir{*this, fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // Left out before it counts as walked: a location named later may be
    // this very folder, and is then walked as asked.
    if (depth > 0 && LeftOut(fd, st, name, parent))
        return;
    if (oneFileSystem_) {
        std::uint64_t mount = 0;
        const bool haveMount = MountIdOf(fd, mount);
        if (depth == 0) {
            rootDevice_ = static_cast<std::uint64_t>(st.st_dev);
            rootMount_ = mount;
            haveRootMount_ = haveMount;
        } else if (OtherMount(static_cast<std::uint64_t>(st.st_dev), haveMount, mount)) {
            return;
        }
    }
    if (!folders_.Insert(
            {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}))
        return; // already walked in this run

    if (folderTable_.size() >= ScannedFolder::kNoParent)
        throw std::length_error("Too many folders for one search.");
    const auto index = static_cast<std::uint32_t>(folderTable_.size());
    ScannedFolder entry;
    entry.Device = static_cast<std::uint64_t>(st.st_dev);
    entry.Inode = static_cast<std::uint64_t>(st.st_ino);
    entry.NameAt = folderNames_.size();
    entry.NameLength = static_cast<std::uint32_t>(name.size());
    entry.Parent = parent.index;
    folderNames_.append(name);
    folderTable_.push_back(entry);
    levelEnd_.resize(depth + 1);
    levelEnd_[depth] = path_.size();
    folderIndex_ = index;

    const std::size_t folderLength = path_.size();
    events_->BeginScanDir(folderLength > 1 ? path_.substr(0, folderLength - 1) : path_);

    // The listing is read in large blocks straight into one buffer that every
    // folder reuses: the whole listing is handled before any subfolder is
    // entered, so nothing in it is needed once the loop ends.
    if (!listing_)
        listing_ = std::make_unique<char[]>(kListingBytes);
    char* const buffer = listing_.get();
    std::vector<std::string> subfolders;
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, kListingBytes);
        if (got <= 0)
            break; // end, or a folder that cannot be read further
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const char* record = buffer + at;
            std::uint16_t recordLength = 0;
            std::memcpy(&recordLength, record + offsetof(struct dirent64, d_reclen),
                        sizeof recordLength);
            unsigned char type = DT_UNKNOWN;
            std::memcpy(&type, record + offsetof(struct dirent64, d_type), sizeof type);
            const char* entryName = record + offsetof(struct dirent64, d_name);
            if (recordLength == 0)
                break;
            at += recordLength;
            events_->Progress();
            if (aborted_)
                return;
            if (IsDotOrDotDot(entryName))
                continue;
            switch (type) {
            case DT_DIR:
                if (recursive_)
                    subfolders.emplace_back(entryName);
                break;
            case DT_REG:
            case DT_UNKNOWN:
                ConsiderEntry(fd, entryName, type == DT_UNKNOWN, subfolders);
                break;
            default: // links, devices, pipes, sockets: not files
                break;
            }
        }
    }

    if (subfolders.empty())
        return;
    Parent here{fd, depth, index, entry.Device};
    if (depth + 1 >= kMaxHeldDepth && depth % kAnchorEvery != 0) {
        // Opened from the folder held above instead.
        here.anchorFd = parent.anchorFd;
        here.anchorDepth = parent.anchorDepth;
        CloseLater(fd);
        dir.fd = -1;
    }
    for (const std::string& sub : subfolders) {
        if (aborted_)
            return;
        path_.append(sub);
        path_.push_back('/');
        if (!Excluded({}))
            WalkFolder(here, sub, depth + 1);
        path_.resize(folderLength);
    }
}

void FileScanner::ConsiderEntry(int dirFd, const char* name, bool typeUnknown,
                                std::vector<std::string>& subfolders) {
    const std::size_t length = std::strlen(name);
    // The cheap name test first: most entries of a large tree fail it when
    // masks are set, and then cost no query at all.
    if (!typeUnknown && (!NameMatches(name, length) || Excluded({name, length})))
        return;
    struct statx sx {};
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_NLINK |
                          STATX_BTIME | STATX_MTIME | STATX_CTIME |
                          (oneFileSystem_ ? STATX_MNT_ID : 0u);
    // Gone since the listing (or not to be looked at): nothing to record.
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) != 0)
        return;
    if (S_ISDIR(sx.stx_mode)) {
        if (typeUnknown && recursive_)
            subfolders.emplace_back(name);
        return;
    }
    if (!S_ISREG(sx.stx_mode))
        return;
    if (typeUnknown && (!NameMatches(name, length) || Excluded({name, length})))
        return;
    if (sx.stx_size < minimumSize_ || sx.stx_size > maximumSize_)
        return;
    ScannedFile file;
    file.Size = sx.stx_size;
    file.Created = CreatedTimeOf(sx);
    file.Device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    // A file can be a mount of its own (a bind mount over a file).
    if (oneFileSystem_ && OtherMount(file.Device, (sx.stx_mask & STATX_MNT_ID) != 0, sx.stx_mnt_id))
        return;
    file.ModifiedNs = NanosecondsOf(sx.stx_mtime);
    file.ChangedNs = NanosecondsOf(sx.stx_ctime);
    file.Inode = sx.stx_ino;
    file.Folder = folderIndex_;
    file.FolderFd = dirFd;
    // Not only the names of a file with several links meet again: a file
    // mounted over another shows one link under two paths.
    if (!files_.Insert(file.Device, file.Inode))
        return;
    const std::size_t folderLength = path_.size();
    path_.append(name, length);
    try {
        events_->FindFile(path_, file);
    } catch (...) {
        path_.resize(folderLength);
        throw;
    }
    path_.resize(folderLength);
}

} // namespace quelvo
