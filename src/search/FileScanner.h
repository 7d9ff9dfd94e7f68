#pragma once
#include "search/FlatMap.h"
#include "search/FolderReaders.h"
#include "search/IdentitySet.h"
#include "search/IoRing.h"
#include "search/PathGlob.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

struct statx;

namespace quelvo {

// What the walk knows of a file when it reports it, from the directory
// information it read anyway: no second query per file.
struct ScannedFile {
    std::uint64_t Size = 0;    // bytes, all 64 bits
    std::uint64_t Created = 0; // Windows file time; 0 where the file system keeps no birth time
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t ModifiedNs = 0; // since 1970, in nanoseconds
    std::int64_t ChangedNs = 0;  // status change, likewise
    std::uint32_t Folder = 0;    // its folder, an index in FileScanner::Folders()
    int FolderFd = -1;           // that folder, open during the FindFile call
};

// A folder the walk listed: where it hangs, its name, and the identity it had
// when the walk opened it.
struct ScannedFolder {
    static constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::size_t NameAt = 0; // in the scanner's name store
    std::uint32_t NameLength = 0;
    std::uint32_t Parent = kNoParent; // kNoParent: a location; Name is its path as given
};

// The kind of pseudo file system (the kernel's views of itself: "proc",
// "sysfs", ...) the open folder fd lies on; null for any other. The walk
// leaves such a folder out below a location; a location named so is walked
// as asked.
const char* PseudoFileSystemName(int fd);
// The same for a folder named by its path, a link there followed as the
// walk follows one given as a location; null when it cannot be opened.
const char* PseudoFileSystemOf(const std::string& folder);

// A file's birth time as ScannedFile::Created gives it, from a statx()
// answer that was asked for STATX_BTIME.
std::uint64_t CreatedTimeOf(const struct statx& sx);

// The walker's events, raised on the thread that called Search().
class ScanEvents {
public:
    virtual ~ScanEvents() = default;
    // A folder is about to be listed. The path has no trailing separator
    // (except the root "/").
    virtual void BeginScanDir(const std::string& folder) = 0;
    // A file passed all tests. path is valid only during the call. A file
    // gone between the listing and the look at it is passed over.
    virtual void FindFile(const std::string& path, const ScannedFile& file) = 0;
    // One directory entry was looked at ("." and ".." included).
    virtual void Progress() = 0;
    // Abort() was called while walking.
    virtual void Aborted() = 0;
    // A folder met in the walk could not be opened (err: the errno; never
    // for one gone or turned into something else since its listing). It
    // counts as empty and the walk goes on.
    virtual void FolderUnreadable(const std::string& /*folder*/, int /*err*/) {}
    // Entries of a folder that was listed could not be looked at (err:
    // EACCES, a folder that may be read but not searched), once for the
    // folder, after its entries. Those files are left out and the walk goes
    // on.
    virtual void FolderEntriesUnreadable(const std::string& /*folder*/, int /*err*/) {}
};

// Walks a folder tree and reports the files that pass its tests: not
// hidden-and-system, within the size bounds, name matching a mask (no
// masks: every name), path below the root matching no exclusion (an excluded
// folder is not entered), and, when asked, on the root's own mount. Per folder: the begin event,
// then the entries in listing order, then the subfolders, depth first, in listing order. A folder
// that cannot be listed counts as empty; a missing root gives nothing.
//
// Symbolic links below the root are never followed, to files or folders:
// a followed link shows one file twice, and removing the "duplicate" would
// delete the only copy. For the same reason each folder is walked once and
// each file (device, inode) reported once until ForgetVisited(), whichever
// root reaches it first: overlapping roots, hard links and a file mounted
// over another never make a file its own twin. A root that is itself a link
// to a folder is followed, as the user named it.
//
// Below a root the walk leaves out what is not the user's files: the user's
// trash (its copies would be "duplicates" of the files they came from, and
// removing the live one would leave only the trashed one), the trash folders
// at the top of a mounted file system (.Trash, .Trash-<uid>), and the
// kernel's pseudo file systems (proc, sysfs and the like), whose files change
// as they are read. A root the user names there is walked as asked.
class FileScanner {
public:
    FileScanner();
    ~FileScanner();
    FileScanner(const FileScanner&) = delete;
    FileScanner& operator=(const FileScanner&) = delete;

