#include "search/FileScanner.h"

#include "platform/FileAttributes.h"
#include "search/IoRing.h"
#include "search/MaskRule.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// Folders deeper than this are opened by their full path instead of relative
// to a parent kept open, so a deep tree cannot exhaust file descriptors.
constexpr std::size_t kMaxHeldDepth = 64;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;

// Room for a few hundred directory entries per read.
constexpr std::size_t kListingBytes = 64 * 1024;

std::uint64_t FileTimeOf(const struct statx_timestamp& ts) {
    const std::int64_t seconds = ts.tv_sec + kFileTimeEpochOffset;
    if (seconds < 0)
        return 0;
    return static_cast<std::uint64_t>(seconds) * 10000000u + ts.tv_nsec / 100u;
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The hidden-and-system test takes the classic stat form.
struct stat StatOf(const struct statx& sx) {
    struct stat st {};
    st.st_mode = sx.stx_mode;
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_nlink = sx.stx_nlink;
    st.st_ino = sx.stx_ino;
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return st;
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
    folders_.Clear();
    linkedFiles_.Clear();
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
    path_ = root_;
    if (path_.back() != '/')
        path_.push_back('/');
    WalkFolder(AT_FDCWD, root_, 0);
}

void FileScanner::WalkFolder(int parentFd, const std::string& name, std::size_t depth) {
    // Below the root a link is never followed (O_NOFOLLOW on the last step;
    // the steps before it were folders we opened ourselves).
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    if (depth > 0)
        flags |= O_NOFOLLOW;
    const bool relative = parentFd != -1;
    const int fd =
        ::openat(relative ? parentFd : AT_FDCWD, relative ? name.c_str() : path_.c_str(), flags);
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
    if (!folders_.Insert(
            {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}))
        return; // already walked in this run
    if (depth > 0 && platform::IsHiddenAndSystem(name.c_str(), st))
        return;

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
    int heldFd = fd;
    if (depth + 1 >= kMaxHeldDepth) {
        CloseLater(fd);
        dir.fd = -1;
        heldFd = -1;
    }
    for (const std::string& sub : subfolders) {
        if (aborted_)
            return;
        path_.append(sub);
        path_.push_back('/');
        WalkFolder(heldFd, sub, depth + 1);
        path_.resize(folderLength);
    }
}

void FileScanner::ConsiderEntry(int dirFd, const char* name, bool typeUnknown,
                                std::vector<std::string>& subfolders) {
    const std::size_t length = std::strlen(name);
    // The cheap name test first: most entries of a large tree fail it when
    // masks are set, and then cost no query at all.
    if (!typeUnknown && !NameMatches(name, length))
        return;
    struct statx sx {};
    const unsigned mask =
        STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_NLINK | STATX_BTIME;
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) != 0) {
        if (errno == ENOENT)
            throw FileVanishedError("The file " + path_ + name + " cannot be found.");
        return;
    }
    if (S_ISDIR(sx.stx_mode)) {
        if (typeUnknown && recursive_)
            subfolders.emplace_back(name);
        return;
    }
    if (!S_ISREG(sx.stx_mode))
        return;
    if (typeUnknown && !NameMatches(name, length))
        return;
    const struct stat st = StatOf(sx);
    if (platform::IsHiddenAndSystem(name, st))
        return;
    if (sx.stx_size < minimumSize_)
        return;
    ScannedFile file;
    file.Size = sx.stx_size;
    file.Created = CreatedTimeOf(sx);
    file.Device = static_cast<std::uint64_t>(st.st_dev);
    file.Inode = sx.stx_ino;
    // A file with one name lives in one folder, and folders are walked once:
    // only names of a file with several links can meet again.
    if (sx.stx_nlink > 1 && !linkedFiles_.Insert({file.Device, file.Inode}))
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
