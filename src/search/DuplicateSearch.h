#pragma once
#include "search/FileScanner.h"
#include "search/FoundFiles.h"
#include "search/HashCache.h"
#include "search/HashPool.h"
#include "search/KeyList.h"
#include "search/MediaTag.h"
#include "search/PathGlob.h"
#include "search/SearchProgress.h"
#include "search/Stages.h"
#include "search/Throttle.h"
#include "search/WalkCheck.h"
#include "search/WalkList.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quelvo {

// What a run tells its caller while it works. Every call comes on the thread
// that called Run(). Pump() is the caller's chance to service its user (a
// window's events): it comes at least every ~15 ms in every phase, and the
// caller may then request a stop on the run's token (SearchSettings::Stop),
// call Abort(), or empty the store; the run notices and never touches a
// discarded record.
class SearchObserver {
public:
    virtual ~SearchObserver() = default;
    virtual void Pump() {}
    // A folder is about to be listed (path without trailing separator).
    virtual void BeginFolder(const std::string& /*folder*/) {}
    // The walk recorded a file (path valid during the call only).
    virtual void FoundFile(const std::string& /*path*/) {}
    // One directory entry was looked at.
    virtual void Progress() {}
    // The walk was told to abort while walking.
    virtual void Aborted() {}
    // The status line, StatusText() of Progress(): at most ~30 a second,
    // the last of each phase always.
    virtual void Status(const std::string& /*text*/) {}
    // A file could not be opened or read for its checksum; the run goes on.
    virtual void Warning(const std::string& /*text*/) {}
    // A folder of the walk could not be opened (err: the errno); it counts
    // as empty and the run goes on.
    virtual void FolderUnreadable(const std::string& /*folder*/, int /*err*/) {}
    // Entries of a folder could not be looked at (err: the errno, EACCES):
    // their files are left out and the run goes on. Once a folder.
    virtual void FolderEntriesUnreadable(const std::string& /*folder*/, int /*err*/) {}
};

struct SearchSettings {
    std::vector<std::string> Locations; // walked in this order
    std::vector<std::string> Masks;     // none: every file
    bool Recursive = true;
    std::uint64_t MinimumSize = 1; // below 1 counts as 1: empty files are never twins
    std::uint64_t MaximumSize = ~std::uint64_t{0};
    // Paths below a location, relative to it, that the walk leaves out; an
    // excluded folder is not entered.
    std::vector<PathGlob> Exclusions;
    // Stay on each location's own mount.
    bool OneFileSystem = false;
    // Files mode: digests of earlier runs, for files unchanged since (none:
    // every file is read). A file found there is not read; what is read
    // goes back into it. Used from the run's thread only.
    DigestCache* Cache = nullptr;
    // With a cache: how long before the run a file must have last changed
    // for what is read of it to be kept, at least 2 s. 0: the kernel's
    // writeback delay and a margin (CacheSettleFromKernel).
    std::chrono::seconds CacheSettle{0};
    bool FilesMode = true;
    // Media mode: read afresh at every file, so a change during the walk
    // applies from the next file on.
    std::function<MediaCriteria()> Criteria;
    std::function<bool()> SkipEmptyTexts; // "Don't use empty strings in result."
    char DecimalSeparator = '.';
    // Threads that read files, at most: the hashing workers (a large file's
    // second reader among them) and, after them, the last check of the
    // twins. 0: one per processor, less one while the walk runs.
    unsigned Threads = 0;
    // Longest stretch without a Pump() call. A test may set 0 to be called
    // at every chance.
    std::chrono::milliseconds PumpInterval{15};
    // The user's Stop (or a closing window, or Ctrl+C). Checked by the folder
    // loop, at every directory entry, when a file is recorded, and by the
    // passes between records; a stop source that is never asked makes a run
    // that goes to its end.
    std::stop_token Stop{};
};

