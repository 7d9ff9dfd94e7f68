#include "search/HashCache.h"

#include "platform/SystemText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace quelvo {

namespace {

// The layout of the tables; another one starts the cache afresh.
constexpr int kSchemaVersion = 2;
// Rows written in one transaction: a crash loses at most this many.
constexpr std::size_t kBatch = 4096;
// How long a run waits for another that holds the file.
constexpr int kBusyMs = 10000;

// Creates each missing folder of path's parent, mode 0700 (a cache tells
// which files a user has).
void MakeParents(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
}

std::int64_t AsSigned(std::uint64_t v) {
    std::int64_t s;
    std::memcpy(&s, &v, sizeof s);
    return s;
}
std::uint64_t AsUnsigned(std::int64_t v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// A check over every field of a row, stored with it.
std::int64_t RowCheck(const FileStamp& st, const CachedHashes& h) {
    const std::uint64_t fields[] = {st.Device,
                                    st.Inode,
                                    st.Size,
                                    AsUnsigned(st.ModifiedNs),
                                    AsUnsigned(st.ChangedNs),
                                    (h.HasDigest ? 1u : 0u) | (h.HasPrefix ? 2u : 0u),
                                    h.Crc32,
                                    h.Key.low,
                                    h.Key.high,
                                    h.Prefix};
    return AsSigned(XXH3_64bits(fields, sizeof fields));
}

// A row keeps the file's stamp (bar the device and inode, its key), its
// hashes and their check packed in one blob, little-endian: reading a row
// is then one column, where nine cost most of a preload's time.
//   0 size, 8 mtime, 16 ctime (ns), 24 flags (32 bits), 28 CRC-32 (32),
//   32 key low, 40 key high, 48 first-bytes hash, 56 check
constexpr std::size_t kRowBytes = 64;
using PackedRow = std::array<unsigned char, kRowBytes>;

void Put(unsigned char* at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint64_t Get(const unsigned char* at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return v;
}

PackedRow Pack(const FileStamp& st, const CachedHashes& h) {
    PackedRow row{};
    Put(&row[0], st.Size, 8);
    Put(&row[8], AsUnsigned(st.ModifiedNs), 8);
    Put(&row[16], AsUnsigned(st.ChangedNs), 8);
    Put(&row[24], (h.HasDigest ? 1u : 0u) | (h.HasPrefix ? 2u : 0u), 4);
    Put(&row[28], h.Crc32, 4);
    Put(&row[32], h.Key.low, 8);
    Put(&row[40], h.Key.high, 8);
    Put(&row[48], h.Prefix, 8);
    Put(&row[56], AsUnsigned(RowCheck(st, h)), 8);
    return row;
}

struct Unpacked {
    FileStamp Stamp;
    CachedHashes Hashes;
};
// The row of the file (device, inode) from its blob. None unless the blob
// is one this version writes and passes its own check: a row damaged on
// disk is as good as none.
std::optional<Unpacked> Unpack(std::uint64_t device, std::uint64_t inode, const void* blob,
                               int bytes) {
    if (blob == nullptr || bytes != static_cast<int>(kRowBytes))
        return std::nullopt;
    const auto* row = static_cast<const unsigned char*>(blob);
    Unpacked u;
    u.Stamp = FileStamp{device, inode, Get(&row[0], 8), AsSigned(Get(&row[8], 8)),
                        AsSigned(Get(&row[16], 8))};
    const std::uint64_t flags = Get(&row[24], 4);
    u.Hashes.HasDigest = (flags & 1) != 0;
    u.Hashes.HasPrefix = (flags & 2) != 0;
    u.Hashes.Crc32 = static_cast<std::uint32_t>(Get(&row[28], 4));
    u.Hashes.Key.low = Get(&row[32], 8);
    u.Hashes.Key.high = Get(&row[40], 8);
    u.Hashes.Prefix = Get(&row[48], 8);
    if ((flags & ~std::uint64_t{3}) != 0 ||
        AsSigned(Get(&row[56], 8)) != RowCheck(u.Stamp, u.Hashes))
        return std::nullopt;
    return u;
}

bool IsBroken(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

struct HashCache::Db {
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* store = nullptr;
    int lastCode = SQLITE_OK;

    ~Db() {
        sqlite3_finalize(find);
        sqlite3_finalize(store);
        sqlite3_close(db);
    }
    bool Exec(const char* sql) {
        lastCode = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        return lastCode == SQLITE_OK;
    }
    std::string Message() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
    // The single integer a query gives, or fallback.
    std::int64_t Scalar(const char* sql, std::int64_t fallback) {
        sqlite3_stmt* s = nullptr;
        std::int64_t value = fallback;
        lastCode = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        if (lastCode == SQLITE_OK) {
            lastCode = sqlite3_step(s);
            if (lastCode == SQLITE_ROW) {
                value = sqlite3_column_int64(s, 0);
                lastCode = SQLITE_OK;
            } else if (lastCode == SQLITE_DONE) {
                lastCode = SQLITE_OK;
            }
        }
        sqlite3_finalize(s);
        return value;
    }

    // The hashing parameters the file was made under, empty if none.
    std::string StoredParameters() {
        std::string stored;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name='parameters'", -1, &s,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(s, 0);
            if (text)
                stored = reinterpret_cast<const char*>(text);
        }
        sqlite3_finalize(s);
        return stored;
    }
    // Those parameters, if the file has the current layout; empty if not.
    std::string CurrentParameters() {
        return Scalar("PRAGMA user_version", -1) == kSchemaVersion ? StoredParameters()
                                                                   : std::string();
    }

    // Opens and readies the file. Broken: SQLite found it is no database,
    // or a damaged one.
    enum class Result { Ok, Broken, Failed };
    Result Open(const std::string& path, const std::string& parameters) {
        lastCode = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
        if (lastCode != SQLITE_OK)
            return IsBroken(lastCode) ? Result::Broken : Result::Failed;
        sqlite3_busy_timeout(db, kBusyMs);
        // Runs opening a new file at once all want it in WAL mode; SQLite
        // tells all but one "busy" without waiting (each holds a lock the
        // other needs), so the switch is tried again for a while.
        bool wal = Exec("PRAGMA journal_mode=WAL");
        for (int waited = 0; !wal && (lastCode & 0xFF) == SQLITE_BUSY && waited < kBusyMs;
             waited += 10) {
            ::usleep(10000);
            wal = Exec("PRAGMA journal_mode=WAL");
        }
        if (!wal || !Exec("PRAGMA synchronous=NORMAL"))
            return IsBroken(lastCode) ? Result::Broken : Result::Failed;
        const std::int64_t version = Scalar("PRAGMA user_version", -1);
        if (lastCode != SQLITE_OK)
            return IsBroken(lastCode) ? Result::Broken : Result::Failed;
        const std::string stored = version == kSchemaVersion ? StoredParameters() : std::string();
        if (version != kSchemaVersion || stored != parameters) {
            // A new file, or one from another version: begun afresh, unless
            // another run did so meanwhile.
            if (!Exec("BEGIN IMMEDIATE"))
                return IsBroken(lastCode) ? Result::Broken : Result::Failed;
            if (CurrentParameters() == parameters) {
                if (!Exec("COMMIT"))
                    return IsBroken(lastCode) ? Result::Broken : Result::Failed;
                return Prepare();
            }
            const std::string setup =
                "DROP TABLE IF EXISTS files; DROP TABLE IF EXISTS meta;"
                "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
                "CREATE TABLE files(dev INTEGER, ino INTEGER, row BLOB, path BLOB,"
                " PRIMARY KEY(dev, ino)) WITHOUT ROWID;"
                "PRAGMA user_version=" +
                std::to_string(kSchemaVersion) + ";";
            if (!Exec(setup.c_str())) {
                Exec("ROLLBACK");
                return IsBroken(lastCode) ? Result::Broken : Result::Failed;
            }
            sqlite3_stmt* s = nullptr;
            lastCode = sqlite3_prepare_v2(
                db, "INSERT INTO meta(name, value) VALUES('parameters', ?1)", -1, &s, nullptr);
            if (lastCode == SQLITE_OK) {
                sqlite3_bind_text(s, 1, parameters.data(), static_cast<int>(parameters.size()),
                                  SQLITE_TRANSIENT);
                lastCode = sqlite3_step(s);
                if (lastCode == SQLITE_DONE)
                    lastCode = SQLITE_OK;
            }
            sqlite3_finalize(s);
            if (lastCode != SQLITE_OK || !Exec("COMMIT")) {
                Exec("ROLLBACK");
                return IsBroken(lastCode) ? Result::Broken : Result::Failed;
            }
        }
        return Prepare();
    }

    // The statements of a run.
    Result Prepare() {
        lastCode = sqlite3_prepare_v2(db, "SELECT row FROM files WHERE dev=?1 AND ino=?2", -1,
                                      &find, nullptr);
        if (lastCode == SQLITE_OK)
            lastCode = sqlite3_prepare_v2(
                db, "INSERT OR REPLACE INTO files(dev, ino, row, path) VALUES(?1,?2,?3,?4)", -1,
                &store, nullptr);
        if (lastCode != SQLITE_OK)
            return IsBroken(lastCode) ? Result::Broken : Result::Failed;
        return Result::Ok;
    }
};

HashCache::HashCache(std::unique_ptr<Db> db) : db_(std::move(db)) {}

HashCache::~HashCache() {
    stopLoading_.store(true, std::memory_order_relaxed);
    if (preloader_.joinable())
        preloader_.join();
    Flush();
}

std::string HashCache::DefaultPath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        base = "/tmp";
    return base + "/quelvo/hashes.sqlite";
}

namespace {

// Moves a damaged cache out of the way, where the user can look at it.
// Empty when it could not be moved (reason in errno).
std::string SetAside(const std::string& path) {
    std::string aside = path + ".broken-" + std::to_string(std::time(nullptr));
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return {};
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    return aside;
}

} // namespace

std::unique_ptr<HashCache> HashCache::Open(const std::string& path, const std::string& parameters,
                                           std::string& notice) {
    notice.clear();
    MakeParents(path);
    auto db = std::make_unique<Db>();
    Db::Result result = db->Open(path, parameters);
    if (result == Db::Result::Broken) {
        // Never trusted: set aside where the user can look at it, and begin
        // a new one.
        db.reset();
        const std::string aside = SetAside(path);
        if (aside.empty()) {
            notice = "The hash cache " + path + " is damaged and could not be set aside (" +
                     platform::SystemText(errno) + "); going on without it.";
            return nullptr;
        }
        notice = "The hash cache " + path + " was damaged; it was set aside as " + aside +
                 " and a new one begun.";
        db = std::make_unique<Db>();
        result = db->Open(path, parameters);
    }
    if (result != Db::Result::Ok) {
        const std::string why = db->Message();
        notice += (notice.empty() ? "" : " ") + std::string("The hash cache ") + path +
                  " cannot be used (" + why + "); going on without it.";
        return nullptr;
    }
    std::unique_ptr<HashCache> cache(new HashCache(std::move(db)));
    cache->path_ = path;
    return cache;
}

void HashCache::Fail(const std::string& what) {
    if (!error_.empty())
        return;
    error_ = "The hash cache failed (" + what + "): " + db_->Message();
    if (IsBroken(sqlite3_errcode(db_->db))) {
        const std::string aside = SetAside(path_);
        error_ += aside.empty()
                      ? "; it could not be set aside (" + platform::SystemText(errno) + ")"
                      : "; it was set aside as " + aside + " and the next run begins a new one";
    }
    // Pruning comes after any search, and drops all or nothing.
    error_ += what == "pruning" ? "; nothing was dropped." : "; the search goes on without it.";
}

void HashCache::Preload() {
    if (!error_.empty() || preloader_.joinable())
        return;
    loading_.store(true, std::memory_order_release);
    try {
        preloader_ = std::thread([this] {
            LoadRows();
            loading_.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the lookups go one by one.
        loading_.store(false, std::memory_order_release);
    }
}

void HashCache::BeforeLookups(std::size_t count) {
    if (!preloader_.joinable())
        return;
    if (count < kWaitFrom && loading_.load(std::memory_order_acquire))
        stopLoading_.store(true, std::memory_order_relaxed);
    preloader_.join();
}

// On the preloading thread. Touches nothing of the object but rows_, the
// two flags and path_, which stays as Open() left it.
void HashCache::LoadRows() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, kBusyMs);
    sqlite3_stmt* s = nullptr;
    std::vector<Row> rows;
    bool complete = false;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT dev, ino, row FROM files", -1, &s, nullptr) == SQLITE_OK) {
        int code;
        while ((code = sqlite3_step(s)) == SQLITE_ROW) {
            if (rows.size() >= kPreloadLimit ||
                ((rows.size() & 4095) == 0 && stopLoading_.load(std::memory_order_relaxed)))
                break;
            const std::optional<Unpacked> u = Unpack(
                AsUnsigned(sqlite3_column_int64(s, 0)), AsUnsigned(sqlite3_column_int64(s, 1)),
                sqlite3_column_blob(s, 2), sqlite3_column_bytes(s, 2));
            if (!u)
                continue;
            const FileStamp& stamp = u->Stamp;
            const CachedHashes& h = u->Hashes;
            const auto flags =
                static_cast<std::uint32_t>((h.HasDigest ? 1 : 0) | (h.HasPrefix ? 2 : 0));
            rows.push_back({AsSigned(stamp.Device), AsSigned(stamp.Inode), stamp.Size,
                            stamp.ModifiedNs, stamp.ChangedNs, h.Crc32, flags, h.Key.low,
                            h.Key.high, h.Prefix});
        }
        complete = code == SQLITE_DONE;
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (!complete)
        return; // too large, stopped, or unreadable: Find() asks SQLite
    rows.shrink_to_fit();
    std::size_t capacity = 64;
    while (capacity < 2 * rows.size())
        capacity *= 2;
    std::vector<std::uint32_t> slots(capacity, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::size_t at = SlotOf(rows[i].Device, rows[i].Inode, capacity - 1);
        while (slots[at] != 0)
            at = (at + 1) & (capacity - 1);
        slots[at] = static_cast<std::uint32_t>(i + 1); // rows are capped far below 2^32
    }
    rows_ = std::move(rows);
    slots_ = std::move(slots);
    loaded_.store(true, std::memory_order_release);
}

std::size_t HashCache::SlotOf(std::int64_t device, std::int64_t inode, std::size_t mask) {
    std::uint64_t h = AsUnsigned(inode) * 0x9E3779B97F4A7C15ull;
    h ^= AsUnsigned(device) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & mask;
}

void HashCache::Expect(const FileStamp& stamp, bool soon) const {
    if (!loaded_.load(std::memory_order_acquire))
        return;
    const std::size_t slot =
        SlotOf(AsSigned(stamp.Device), AsSigned(stamp.Inode), slots_.size() - 1);
    if (!soon) {
        __builtin_prefetch(&slots_[slot]);
        return;
    }
    if (const std::uint32_t row = slots_[slot]) {
        const char* at = reinterpret_cast<const char*>(&rows_[row - 1]);
        __builtin_prefetch(at);
        __builtin_prefetch(at + sizeof(Row) - 1); // a row may cross a cache line
    }
}

std::optional<CachedHashes> HashCache::FindLoaded(const FileStamp& stamp) const {
    const std::int64_t device = AsSigned(stamp.Device);
    const std::int64_t inode = AsSigned(stamp.Inode);
    const std::size_t mask = slots_.size() - 1;
    const Row* at = nullptr;
    for (std::size_t slot = SlotOf(device, inode, mask); slots_[slot] != 0;
         slot = (slot + 1) & mask) {
        const Row& r = rows_[slots_[slot] - 1];
        if (r.Device == device && r.Inode == inode) {
            at = &r;
            break;
        }
    }
    if (at == nullptr || at->Size != stamp.Size || at->ModifiedNs != stamp.ModifiedNs ||
        at->ChangedNs != stamp.ChangedNs)
        return std::nullopt;
    CachedHashes h;
    h.HasDigest = (at->Flags & 1) != 0;
    h.HasPrefix = (at->Flags & 2) != 0;
    h.Crc32 = at->Crc32;
    h.Key.low = at->KeyLow;
    h.Key.high = at->KeyHigh;
    h.Prefix = at->Prefix;
    return h;
}

std::optional<CachedHashes> HashCache::Find(const FileStamp& stamp) {
    if (!error_.empty())
        return std::nullopt;
    if (loaded_.load(std::memory_order_acquire)) {
        std::optional<CachedHashes> known = FindLoaded(stamp);
        if (known)
            ++hits_;
        return known;
    }
    if (!reading_) {
        if (!db_->Exec("BEGIN")) {
            Fail("reading");
            return std::nullopt;
        }
        reading_ = true;
    }
    sqlite3_stmt* s = db_->find;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, AsSigned(stamp.Device));
    sqlite3_bind_int64(s, 2, AsSigned(stamp.Inode));
    const int code = sqlite3_step(s);
    if (code == SQLITE_DONE)
        return std::nullopt;
    if (code != SQLITE_ROW) {
        Fail("reading");
        return std::nullopt;
    }
    const std::optional<Unpacked> u =
        Unpack(stamp.Device, stamp.Inode, sqlite3_column_blob(s, 0), sqlite3_column_bytes(s, 0));
    sqlite3_reset(s);
    if (!u || !(u->Stamp == stamp))
        return std::nullopt;
    ++hits_;
    return u->Hashes;
}

void HashCache::Store(const FileStamp& stamp, const std::string& path, const CachedHashes& hashes) {
    if (!error_.empty())
        return;
    // Kept in memory and written in one short transaction, so that another
    // run sharing the file never waits long for the lock.
    pending_.push_back({stamp, path, hashes});
    if (pending_.size() >= kBatch)
        Flush();
}

void HashCache::EndReading() {
    if (!reading_)
        return;
    reading_ = false;
    sqlite3_reset(db_->find);
    db_->Exec("COMMIT");
}

void HashCache::Flush() {
    EndReading();
    if (pending_.empty() || !error_.empty()) {
        pending_.clear();
        return;
    }
    if (!db_->Exec("BEGIN IMMEDIATE")) {
        Fail("writing");
        pending_.clear();
        return;
    }
    // In the table's order: each insert then lands on the page the last
    // one touched, not on a random page of a large table. Stable, so that
    // of two entries for one file the later still wins.
    std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
        const std::int64_t da = AsSigned(a.stamp.Device), db = AsSigned(b.stamp.Device);
        return da != db ? da < db : AsSigned(a.stamp.Inode) < AsSigned(b.stamp.Inode);
    });
    sqlite3_stmt* s = db_->store;
    for (const Pending& p : pending_) {
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, AsSigned(p.stamp.Device));
        sqlite3_bind_int64(s, 2, AsSigned(p.stamp.Inode));
        const PackedRow row = Pack(p.stamp, p.hashes);
        sqlite3_bind_blob(s, 3, row.data(), static_cast<int>(row.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s, 4, p.path.data(), static_cast<int>(p.path.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) {
            Fail("writing");
            sqlite3_reset(s);
            db_->Exec("ROLLBACK");
            pending_.clear();
            return;
        }
    }
    sqlite3_reset(s);
    pending_.clear();
    if (!db_->Exec("COMMIT")) {
        Fail("writing");
        db_->Exec("ROLLBACK");
    }
}

