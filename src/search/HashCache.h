#pragma once
#include "search/FileStamp.h"
#include "search/Zoek_Rec.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quelvo {

// What the search learns of a file's bytes. A file read only for its first
// bytes has HasPrefix alone; a file read whole has HasDigest.
struct CachedHashes {
    bool HasDigest = false;
    std::uint32_t Crc32 = 0;
    ContentKey Key;
    bool HasPrefix = false;
    std::uint64_t Prefix = 0;
};

// Where a search looks up what earlier runs learned of a file's bytes, and
// leaves what it learns. Used from the search's own thread only.
class DigestCache {
public:
    virtual ~DigestCache() = default;
    // What is known of a file with exactly this stamp.
    virtual std::optional<CachedHashes> Find(const FileStamp& stamp) = 0;
    // Records what is known now of the file at path with this stamp.
    virtual void Store(const FileStamp& stamp, const std::string& path,
                       const CachedHashes& hashes) = 0;
    // What was stored is written out.
    virtual void Flush() = 0;
    // Whether lookups are answered at their best speed now; false while the
    // cache is still getting ready (and the search may hold its lookups).
    virtual bool Ready() const { return true; }
    // About count lookups follow at once, and nothing else is left to do
    // meanwhile: the cache gets ready for them, or gives up on getting ready
    // where that would cost more than it saves.
    virtual void BeforeLookups(std::size_t /*count*/) {}
    // A lookup of this stamp follows soon, and the cache may ask the
    // processor for what that lookup will read: first far ahead of it
    // (soon false), then once more shortly before (soon true).
    virtual void Expect(const FileStamp& /*stamp*/, bool /*soon*/) const {}
};

// Digests kept between runs, in SQLite. Several runs may share one file at
// once (write-ahead log, busy timeout). Every row carries a check of its own
// fields, so a row damaged on disk is dropped, never used; a file SQLite
// cannot read is set aside (renamed with a ".broken-TIME" suffix) and a new
// one begun. The format's version and the hashing parameters are stored
// with it: a cache written under others starts afresh.
//
// Not for several threads at once: the search uses it from its own thread.
class HashCache final : public DigestCache {
public:
    // Opens (or creates) the cache at path; its folder is created when
    // missing. notice: what the user should hear of (a file set aside),
    // empty if nothing. None, with notice set, when no cache can be had:
    // the run goes on without one.
    // parameters: how the digests were made (prefix length, key layout);
    // a cache made under other parameters is emptied.
    static std::unique_ptr<HashCache> Open(const std::string& path, const std::string& parameters,
                                           std::string& notice);
    ~HashCache() override;
    HashCache(const HashCache&) = delete;
    HashCache& operator=(const HashCache&) = delete;

    // $XDG_CACHE_HOME/quelvo/hashes.sqlite (default ~/.cache/quelvo/...).
    static std::string DefaultPath();

    // Reads every entry into memory on a thread of its own, through a
    // connection of its own, while the caller goes on (a search walks
    // meanwhile). Until the reading is done, Find() asks SQLite one file at
    // a time; from then on it answers from memory, a lookup costing no
    // query. A cache too large to hold (more than kPreloadLimit entries), or
    // one that cannot be read this way, is left to the lookups one by one.
    // Call once, before Find().
    void Preload();
    // Whether lookups are answered from memory now.
    bool Preloaded() const { return loaded_.load(std::memory_order_acquire); }
    // False while the rows are being read in.
    bool Ready() const override { return !loading_.load(std::memory_order_acquire); }
    // Waits for the rows to be read in; for fewer than kWaitFrom lookups,
    // stops the reading instead: so few are quicker one by one than the
    // rest of a large table.
    void BeforeLookups(std::size_t count) override;
    // From memory only: far ahead, the index slot; shortly before, the row.
    void Expect(const FileStamp& stamp, bool soon) const override;
    static constexpr std::size_t kWaitFrom = 20000;
    static constexpr std::size_t kPreloadLimit = std::size_t{2} << 20;

    // What is known of a file with exactly this stamp.
    std::optional<CachedHashes> Find(const FileStamp& stamp) override;
    // Records what is known now; path is kept for pruning. Writes go out in
    // batches; Flush() (or the destructor) ends the batch.
    void Store(const FileStamp& stamp, const std::string& path,
               const CachedHashes& hashes) override;
    void Flush() override;

    // Drops every entry whose path no longer leads to a file with its
    // device and inode. Returns how many went.
    std::size_t Prune();

    std::size_t Hits() const { return hits_; }
    // The first error met while in use, if any (the cache then stops
    // answering, and the search reads files as without one). A file found
    // damaged only now is set aside at once, as Open() does, so that the
    // next run begins a new one.
    const std::string& Error() const { return error_; }

private:
    struct Db;
    explicit HashCache(std::unique_ptr<Db> db);
    void Fail(const std::string& what);

    struct Pending {
        FileStamp stamp;
        std::string path;
        CachedHashes hashes;
    };
    std::unique_ptr<Db> db_;
    std::string path_;
    std::vector<Pending> pending_;
    void EndReading();

    // One entry as the preloading thread read it: 72 bytes.
    struct Row {
        std::int64_t Device, Inode; // as SQLite orders them
        std::uint64_t Size;
        std::int64_t ModifiedNs, ChangedNs;
        std::uint32_t Crc32, Flags;
        std::uint64_t KeyLow, KeyHigh, Prefix;
    };
    void LoadRows();
    std::optional<CachedHashes> FindLoaded(const FileStamp& stamp) const;
    std::thread preloader_;
    std::atomic<bool> stopLoading_{false};
    std::atomic<bool> loading_{false}; // the preloading thread runs
    // Set, with release order, once rows_ is complete; rows_ is the
    // preloading thread's alone until then and read-only after.
    std::atomic<bool> loaded_{false};
    std::vector<Row> rows_;
    // A hash index over rows_ by device and inode: a lookup costs one probe
    // or two, where a binary search over a large cache missed the processor's
    // caches at every step. Each slot holds a row's place plus one; 0 is free.
    std::vector<std::uint32_t> slots_;
    static std::size_t SlotOf(std::int64_t device, std::int64_t inode, std::size_t mask);

    std::size_t hits_ = 0;
    std::string error_;
    // Lookups share one read transaction, ended before each write: a
    // transaction of its own per lookup costs several system calls (locks,
    // a look at the log) for every file of a run.
    bool reading_ = false;
};

} // namespace quelvo
