#include "search/FileScanner.h"

#include "platform/UniqueFd.h"
#include "search/Descriptors.h"
#include "search/DirRecords.h"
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
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <system_error>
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
// Whether a folder at this depth stays open while its subfolders are walked.
bool HeldAt(std::size_t depth) {
    return depth + 1 < kMaxHeldDepth || depth % kAnchorEvery == 0;
}
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;

// Room for a few hundred directory entries per read.
constexpr std::size_t kListingBytes = std::size_t{64} * 1024;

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

// configfs keeps its magic out of the public header.
constexpr std::uint64_t kConfigFsMagic = 0x62656570;

} // namespace

// Pseudo file systems: the kernel's views of itself, not the user's files.
// Their files claim sizes they do not read, change as they are read, or
// block or fail when read. Told by the statfs magic (linux/magic.h).
const char* PseudoFileSystemName(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return nullptr;
    switch (static_cast<std::uint64_t>(fs.f_type) & 0xFFFFFFFFu) {
    case PROC_SUPER_MAGIC:
        return "proc";
    case SYSFS_MAGIC:
        return "sysfs";
    case CGROUP_SUPER_MAGIC:
        return "cgroup";
    case CGROUP2_SUPER_MAGIC:
        return "cgroup2";
    case DEBUGFS_MAGIC:
        return "debugfs";
    case TRACEFS_MAGIC:
        return "tracefs";
    case SECURITYFS_MAGIC:
        return "securityfs";
    case PSTOREFS_MAGIC:
        return "pstore";
    case BPF_FS_MAGIC:
        return "bpf";
    case kConfigFsMagic:
        return "configfs";
    case EFIVARFS_MAGIC:
        return "efivarfs";
    default:
        return nullptr;
    }
}

const char* PseudoFileSystemOf(const std::string& folder) {
    const platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() ? PseudoFileSystemName(fd.get()) : nullptr;
}

