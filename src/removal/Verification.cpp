#include "removal/Verification.h"

#include "ResStrings.h"
#include "platform/FileRead.h"
#include "platform/FileTime.h"
#include "platform/SystemText.h"
#include "platform/Utf8.h"
#include "search/FileScanner.h"
#include "search/FileStamp.h"
#include "search/Throttle.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace quelvo {

namespace {

constexpr std::size_t kBlock = std::size_t{256} * 1024;

using Fd = platform::UniqueFd;

int OpenForCompare(const ReachedFile& file) {
    return platform::OpenForReading(file.Dir.get(), file.Name.c_str());
}

enum class Compare { Equal, Differs, Unreadable };

Compare CompareContents(int a, int b, const std::function<void()>& pump, int& err) {
    const platform::ReadBuffer bufA = platform::MakeReadBuffer(kBlock);
    const platform::ReadBuffer bufB = platform::MakeReadBuffer(kBlock);
    // The first block always pumps: a run over many duplicates then keeps
    // the window alive even when no single comparison is long.
    Throttle throttle;
    for (;;) {
        const ssize_t na = platform::ReadFull(a, bufA.get(), kBlock);
        const ssize_t nb = na < 0 ? 0 : platform::ReadFull(b, bufB.get(), kBlock);
        if (na < 0 || nb < 0) {
            err = errno;
            return Compare::Unreadable;
        }
        if (na != nb || std::memcmp(bufA.get(), bufB.get(), static_cast<std::size_t>(na)) != 0)
            return Compare::Differs;
        if (na == 0)
            return Compare::Equal;
        if (pump && throttle.Due())
            pump();
    }
}

// Whether the folder lies on an overlay: a view of other folders, whose
// files are those folders' files under another device number.
bool OnOverlay(int dir) {
    struct statfs fs {};
    return ::fstatfs(dir, &fs) == 0 && fs.f_type == OVERLAYFS_SUPER_MAGIC;
}

// Whether the folder lies on a file system that serves files kept
// elsewhere: FUSE (a view of a folder, a remote disk) or a network file
// system. Only there can one file show under two devices with inode
// numbers of the mount's own. True when it cannot be told.
bool ServesFilesKeptElsewhere(int dir) {
    struct statfs fs {};
    if (::fstatfs(dir, &fs) != 0)
        return true;
    constexpr unsigned long kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case FUSE_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case kCifs:
    case kSmb2:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// The path by which the kernel reached the open folder, with the name: the
// same whether the record's path was relative or absolute. Empty when it
// cannot be told.
std::string PathOf(int dir, const std::string& name) {
    char buf[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(dir);
    const ssize_t n = ::readlink(self.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf)
        return {};
    return std::string(buf, static_cast<std::size_t>(n)) + "/" + name;
}

// Whether the watch `wd` saw an open or a read since the queue was last
// emptied; a queue that overflowed or cannot be read saw anything.
bool Saw(int queue, int wd) {
    alignas(inotify_event) char buf[4096];
    bool seen = false;
    for (;;) {
        const ssize_t n = ::read(queue, buf, sizeof buf);
        if (n < 0)
            return seen || errno != EAGAIN;
        if (n == 0)
            return true;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->wd == wd || (e->mask & IN_Q_OVERFLOW) != 0)
                seen = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// Whether opening one of the two files shows up as an open of the other:
// one file seen through two mounts, such as a FUSE view of a folder beside
// the folder itself, or a local share mounted back. Such a view opens the
// file behind it for every open of its own, under a device and an inode
// of its own, so nothing else tells the two apart; removing either name
// would take the kept copy with it. a and b: the two, open. True also
// when the test cannot be made: the copy then stays.
bool OpensShowOnEachOther(int a, int b, const ReachedFile& keep, const ReachedFile& dup) {
    const Fd queue(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!queue.valid())
        return true;
    const auto watch = [&queue](int fd) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        return ::inotify_add_watch(queue.get(), self.c_str(), IN_OPEN | IN_ACCESS);
    };
    const int wa = watch(a), wb = watch(b);
    if (wa < 0 || wb < 0 || wa == wb)
        return true;
    // Opens `file` anew and reads its first byte: true when `otherWatch`
    // saw it.
    const auto showsOn = [&queue](const ReachedFile& file, int otherWatch) {
        (void)Saw(queue.get(), -1); // what came before
        {
            const Fd f(OpenForCompare(file));
            unsigned char byte = 0;
            if (!f.valid() || ::pread(f.get(), &byte, 1, 0) < 0)
                return true;
        }
        return Saw(queue.get(), otherWatch);
    };
    return showsOn(dup, wa) || showsOn(keep, wb);
}

// flock(how | LOCK_NB): false only when another holds a lock that bars it.
bool Lock(int fd, int how) {
    for (;;) {
        if (::flock(fd, how | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return errno != EWOULDBLOCK;
    }
}

Verdict Refuse(const Zoek_Rec& duplicate, const std::string& reason) {
    Verdict refused;
    refused.Refusal = FillText(ResStrings::RemovalRefused, {duplicate.FileName, reason});
    return refused;
}

// Media mode: tags alike, bytes not. The two stay locked as compared, as a
// pair of equal copies does: another removal that keeps the duplicate and
// takes the kept copy must not send both to the trash.
Verdict BytesDiffer(Fd kept, Fd duplicate) {
    Verdict differing;
    differing.SameBytes = false;
    differing.KeptLock = std::move(kept);
    differing.DuplicateLock = std::move(duplicate);
    return differing;
}

// Whether the open file still shows the times the walk recorded. A record
// with no change time (made by hand) is not held to it.
bool AsWalked(const struct stat& st, const Zoek_Rec& rec) {
    if (rec.ChangedNs == 0)
        return true;
    const std::int64_t modified = platform::NanosecondsOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    const std::int64_t changed = platform::NanosecondsOf(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    return modified == rec.ModifiedNs && changed == rec.ChangedNs;
}

bool Is(const struct stat& st, const ReachedFile& file) {
    return static_cast<std::uint64_t>(st.st_dev) == file.Device &&
           static_cast<std::uint64_t>(st.st_ino) == file.Inode;
}

} // namespace

std::optional<std::string> ReachFile(const Zoek_Rec& rec, ReachedFile& out) {
    out.Trail = rec.Folder ? rec.Folder : TrailOfUncheckedPath(FolderOf(rec.FileName));
    out.Name = BaseNameOf(rec.FileName);
    TrailOpen opened = OpenTrail(*out.Trail);
    if (!opened.Fd.valid())
        return opened.Reason;
    out.Dir = std::move(opened.Fd);
    // One look for the identity and the times alike.
    struct statx sx {};
    if (::statx(out.Dir.get(), out.Name.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME | STATX_MTIME | STATX_CTIME,
                &sx) != 0) {
        out.Found = false;
        out.Error = errno;
        return std::nullopt;
    }
    out.Found = true;
    out.Device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    out.Inode = sx.stx_ino;
    out.Regular = S_ISREG(sx.stx_mode);
    out.Size = sx.stx_size;
    out.Created = CreatedTimeOf(sx);
    const FileStamp stamp = StampOf(sx);
    out.ModifiedNs = stamp.ModifiedNs;
    out.ChangedNs = stamp.ChangedNs;
    return std::nullopt;
}

bool IsListedFile(const Zoek_Rec& rec, const ReachedFile& file) {
    if (rec.Device == 0 && rec.Inode == 0)
        return true;
    if (rec.Created != 0 && file.Created != 0 && rec.Created != file.Created)
        return false;
    return rec.Device == file.Device && rec.Inode == file.Inode;
}

Verdict VerifyDuplicate(const Zoek_Rec& kept, const Zoek_Rec& duplicate, bool filesMode,
                        const std::function<void()>& pump, ReachedFile& dup, ReachedFile* keptOut) {
    const std::string& keptName = kept.FileName;
    if (kept.FileName == duplicate.FileName)
        return Refuse(duplicate, FillText(ResStrings::RefusedSameFile, {keptName}));
    ReachedFile keepHere;
    ReachedFile& keep = keptOut ? *keptOut : keepHere;
    if (auto why = ReachFile(kept, keep))
        return Refuse(duplicate, FillText(ResStrings::RefusedKeptUnreachable, {keptName, *why}));
    if (!keep.Found)
        return Refuse(duplicate, FillText(ResStrings::RefusedKeptGone, {keptName}));
    if (auto why = ReachFile(duplicate, dup))
        return Refuse(duplicate, *why);
    if (dup.Found && dup.Device == keep.Device && dup.Inode == keep.Inode)
        return Refuse(duplicate, FillText(ResStrings::RefusedSameFile, {keptName}));
    // A file seen through an overlay is one of its layers' files under the
    // overlay's device: the two copies may be one file, and removing one
    // (the layer's file, or the overlay's name of an upper file) would
    // take the other with it.
    if (dup.Found && dup.Device != keep.Device &&
        (OnOverlay(keep.Dir.get()) || OnOverlay(dup.Dir.get())))
        return Refuse(duplicate, FillText(ResStrings::RefusedOverlay, {keptName}));
    if (!keep.Regular)
        return Refuse(duplicate, FillText(ResStrings::RefusedKeptNotFile, {keptName}));
    if (!dup.Found || !dup.Regular)
        return Refuse(duplicate, ResStrings::RefusedNotFile);
    if (!IsListedFile(kept, keep))
        return Refuse(duplicate, FillText(ResStrings::RefusedKeptReplaced, {keptName}));
    if (!IsListedFile(duplicate, dup))
        return Refuse(duplicate, ResStrings::RefusedReplaced);
    if (keep.Size != dup.Size && filesMode)
        return Refuse(duplicate, FillText(ResStrings::RefusedDiffers, {keptName}));

    Fd a(OpenForCompare(keep));
    if (!a.valid())
        return Refuse(duplicate, FillText(ResStrings::RefusedUnreadable,
                                          {keptName, platform::SystemText(errno)}));
    Fd b(OpenForCompare(dup));
    if (!b.valid())
        return Refuse(duplicate, FillText(ResStrings::RefusedUnreadable,
                                          {keptName, platform::SystemText(errno)}));
    // What we opened must be what we looked at: a swap in between would make
    // the comparison speak for the wrong files.
    struct stat fa {
    }, fb{};
    if (::fstat(a.get(), &fa) != 0 || ::fstat(b.get(), &fb) != 0)
        return Refuse(duplicate, FillText(ResStrings::RefusedUnreadable,
                                          {keptName, platform::SystemText(errno)}));
    if (!Is(fa, keep) || !S_ISREG(fa.st_mode))
        return Refuse(duplicate, FillText(ResStrings::RefusedKeptNotFile, {keptName}));
    if (!Is(fb, dup) || !S_ISREG(fb.st_mode))
        return Refuse(duplicate, ResStrings::RefusedNotFile);
    keep.ComparedMtimeNs = platform::NanosecondsOf(fa.st_mtim.tv_sec, fa.st_mtim.tv_nsec);
    dup.ComparedMtimeNs = platform::NanosecondsOf(fb.st_mtim.tv_sec, fb.st_mtim.tv_nsec);
    keep.ComparedSize = static_cast<std::uint64_t>(fa.st_size);
    dup.ComparedSize = static_cast<std::uint64_t>(fb.st_size);
    // One file seen through two mounts. A network file system hands on the
    // inode numbers of the server's disk: the same number, size and time
    // under another device is most likely the same file, mounted back. A
    // view that numbers files its own way (FUSE) still hands on their
    // times, and while a copy can take over a file's modification time,
    // only the kernel sets the change time: both times equal to the
    // nanosecond, where either side is such a view, is one file seen
    // twice, as through two views of one folder, which see nothing of each
    // other's opens. (Two local disks alone never show one file: copies
    // written there in one clock tick share both times.)
    const std::int64_t changedA = platform::NanosecondsOf(fa.st_ctim.tv_sec, fa.st_ctim.tv_nsec);
    const std::int64_t changedB = platform::NanosecondsOf(fb.st_ctim.tv_sec, fb.st_ctim.tv_nsec);
    const bool sameTimes = fa.st_size == fb.st_size &&
                           keep.ComparedMtimeNs == dup.ComparedMtimeNs && changedA == changedB;
    if (fa.st_dev != fb.st_dev && fa.st_size == fb.st_size &&
        keep.ComparedMtimeNs == dup.ComparedMtimeNs &&
        (fa.st_ino == fb.st_ino || (sameTimes && (ServesFilesKeptElsewhere(keep.Dir.get()) ||
                                                  ServesFilesKeptElsewhere(dup.Dir.get())))))
        return Refuse(duplicate, FillText(ResStrings::RefusedSeenTwice, {keptName}));
    // One file under two names of one mount. exfat-fuse and fusefat number
    // files by the name they were looked up by, so on a case-insensitive
    // stick "q/one" and "Q/one" (two locations, or a result edited by
    // hand) are one file under two inode numbers, with all else alike.
    if (fa.st_dev == fb.st_dev && sameTimes &&
        platform::SameIgnoringCase(PathOf(keep.Dir.get(), keep.Name),
                                   PathOf(dup.Dir.get(), dup.Name)))
        return Refuse(duplicate, FillText(ResStrings::RefusedTwoNames, {keptName}));

    // Locks that the file system cannot take (some network file systems)
    // are gone without; one that another holds refuses.
    if (!Lock(a.get(), LOCK_SH) || !Lock(b.get(), LOCK_EX))
        return Refuse(duplicate, FillText(ResStrings::RefusedLocked, {keptName}));

    // Media mode: a pair whose bytes differ is grouped by the tags the walk
    // read. Either file written to since (retagged, re-encoded, another
    // file renamed into place) may no longer carry them, and the duplicate
    // would go as the twin of a file whose tags are not its own.
    const auto differing = [&]() -> Verdict {
        if (!AsWalked(fa, kept))
            return Refuse(duplicate, FillText(ResStrings::RefusedKeptReplaced, {keptName}));
        if (!AsWalked(fb, duplicate))
            return Refuse(duplicate, ResStrings::RefusedReplaced);
        return BytesDiffer(std::move(a), std::move(b));
    };
    if (!filesMode && fa.st_size != fb.st_size)
        return differing();

    int err = 0;
    switch (CompareContents(a.get(), b.get(), pump, err)) {
    case Compare::Equal: {
        if (fa.st_dev != fb.st_dev && OpensShowOnEachOther(a.get(), b.get(), keep, dup))
            return Refuse(duplicate, FillText(ResStrings::RefusedSeenTwice, {keptName}));
        Verdict held;
        held.KeptLock = std::move(a);
        held.DuplicateLock = std::move(b);
        return held;
    }
    case Compare::Differs:
        if (filesMode)
            return Refuse(duplicate, FillText(ResStrings::RefusedDiffers, {keptName}));
        return differing();
    case Compare::Unreadable:
        break;
    }
    return Refuse(duplicate,
                  FillText(ResStrings::RefusedUnreadable, {keptName, platform::SystemText(err)}));
}

std::optional<std::string> CheckBeforeRemoval(const Zoek_Rec& kept, const Zoek_Rec& duplicate,
                                              bool filesMode, const std::function<void()>& pump) {
    ReachedFile dup;
    return VerifyDuplicate(kept, duplicate, filesMode, pump, dup).Refusal;
}

} // namespace quelvo