std::size_t HashCache::Prune() {
    Flush();
    if (!error_.empty())
        return 0;
    struct Gone {
        std::int64_t dev, ino;
        std::string path;
    };
    std::vector<Gone> gone;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_->db, "SELECT dev, ino, path FROM files", -1, &s, nullptr) !=
        SQLITE_OK) {
        Fail("pruning");
        return 0;
    }
    int code;
    while ((code = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 2));
        std::string path(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
        const std::int64_t dev = sqlite3_column_int64(s, 0);
        const std::int64_t ino = sqlite3_column_int64(s, 1);
        struct stat st {};
        bool stays = false;
        if (path.empty() || path.find('\0') != std::string::npos)
            stays = false;
        else if (::lstat(path.c_str(), &st) == 0)
            stays = AsUnsigned(dev) == static_cast<std::uint64_t>(st.st_dev) &&
                    AsUnsigned(ino) == static_cast<std::uint64_t>(st.st_ino);
        else
            // Only a file proven gone goes; a path that cannot be looked at
            // now (too long, a folder without search right) stays.
            stays = errno != ENOENT && errno != ENOTDIR;
        if (!stays)
            gone.push_back({dev, ino, std::move(path)});
    }
    sqlite3_finalize(s);
    if (code != SQLITE_DONE) {
        Fail("pruning");
        return 0;
    }
    if (!db_->Exec("BEGIN IMMEDIATE")) {
        Fail("pruning");
        return 0;
    }
    sqlite3_stmt* del = nullptr;
    sqlite3_prepare_v2(db_->db, "DELETE FROM files WHERE dev=?1 AND ino=?2", -1, &del, nullptr);
    for (const Gone& r : gone) {
        sqlite3_reset(del);
        sqlite3_bind_int64(del, 1, r.dev);
        sqlite3_bind_int64(del, 2, r.ino);
        sqlite3_step(del);
    }
    sqlite3_finalize(del);
    if (!db_->Exec("COMMIT")) {
        Fail("pruning");
        db_->Exec("ROLLBACK");
        return 0;
    }
    return gone.size();
}

} // namespace quelvo