    void ClearMasks() { masks_.clear(); }
    void AddMask(const std::string& mask);
    void SetMinimumSize(std::uint64_t bytes) { minimumSize_ = bytes; }
    void SetMaximumSize(std::uint64_t bytes) { maximumSize_ = bytes; }
    // Paths below the root (relative to it) to leave out, files and folders.
    void SetExclusions(std::vector<PathGlob> globs) { exclusions_ = std::move(globs); }
    // Stay on the mount the root is on: no folder or file of another mount
    // (a bind mount of the same file system included) is walked.
    void SetOneFileSystem(bool on) { oneFileSystem_ = on; }
    void SetRecursive(bool on) { recursive_ = on; }
    void SetRootDirectory(const std::string& root) { root_ = root; }
    void SetEvents(ScanEvents* events) { events_ = events; }
    // Threads that read folders ahead of the walk (0: the walk reads each
    // folder itself). The events and their order are the same either way.
    void SetReaders(unsigned threads) { readerThreads_ = threads; }
    // Readers once the walk is found waiting on its storage, started then
    // or added to those running: folders and file status not in the page
    // cache, read from the disk or asked of a network file system's
    // server. The walk is then bound by the storage's latency, not by a
    // processor, and folders read side by side keep more requests in
    // flight. Later locations of the same run start with them. 0: never.
    void SetDiskReaders(unsigned threads) { diskReaderThreads_ = threads; }
    // Whether a walk since ForgetVisited() found itself waiting on its
    // storage.
    bool WaitedOnDisk() const { return waitedOnDisk_; }
    // What the walking thread has done so far that tells a waiting walk:
    // 512-byte blocks read from a disk, and the times it went to sleep of
    // its own accord (waiting for a reply, from a disk or a server).
    struct WalkWaits {
        long BlocksRead = 0;
        long Sleeps = 0;
    };
    // For tests: what stands in for the kernel's counts (null: the kernel's).
    void SetDiskProbe(std::function<WalkWaits()> probe) { diskProbe_ = std::move(probe); }
    // Starts a new run: every folder and file may be reported again, and the
    // folder table starts empty.
    void ForgetVisited();
    // The walk is over: gives back the memory of the sets that keep folders
    // and files from being reported twice. The folder table stays.
    void ReleaseVisitedSets();

    // Every folder listed since ForgetVisited(), in the order they were begun.
    const std::vector<ScannedFolder>& Folders() const { return folderTable_; }
    std::string_view NameOf(const ScannedFolder& folder) const {
        return std::string_view(folderNames_).substr(folder.NameAt, folder.NameLength);
    }

    // Walks from the root; returns when done or aborted. May throw what an
    // event handler throws.
    void Search();
    // While walking: mark the walk aborted and raise the abort event at once.
    // Otherwise nothing. Safe to call from inside an event.
    void Abort();
    bool IsWalking() const { return walking_; }
    // Closes now the folders the walk has left but not closed yet, to give
    // their descriptors to an open that was refused for want of them. From
    // inside an event on the walking thread only.
    void CloseLeftFolders() noexcept { CloseAll(); }
    // How the ring that closes the folders is made (tests: no ring, or one
    // that lacks the close operation or breaks down).
    void SetRingOptions(const RingOptions& options) { ringOptions_ = options; }

private:
    struct Identity {
        std::uint64_t device, inode;
        bool operator==(const Identity&) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const Identity& id) const {
            return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
        }
    };

