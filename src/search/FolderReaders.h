#pragma once
#include "search/PathGlob.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace quelvo {

// ".Trash" or ".Trash-" and digits: the names a mounted file system's own
// trash folder takes at its top.
bool IsTopTrashName(std::string_view name);

// What the walk needs of one directory entry that may be a file, as one
// statx() answered it.
struct EntryFacts {
    enum class State : std::uint8_t {
        Passed, // the name fails the masks or exclusions: never looked at
        Gone,   // the query failed (gone since the listing, or not ours to see)
        Denied, // the query was refused (EACCES): a folder we may list but not enter
        Known,
    };
    State What = State::Passed;
    std::uint16_t Mode = 0;
    bool HasBirth = false;
    bool HasMount = false;
    std::uint32_t DevMajor = 0;
    std::uint32_t DevMinor = 0;
    std::uint64_t Size = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Mount = 0;
    std::uint64_t Created = 0; // as ScannedFile::Created
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
};

// The name tests a file passes before it costs a query: the masks and the
// exclusions below the root. Read by several threads; nothing in it changes
// during a walk.
struct EntryRules {
    const std::vector<std::string>* Masks = nullptr;
    const std::vector<PathGlob>* Exclusions = nullptr;
    unsigned QueryMask = 0; // statx fields asked for

    bool NameMatches(std::string_view name) const;
    // relativeFolder: the folder below the root, ending in a separator
    // (empty for the root itself).
    bool Wanted(std::string_view relativeFolder, std::string_view name) const;
    // Looks at one entry of dirFd, the cheap name test first where the type
    // is known to be a regular file.
    EntryFacts LookAt(int dirFd, const char* name, std::size_t length, bool typeUnknown,
                      std::string_view relativeFolder) const;
};

class FolderJob;

// One folder as a reader found it: open, its status, and (when Listed) its
// whole listing with an answer for each entry that may be a file.
struct FolderRead {
    int Fd = -1;   // owned by whoever holds this
    int Error = 0; // why it could not be opened (with Fd -1)
    struct stat Status {};
    bool IsFolder = false; // Status read, and a folder
    // Left unlisted where the walk may leave the folder out (another
    // device, a trash name, the user's trash): the walk lists it itself.
    bool Listed = false;
    std::vector<char> Listing; // getdents64 records, as read
    // One per entry that is a regular file or of unknown type ("." and ".."
    // aside), in listing order.
    std::vector<EntryFacts> Facts;
    // Where the folder stays open while the walk is in it: one job per
    // subfolder, in listing order (an excluded one never read), already
    // handed to the readers. They read Fd: whoever holds this takes or
    // drops them all before closing it.
    std::vector<FolderJob> Children;

    std::size_t Bytes() const { return Listing.capacity() + Facts.capacity() * sizeof(EntryFacts); }
};

// A folder to read: its name in a parent that stays open until the job is
// taken or dropped. Stays where it is from the moment it is posted.
class FolderJob {
public:
    FolderJob() = default; // nothing to read
    // relative: the folder below the root with a separator, where
    // exclusions are set. depth: the folder's, 0 for a location.
    FolderJob(int parentFd, std::string name, std::uint64_t parentDevice, std::string relative,
              std::size_t depth)
        : parentFd_(parentFd), parentDevice_(parentDevice), depth_(depth), name_(std::move(name)),
          relative_(std::move(relative)), state_(State::Idle) {}

private:
    friend class FolderReaders;
    enum class State : std::uint8_t { Idle, Pending, Running, Done, Taken };
    int parentFd_ = -1;
    std::uint64_t parentDevice_ = 0;
    std::size_t depth_ = 0;
    std::string name_;
    std::string relative_;
    State state_ = State::Taken;
    bool gaveUp_ = false; // the reader stopped part way
    FolderRead result_;
};

// Threads that do the system calls of folders ahead of the walk: open a
// subfolder by its name in its (held open) parent without following a link,
// read its status and its listing, and query the entries that may be files.
// A reader that lists a folder goes on to its subfolders, depth first, as
// the walk will; the walk posts those of a folder it lists itself. When it
// reaches one it takes it: a folder already read is handed over, one being
// read is waited for, one not begun is left to the walk. At most kMaxHeld
// folders (and about kMaxHeldBytes of listings) are held ahead, so a large
// tree cannot exhaust descriptors or memory.
class FolderReaders {
public:
    using Job = FolderJob;
    struct Setup {
        EntryRules Rules;
        bool HaveTrash = false;
        std::uint64_t TrashDevice = 0;
        std::uint64_t TrashInode = 0;
        // Whether a folder at this depth stays open while its subfolders are
        // walked, so that they are opened by their names in it.
        bool (*HeldAt)(std::size_t depth) = nullptr;
    };

    static constexpr std::size_t kMaxHeld = 256;
    // Readers held back by the bound go on once the walk has taken this
    // many: not one wake-up per folder taken.
    static constexpr std::size_t kResumeAfter = 32;
    static constexpr std::size_t kMaxHeldBytes = std::size_t{32} << 20;

    // Throws std::system_error when no thread can be started.
    FolderReaders(unsigned threads, const Setup& setup);
    // Stops the readers; every job must have been taken or dropped.
    ~FolderReaders();
    FolderReaders(const FolderReaders&) = delete;
    FolderReaders& operator=(const FolderReaders&) = delete;

    // Jobs, in the order the walk will want them; they stay where they are
    // (and their parent open) until taken or dropped.
    void Post(std::vector<Job>& jobs);
    // The walk wants the folder: true with it in out when a reader read it
    // (waiting while one reads it); false when none had begun it, which is
    // then the walk's to do.
    bool Take(Job& job, FolderRead& out);
    // The walk leaves the folder: not begun is never begun, being read is
    // waited for, read is closed (its subfolders dropped first).
    void Drop(Job& job) noexcept;
    void Drop(std::vector<Job>& jobs) noexcept;
    // More readers, for a walk found waiting on the disk. Fewer start when
    // the system has no thread to spare.
    void AddReaders(unsigned count) noexcept;
    unsigned Readers() const { return static_cast<unsigned>(threads_.size()); }
    // Readers abandon what they are reading; for an aborted walk.
    void Abandon() noexcept { abandon_.store(true, std::memory_order_relaxed); }

private:
    bool Take(Job& job, FolderRead& out, bool help);
    void Run();
    void ReadNext(std::unique_lock<std::mutex>& lock, std::unique_ptr<char[]>& buffer);
    bool Read(Job& job, char* buffer);
    void AddChildren(Job& job);
    void Unqueue(Job& job);

    Setup setup_;
    std::mutex mutex_;
    std::condition_variable work_;  // readers wait here
    std::condition_variable ready_; // the walk waits here
    std::vector<Job*> stack_;       // the last posted is the first wanted
    std::size_t held_ = 0;          // running or read, not yet taken
    std::size_t heldBytes_ = 0;
    bool full_ = false; // held back until kResumeAfter more are taken
    bool stopping_ = false;
    std::atomic<bool> abandon_{false};
    std::atomic<unsigned> completed_{0}; // folders read, for a walk that spins
    std::atomic<unsigned> posted_{0};    // posts, for a reader that spins
    std::vector<std::thread> threads_;
    std::unique_ptr<char[]> helperBuffer_; // the walk's, when it reads a folder for the readers
};

} // namespace quelvo