namespace {

bool IsPseudoFileSystem(int fd) {
    return PseudoFileSystemName(fd) != nullptr;
}

// A desktop trash as the trash itself lays it out: a "Trash" (or
// ".Trash-UID") folder holding its files/ and info/ folders. Another user's
// home trash, or one of this user's under an older XDG_DATA_HOME, is no
// less a trash than the one in use.
bool HasTrashLayout(int dirFd, std::string_view name) {
    if (name != "Trash" && !IsTopTrashName(name))
        return false;
    struct stat st {};
    return ::fstatat(dirFd, "files", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           ::fstatat(dirFd, "info", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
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
    waitedOnDisk_ = false;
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
    if (readers_)
        readers_->Abandon();
    if (events_)
        events_->Aborted();
}

EntryRules FileScanner::Rules() const {
    EntryRules rules;
    rules.Masks = &masks_;
    rules.Exclusions = &exclusions_;
    rules.QueryMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_BTIME | STATX_MTIME |
                      STATX_CTIME | (oneFileSystem_ ? STATX_MNT_ID : 0u);
    return rules;
}

bool FileScanner::Excluded() const {
    if (exclusions_.empty())
        return false;
    // path_ holds the folder with a trailing separator.
    const std::string_view relative = RelativeFolder();
    return AnyMatches(exclusions_, relative.substr(0, relative.size() - 1));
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
        ~Closing() {
            scanner.readers_.reset();
            scanner.CloseAll();
        }
    } closing{*this};
    FindUserTrash();
    path_ = root_;
    if (path_.back() != '/')
        path_.push_back('/');
    levelEnd_.clear();
    const unsigned readers =
        waitedOnDisk_ ? std::max(readerThreads_, diskReaderThreads_) : readerThreads_;
    if (readers > 0)
        StartReaders(readers);
    foldersToDiskCheck_ = 0;
    looked_ = false;
    sleepyLooks_ = 0;
    WalkFolder(Parent{AT_FDCWD, 0, ScannedFolder::kNoParent, 0}, root_, 0, nullptr);
}

void FileScanner::StartReaders(unsigned threads) {
    if (!recursive_)
        return;
    FolderReaders::Setup setup;
    setup.Rules = Rules();
    setup.HaveTrash = haveUserTrash_;
    setup.TrashDevice = userTrash_.device;
    setup.TrashInode = userTrash_.inode;
    setup.HeldAt = &HeldAt;
    try {
        readers_ = std::make_unique<FolderReaders>(threads, setup);
    } catch (const std::system_error&) {
        // No thread to spare: the walk reads every folder itself.
    }
}

void FileScanner::WatchForDisk() {
    // A look costs one system call; folders come by the thousand.
    constexpr unsigned kFoldersPerLook = 32;
    // Read from the disk by this thread between two looks, in 512-byte
    // blocks: a few folders not in the page cache. A warm walk reads none.
    constexpr long kDiskBlocks = 256;
    // Sleeps between two looks that tell a walk waiting on storage that
    // reads no block device (a network file system): one in every other
    // folder. A warm walk of /usr sleeps a few times in all, and a single
    // burst may be anything (a lock, a slow terminal): it takes two looks
    // in a row. Readers wait for each other, so once they run this tells
    // nothing and only the blocks count.
    constexpr long kSleeps = 16;
    if (foldersToDiskCheck_ > 0) {
        --foldersToDiskCheck_;
        return;
    }
    foldersToDiskCheck_ = kFoldersPerLook - 1;
    WalkWaits now;
    if (diskProbe_) {
        now = diskProbe_();
    } else {
        struct rusage usage {};
        if (::getrusage(RUSAGE_THREAD, &usage) != 0)
            return;
        now.BlocksRead = usage.ru_inblock;
        now.Sleeps = usage.ru_nvcsw;
    }
    const WalkWaits before = lastLook_;
    lastLook_ = now;
    // The first look only sets the mark: what this thread did before the
    // walk is none of the walk's doing.
    if (!looked_) {
        looked_ = true;
        return;
    }
    sleepyLooks_ = !readers_ && now.Sleeps - before.Sleeps >= kSleeps ? sleepyLooks_ + 1 : 0;
    if (now.BlocksRead - before.BlocksRead >= kDiskBlocks || sleepyLooks_ >= 2) {
        waitedOnDisk_ = true;
        if (!readers_)
            StartReaders(diskReaderThreads_);
        else if (readers_->Readers() < diskReaderThreads_)
            readers_->AddReaders(diskReaderThreads_ - readers_->Readers());
    }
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

namespace {

// Whether path (a folder, with a trailing separator) is a home's trash in
// its usual place: a search of other people's homes (as root, or of a
// backup of a home) must not keep their trashed copies either.
bool IsHomeTrash(std::string_view path) {
    constexpr std::string_view kTail = ".local/share/Trash/";
    return path.size() >= kTail.size() &&
           path.compare(path.size() - kTail.size(), kTail.size(), kTail) == 0 &&
           (path.size() == kTail.size() || path[path.size() - kTail.size() - 1] == '/');
}

} // namespace

bool FileScanner::LeftOut(int fd, const struct stat& st, const std::string& name,
                          const Parent& parent) const {
    if (haveUserTrash_ && userTrash_ == Identity{static_cast<std::uint64_t>(st.st_dev),
                                                 static_cast<std::uint64_t>(st.st_ino)})
        return true;
    if (name == "Trash" && IsHomeTrash(path_))
        return true;
    // Only a new mount can bring another file system: one query per mount.
    if (static_cast<std::uint64_t>(st.st_dev) != parent.device && IsPseudoFileSystem(fd))
        return true;
    return (IsTopTrashName(name) && ParentIsMountRoot(fd)) || HasTrashLayout(fd, name);
}

void FileScanner::WalkFolder(const Parent& parent, const std::string& name, std::size_t depth,
                             FolderRead* read) {
    // Started here, before this folder is listed, so that every folder
    // that posts subfolders to the readers also drops what it did not take.
    if (!waitedOnDisk_ && diskReaderThreads_ > 0 && recursive_)
        WatchForDisk();
    int fd = read ? read->Fd : OpenFolder(parent, name, depth);
    int err = fd >= 0 ? 0 : read ? read->Error : errno;
    // Out of descriptors (a low hard limit, a deep tree): the folders left
    // behind are closed, and the hashing threads give theirs back after
    // each batch, so the open is tried again, by the walk itself, after a
    // wait. A folder left out for that would take its files' twins out of
    // the result: the search ends instead, saying why.
    for (unsigned attempt = 0; fd < 0 && OutOfDescriptors(err); ++attempt) {
        CloseAll();
        if (attempt > 0 && !WaitForDescriptors(attempt - 1))
            throw DescriptorsExhausted(FolderPath(), err);
        fd = OpenFolder(parent, name, depth);
        err = fd >= 0 ? 0 : errno;
    }
    if (fd < 0) {
        // Unlistable or gone: counts as empty. A folder gone or swapped
        // for a link or a file since its listing is the tree changing, not
        // a fault to tell of.
        if (err != 0 && err != ENOENT && err != ENOTDIR && err != ELOOP)
            events_->FolderUnreadable(FolderPath(), err);
        return;
    }
    // The folder is closed once the walk leaves it, however it leaves.
    struct Leaving {
        FileScanner& scanner;
        int fd;
        ~Leaving() {
            if (fd >= 0)
                scanner.CloseLater(fd);
        }
    } dir{*this, fd};
    // Subfolders handed to the readers, which open them in this folder: all
    // taken or dropped before it closes, however the walk leaves it.
    std::vector<FolderReaders::Job> jobs;
    if (read)
        jobs = std::move(read->Children);
    struct Dropping {
        FolderReaders* readers;
        std::vector<FolderReaders::Job>& jobs;
        ~Dropping() {
            if (readers)
                readers->Drop(jobs);
        }
    } dropping{readers_.get(), jobs};
    struct stat st {};
    if (read) {
        if (!read->IsFolder)
            return;
        st = read->Status;
    } else if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return;
    }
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
    events_->BeginScanDir(FolderPath());
    entryDenied_ = false;

    // Deep down only some folders stay open while their subfolders are
    // walked; readers open a subfolder by its name in a folder held open.
    const bool held = HeldAt(depth);
    std::vector<std::string> subfolders;
    const auto isFile = [](unsigned char type) { return type == DT_REG || type == DT_UNKNOWN; };
    // Each file found is looked up in the set of files met so far, a wait on
    // memory each: a block's files are all asked for at once, by the inode
    // numbers of its records (the folder's device stands for theirs).
    const auto prefetchFiles = [&](const char* block, std::size_t size) {
        ForEachRecord(block, size, [&](const char* entryName, unsigned char type) {
            if (isFile(type))
                files_.Prefetch(entry.Device, RecordInode(entryName));
            return true;
        });
    };

    if (read && read->Listed) {
        // Read ahead: the subfolders are known before any entry is reported,
        // and the readers start on them meanwhile.
        const std::vector<EntryFacts>& facts = read->Facts;
        std::size_t next = 0;
        if (recursive_) {
            ForEachRecord(read->Listing.data(), read->Listing.size(),
                          [&](const char* entryName, unsigned char type) {
                              if (IsDotOrDotDot(entryName))
                                  return true;
                              if (type == DT_DIR) {
                                  subfolders.emplace_back(entryName);
                              } else if (isFile(type) && next < facts.size()) {
                                  const EntryFacts& f = facts[next++];
                                  if (type == DT_UNKNOWN && f.What == EntryFacts::State::Known &&
                                      S_ISDIR(f.Mode))
                                      subfolders.emplace_back(entryName);
                              }
                              return true;
                          });
            // The reader that read this folder went on to its subfolders.
            if (readers_ && held && jobs.size() != subfolders.size()) {
                readers_->Drop(jobs);
                jobs.clear();
                PostSubfolders(fd, entry.Device, depth, subfolders, jobs);
            }
        }
        prefetchFiles(read->Listing.data(), read->Listing.size());
        next = 0;
        const bool whole =
            ForEachRecord(read->Listing.data(), read->Listing.size(),
                          [&](const char* entryName, unsigned char type) {
                              events_->Progress();
                              if (aborted_)
                                  return false;
                              if (isFile(type) && !IsDotOrDotDot(entryName) && next < facts.size())
                                  ConsiderEntry(fd, entryName, type == DT_UNKNOWN, &facts[next++]);
                              return true;
                          });
        if (!whole)
            return;
    } else {
        // The listing is read in large blocks straight into one buffer that
        // every folder reuses: the whole listing is handled before any
        // subfolder is entered, so nothing in it is needed once the loop ends.
        if (!listing_)
            listing_ = std::make_unique<char[]>(kListingBytes);
        char* const buffer = listing_.get();
        for (;;) {
            const ssize_t got = ::getdents64(fd, buffer, kListingBytes);
            if (got <= 0)
                break; // end, or a folder that cannot be read further
            prefetchFiles(buffer, static_cast<std::size_t>(got));
            const bool whole = ForEachRecord(
                buffer, static_cast<std::size_t>(got),
                [&](const char* entryName, unsigned char type) {
                    events_->Progress();
                    if (aborted_)
                        return false;
                    if (IsDotOrDotDot(entryName))
                        return true;
                    if (type == DT_DIR) {
                        if (recursive_)
                            subfolders.emplace_back(entryName);
                    } else if (isFile(type)) {
                        if (ConsiderEntry(fd, entryName, type == DT_UNKNOWN, nullptr) && recursive_)
                            subfolders.emplace_back(entryName);
                    } // links, devices, pipes, sockets: not files
                    return true;
                });
            if (!whole)
                return;
        }
        if (readers_ && held)
            PostSubfolders(fd, entry.Device, depth, subfolders, jobs);
    }
    // Told once for the folder, before its subfolders.
    if (entryDenied_)
        events_->FolderEntriesUnreadable(FolderPath(), EACCES);

    if (subfolders.empty())
        return;
    Parent here{fd, depth, index, entry.Device};
    if (!held) {
        if (readers_) {
            readers_->Drop(jobs);
            jobs.clear();
        }
        // Opened from the folder held above instead.
        here.anchorFd = parent.anchorFd;
        here.anchorDepth = parent.anchorDepth;
        CloseLater(fd);
        dir.fd = -1;
    }
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
        if (aborted_)
            return;
        // Readers started since this folder was listed (the walk found
        // itself waiting below): they get the subfolders still to come. In
        // a wide folder that is most of the work.
        if (readers_ && held && jobs.empty() && subfolders.size() - i > 1) {
            dropping.readers = readers_.get();
            PostSubfolders(fd, entry.Device, depth, subfolders, jobs, i);
        }
        path_.append(subfolders[i]);
        path_.push_back('/');
        if (!Excluded()) {
            FolderRead ahead;
            const bool have = i < jobs.size() && readers_->Take(jobs[i], ahead);
            WalkFolder(here, subfolders[i], depth + 1, have ? &ahead : nullptr);
        }
        path_.resize(folderLength);
    }
}

// Hands the subfolders from `from` on to the readers, in the order the walk
// will want them; one before `from` (walked already) or excluded gets a job
// that is never read.
void FileScanner::PostSubfolders(int fd, std::uint64_t device, std::size_t depth,
                                 const std::vector<std::string>& subfolders,
                                 std::vector<FolderReaders::Job>& jobs, std::size_t from) {
    if (subfolders.size() <= from)
        return;
    const std::size_t folderLength = path_.size();
    jobs.reserve(subfolders.size());
    jobs.resize(from);
    for (std::size_t i = from; i < subfolders.size(); ++i) {
        const std::string& sub = subfolders[i];
        path_.append(sub);
        path_.push_back('/');
        if (Excluded())
            jobs.emplace_back();
        else
            jobs.emplace_back(fd, sub, device,
                              exclusions_.empty() ? std::string() : std::string(RelativeFolder()),
                              depth + 1);
        path_.resize(folderLength);
    }
    readers_->Post(jobs);
}

bool FileScanner::ConsiderEntry(int dirFd, const char* name, bool typeUnknown,
                                const EntryFacts* known) {
    const std::size_t length = std::strlen(name);
    // Gone since the listing, or not to be looked at: nothing to record.
    const EntryFacts facts =
        known ? *known : Rules().LookAt(dirFd, name, length, typeUnknown, RelativeFolder());
    if (facts.What == EntryFacts::State::Denied)
        entryDenied_ = true;
    if (facts.What != EntryFacts::State::Known)
        return false;
    if (S_ISDIR(facts.Mode))
        return typeUnknown;
    if (!S_ISREG(facts.Mode))
        return false;
    if (facts.Size < minimumSize_ || facts.Size > maximumSize_)
        return false;
    ScannedFile file;
    file.Size = facts.Size;
    file.Created = facts.Created;
    file.Device = static_cast<std::uint64_t>(makedev(facts.DevMajor, facts.DevMinor));
    // A file can be a mount of its own (a bind mount over a file).
    if (oneFileSystem_ && OtherMount(file.Device, facts.HasMount, facts.Mount))
        return false;
    file.ModifiedNs = facts.ModifiedNs;
    file.ChangedNs = facts.ChangedNs;
    file.Inode = facts.Inode;
    file.Folder = folderIndex_;
    file.FolderFd = dirFd;
    // Not only the names of a file with several links meet again: a file
    // mounted over another shows one link under two paths.
    if (!files_.Insert(file.Device, file.Inode))
        return false;
    const std::size_t folderLength = path_.size();
    path_.append(name, length);
    try {
        events_->FindFile(path_, file);
    } catch (...) {
        path_.resize(folderLength);
        throw;
    }
    path_.resize(folderLength);
    return false;
}

} // namespace quelvo