    struct Parent {
        int anchorFd;            // a folder held open above the one to open
        std::size_t anchorDepth; // its depth
        std::uint32_t index;     // in folderTable_
        std::uint64_t device;
    };
    void WalkFolder(const Parent& parent, const std::string& name, std::size_t depth,
                    FolderRead* read);
    int OpenFolder(const Parent& parent, const std::string& name, std::size_t depth);
    bool LeftOut(int fd, const struct stat& st, const std::string& name,
                 const Parent& parent) const;
    void FindUserTrash();
    EntryRules Rules() const;
    // path_ from the root on: the folder being listed below the root.
    std::string_view RelativeFolder() const { return std::string_view(path_).substr(levelEnd_[0]); }
    // The folder being entered, as its events name it: no trailing
    // separator, except for the root "/".
    std::string FolderPath() const {
        return path_.size() > 1 ? path_.substr(0, path_.size() - 1) : path_;
    }
    // Whether the folder in path_ is left out.
    bool Excluded() const;
    bool OtherMount(std::uint64_t device, bool haveMount, std::uint64_t mount) const;
    // Reports the entry if it is a file that passes; true if it is a
    // subfolder to walk. known: what a reader found, or null to look now.
    bool ConsiderEntry(int dirFd, const char* name, bool typeUnknown, const EntryFacts* known);
    void PostSubfolders(int fd, std::uint64_t device, std::size_t depth,
                        const std::vector<std::string>& subfolders,
                        std::vector<FolderReaders::Job>& jobs, std::size_t from = 0);
    void StartReaders(unsigned threads);
    // Every so many folders: whether this thread read from the disk since
    // the last look, enough to call for the disk readers.
    void WatchForDisk();
    void CloseLater(int fd) noexcept;
    void CloseAll() noexcept;

    std::vector<std::string> masks_;
    std::uint64_t minimumSize_ = 1;
    std::uint64_t maximumSize_ = ~std::uint64_t{0};
    std::vector<PathGlob> exclusions_;
    bool oneFileSystem_ = false;
    // The root's device and, where the kernel tells it, mount id.
    std::uint64_t rootDevice_ = 0;
    std::uint64_t rootMount_ = 0;
    bool haveRootMount_ = false;
    bool recursive_ = true;
    std::string root_;
    ScanEvents* events_ = nullptr;
    unsigned readerThreads_ = 0;
    unsigned diskReaderThreads_ = 0;
    std::unique_ptr<FolderReaders> readers_; // while walking, when asked for
    // The storage watch: folders until the next look, this thread's counts
    // at the last one, and how many looks in a row found it sleeping.
    std::function<WalkWaits()> diskProbe_;
    unsigned foldersToDiskCheck_ = 0;
    WalkWaits lastLook_;
    bool looked_ = false;
    int sleepyLooks_ = 0;
    bool waitedOnDisk_ = false;
    bool walking_ = false;
    bool aborted_ = false;
    std::string path_; // folder being listed, with a trailing separator
    FlatMap<Identity, char, IdentityHash> folders_;
    IdentitySet files_;
    // path_'s length at each depth of the folder being walked.
    std::vector<std::size_t> levelEnd_;
    std::vector<ScannedFolder> folderTable_;
    std::uint32_t folderIndex_ = 0; // the folder being listed
    bool entryDenied_ = false;      // an entry of it could not be looked at
    std::string folderNames_;
    Identity userTrash_{};
    bool haveUserTrash_ = false;
    std::unique_ptr<char[]> listing_; // directory entries as read, reused by every folder
    // Folders the walk has left, closed a batch at a time.
    std::unique_ptr<IoRing> ring_;
    RingOptions ringOptions_;
    std::thread::id ringThread_;
    bool ringTried_ = false;
    static constexpr std::size_t kCloseBatch = 64;
    int toClose_[kCloseBatch] = {};
    std::size_t closeCount_ = 0;
};

} // namespace quelvo
