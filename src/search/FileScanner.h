#pragma once
#include "search/FlatMap.h"
#include "search/IoRing.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// What the walk knows of a file when it reports it, from the directory
// information it read anyway: no second query per file.
struct ScannedFile {
    std::uint64_t Size = 0;    // bytes, all 64 bits
    std::uint64_t Created = 0; // Windows file time; 0 where the file system keeps no birth time
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
};

struct statx;

// A file's birth time as ScannedFile::Created gives it, from a statx()
// answer that was asked for STATX_BTIME.
std::uint64_t CreatedTimeOf(const struct statx& sx);

// The listing named a file that was gone when the walk looked at it. Like a
// failed size query, this ends a search run.
class FileVanishedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The walker's events, raised on the thread that called Search().
class ScanEvents {
public:
    virtual ~ScanEvents() = default;
    // A folder is about to be listed. The path has no trailing separator
    // (except the root "/").
    virtual void BeginScanDir(const std::string& folder) = 0;
    // A file passed all tests. path is valid only during the call.
    virtual void FindFile(const std::string& path, const ScannedFile& file) = 0;
    // One directory entry was looked at ("." and ".." included).
    virtual void Progress() = 0;
    // Abort() was called while walking.
    virtual void Aborted() = 0;
};

// Walks a folder tree and reports the files that pass its tests: not
// hidden-and-system, at least the minimum size, name matching a mask (no
// masks: every name). Per folder: the begin event, then the entries in
// listing order, then the subfolders, depth first, in listing order. A
// folder that cannot be listed counts as empty; a missing root gives nothing.
//
// Symbolic links below the root are never followed, to files or folders:
// a followed link shows one file twice, and removing the "duplicate" would
// delete the only copy. For the same reason each folder is walked once and
// each file (device, inode) reported once until ForgetVisited(), whichever
// root reaches it first: overlapping roots and hard links never make a file
// its own twin. A root that is itself a link to a folder is followed, as the
// user named it.
class FileScanner {
public:
    FileScanner();
    ~FileScanner();
    FileScanner(const FileScanner&) = delete;
    FileScanner& operator=(const FileScanner&) = delete;

    void ClearMasks() { masks_.clear(); }
    void AddMask(const std::string& mask);
    void SetMinimumSize(std::uint64_t bytes) { minimumSize_ = bytes; }
    void SetRecursive(bool on) { recursive_ = on; }
    void SetRootDirectory(const std::string& root) { root_ = root; }
    void SetEvents(ScanEvents* events) { events_ = events; }
    // Starts a new run: every folder and file may be reported again.
    void ForgetVisited();

    // Walks from the root; returns when done or aborted. May throw
    // FileVanishedError (or what an event handler throws).
    void Search();
    // While walking: mark the walk aborted and raise the abort event at once.
    // Otherwise nothing. Safe to call from inside an event.
    void Abort();
    bool IsWalking() const { return walking_; }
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

    void WalkFolder(int parentFd, const std::string& name, std::size_t depth);
    bool NameMatches(const char* name, std::size_t length) const;
    void ConsiderEntry(int dirFd, const char* name, bool typeUnknown,
                       std::vector<std::string>& subfolders);
    void CloseLater(int fd) noexcept;
    void CloseAll() noexcept;

    std::vector<std::string> masks_;
    std::uint64_t minimumSize_ = 1;
    bool recursive_ = true;
    std::string root_;
    ScanEvents* events_ = nullptr;
    bool walking_ = false;
    bool aborted_ = false;
    std::string path_; // folder being listed, with a trailing separator
    FlatMap<Identity, char, IdentityHash> folders_;
    FlatMap<Identity, char, IdentityHash> linkedFiles_;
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