// How long a file written through a shared memory mapping may hold bytes
// its times do not tell of: pages it dirtied are written back (and made
// to report their next write) within the kernel's expiry and writeback
// intervals (vm.dirty_expire_centisecs, vm.dirty_writeback_centisecs), so
// a file whose last change is older than both and a margin shows any later
// write in its times. At least 2 s (a file system's clock tick).
std::chrono::seconds CacheSettleFromKernel();

// How the digests a run keeps are made: a cache written under others is
// begun afresh (HashCache::Open).
inline std::string DigestParameters() {
    return "prefix=" + std::to_string(PrefixBytes) + ";small=" + std::to_string(SmallFileBytes) +
           ";sum=crc32,xxh3-128,layout-1";
}

// How the run ended, so that a window can finish as the run demands.
struct SearchOutcome {
    // Left early: a Stop or close seen by the folder loop, the size pass or
    // the media test. The store and key list are empty.
    bool EarlyExit = false;
    // The result columns are due: files mode after the checksum pass ran
    // (some size had a twin); media mode after the media test ran.
    bool ColumnsCreated = false;
    bool FilesLayout = true; // which columns
};

// One search at a time, on the calling thread; hashing uses a small pool of
// workers whose results only the calling thread takes in.
//
// Files mode keeps what the walk found in a compact list of its own and
// appends a Zoek_Rec to the store only for the files that end up in the
// result, when the checksum pass ends: a large tree then costs a fraction of
// the memory, and the store holds nothing that a list could show half-done.
// Media mode appends a record per file found, as the walk goes.
//
// Result, files mode: the store holds exactly the records that have a twin -
// equal size, equal CRC-32 text and equal 128-bit content key - sorted by Crc
// (then size text, size and key, so each group of equal content stands
// together even when two groups share a CRC text), scan order within a group.
// A file that could not be hashed (not opened, or a read error midway) is
// nobody's twin, and so is one that is no longer the file the walk listed
// (device, inode, size) when the result is built; each such file gives a
// warning and the run goes on. A file gone between the listing and its
// recording is passed over without a word.
// Media mode: the records whose non-empty media key occurs at least twice,
// byte for byte, sorted by Artist, scan order among equal artists.
//
// Every record carries the trail of folders from its location down to its
// folder as the walk met them (Zoek_Rec::Folder); records of one folder
// share one trail. Paths of any length are found, read and checked.
//
// Errors: what cannot go on (no memory, a search too large to index) ends
// the run by exception; the store and key list are then empty. The caller
// shows e.what().
// A location as the file system lists it: on FUSE, a step its folder does
// not list takes the spelling of the one entry equal to it but for case
// (a case-insensitive stick numbers "Q" apart from the listed "q").
std::string ListedSpelling(const std::string& location);

class DuplicateSearch {
public:
    SearchOutcome Run(const SearchSettings& settings, FoundFiles& store, KeyList& keys,
                      SearchObserver& observer);

    // The Stop press and the close handler: aborts the walk (raising the
    // abort event at once) if it is walking, else nothing. Callable from
    // inside any observer call.
    void Abort() { scanner_.Abort(); }
    bool IsWalking() const { return scanner_.IsWalking(); }
    const SearchProgress& Progress() const { return progress_; }

private:
    class Events;
    friend class Events;
    using Entry = WalkList::Entry;

    void MaybePump();
    // The two questions every loop asks after a pump (see SearchObserver).
    bool Stopped() const;
    bool StoreDiscarded() const;
    bool Interrupted() const;
    void Record(const std::string& path, const ScannedFile& file);
    void RecordMedia(const std::string& path, const ScannedFile& file);
    void Queue(std::uint32_t index);
    bool FromCache(std::uint32_t index, bool large);
    bool CacheTrusts(std::uint32_t index);
    void Remember(const HashResult& result, const CachedHashes& hashes);
    void StoreRemembered();
    void Dispatch(bool all = false);
    void QueueWhole(std::uint32_t index);
    bool Drain();
    void TakeResults(std::chrono::milliseconds wait, bool duringWalk);
    bool SizePass(SearchOutcome& outcome);
    void ChecksumPass(SearchOutcome& outcome);
    bool MediaTest(SearchOutcome& outcome);
    // The stamp the walk saw of a file (with a cache only: times_ is kept
    // for cache runs).
    FileStamp StampOf(std::uint32_t index) const;
    // sizeText: SizeText of e.Size, made by the caller.
    Zoek_Rec RecordOf(const Entry& e, const CheckedTimes& times, const std::string& sizeText) const;
    // The status line's subject: a path (walk), or a walk entry whose path
    // is only put together when the text is shown (passes).
    void Offer(const std::string& path);
    void Offer(const Entry& e);
    void StatusWaiting();
    void Flush();
    void Release();
    FolderTrailPtr TrailOf(std::uint32_t scanFolder);
    HashJob JobOf(std::uint32_t index, bool prefixOnly);

    FileScanner scanner_;
    SearchProgress progress_;
    const SearchSettings* settings_ = nullptr;
    FoundFiles* store_ = nullptr;
    SearchObserver* observer_ = nullptr;
    std::size_t expectedCount_ = 0;
    Throttle pump_;
    std::chrono::steady_clock::time_point lastStatus_{};
    bool statusPending_ = false;
    unsigned entriesUnpumped_ = 0; // walk entries since the pump was last considered
    unsigned textsUnchecked_ = 0;  // status texts offered since the clock was last read
    std::string pendingPath_;
    const Entry* pendingEntry_ = nullptr;

    WalkList walked_;
    // A trail per folder of the scanner's table, made when first needed.
    std::vector<FolderTrailPtr> trails_;
    // Hashing starts during the walk: as soon as a size has a second file,
    // both are queued, and later files of that size follow at once.
    std::unique_ptr<HashPool> pool_;
    std::vector<HashJob> queued_;       // handed to the pool in batches
    std::deque<std::uint32_t> waiting_; // walk entries to hash, not yet made jobs
    std::size_t sent_ = 0, taken_ = 0;  // jobs made, results taken in
    struct SizeHash {
        std::size_t operator()(std::uint64_t size) const {
            return std::hash<std::uint64_t>()(size);
        }
    };
    SecondOfAKind<std::uint64_t, SizeHash> bySize_;
    // Large files by size and first bytes: the second file of a pair makes
    // both worth reading whole, while the walk goes on.
    struct SizeAndPrefix {
        std::uint64_t size, prefix;
        bool operator==(const SizeAndPrefix&) const = default;
    };
    struct SizeAndPrefixHash {
        std::size_t operator()(const SizeAndPrefix& k) const {
            return static_cast<std::size_t>(k.prefix ^ (k.size * 0x9E3779B97F4A7C15ull));
        }
    };
    SecondOfAKind<SizeAndPrefix, SizeAndPrefixHash> byPrefix_;
    std::vector<HashResult> results_;
    // With a cache: each walk entry's times, and what was read and waits
    // to be stored once the file is seen unchanged since.
    struct Times {
        std::int64_t Modified, Changed;
    };
    std::deque<Times> times_;
    // Each walk entry's change time, with or without a cache: the last
    // check wants it unchanged, since a file written in place after its
    // read keeps its device, inode and size but not its bytes.
    std::deque<std::int64_t> walkChanged_;
    struct Learned {
        std::uint32_t Index;
        CachedHashes Hashes;
        bool ReadAsWalked; // the read itself showed the walk's stamp
    };
    std::vector<Learned> learned_;
    std::int64_t runStartNs_ = 0;
    std::int64_t settleNs_ = 0; // see SearchSettings::CacheSettle
    // By device: whether the cache may stand for its files (see CacheTrusts).
    std::unordered_map<std::uint64_t, bool> cacheTrusted_;
    std::string cwd_; // with a trailing separator, for relative locations' paths
};

} // namespace quelvo
