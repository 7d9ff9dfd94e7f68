#include "search/HashCache.h"

#include "support/TempTree.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using quelvo::CachedHashes;
using quelvo::FileStamp;
using quelvo::HashCache;

namespace {

using testsupport::TempTree;

const FileStamp kStamp{10, 20, 4096, 1'700'000'000'123'456'789, 1'700'000'001'000'000'001};

CachedHashes Digest() {
    CachedHashes h;
    h.HasDigest = true;
    h.Crc32 = 0xDEADBEEF;
    h.Key = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    h.HasPrefix = true;
    h.Prefix = 0xFFFFFFFFFFFFFFFFull; // every bit survives the signed column
    return h;
}

bool SameHashes(const CachedHashes& a, const CachedHashes& b) {
    return a.HasDigest == b.HasDigest && a.Crc32 == b.Crc32 && a.Key == b.Key &&
           a.HasPrefix == b.HasPrefix && a.Prefix == b.Prefix;
}

class HashCacheTest : public ::testing::Test {
protected:
    std::unique_ptr<HashCache> Open(const std::string& parameters = "p1") {
        std::string notice;
        auto cache = HashCache::Open(path, parameters, notice);
        lastNotice = notice;
        return cache;
    }
    TempTree tree;
    std::string path = tree.Path("state/cache/hashes.sqlite");
    std::string lastNotice;
};

TEST_F(HashCacheTest, WhatWasStoredComesBackOnlyForTheSameStamp) {
    {
        auto cache = Open();
        ASSERT_TRUE(cache) << lastNotice;
        EXPECT_TRUE(lastNotice.empty());
        cache->Store(kStamp, "/some/file", Digest());
    } // written out when it goes
    struct stat st {};
    ASSERT_EQ(::stat(tree.Path("state/cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto cache = Open();
    ASSERT_TRUE(cache);
    const auto found = cache->Find(kStamp);
    ASSERT_TRUE(found);
    EXPECT_TRUE(SameHashes(*found, Digest()));

    auto changed = [](auto change) {
        FileStamp s = kStamp;
        change(s);
        return s;
    };
    const FileStamp stale[] = {
        changed([](FileStamp& s) { s.Size += 1; }),
        changed([](FileStamp& s) { s.ModifiedNs += 1; }),
        changed([](FileStamp& s) { s.ChangedNs += 1; }),
        changed([](FileStamp& s) { s.Inode += 1; }),
        changed([](FileStamp& s) { s.Device += 1; }),
    };
    for (const FileStamp& s : stale)
        EXPECT_FALSE(cache->Find(s));
    EXPECT_EQ(cache->Hits(), 1u);
}

TEST_F(HashCacheTest, OtherParametersStartAfresh) {
    Open("p1")->Store(kStamp, "/f", Digest());
    EXPECT_TRUE(Open("p1")->Find(kStamp));
    EXPECT_FALSE(Open("p2")->Find(kStamp));
    EXPECT_FALSE(Open("p1")->Find(kStamp)); // the p2 open emptied it
}

TEST_F(HashCacheTest, ADamagedFileIsSetAsideAndANewOneBegun) {
    Open()->Store(kStamp, "/f", Digest());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << std::string(8192, 'x');
    }
    auto cache = Open();
    ASSERT_TRUE(cache) << lastNotice;
    EXPECT_NE(lastNotice.find("was damaged; it was set aside as " + path + ".broken-"),
              std::string::npos)
        << lastNotice;
    EXPECT_FALSE(cache->Find(kStamp));
    cache->Store(kStamp, "/f", Digest());
    cache->Flush();
    EXPECT_TRUE(cache->Find(kStamp));
    // The damaged file is kept for the user to look at.
    bool setAside = false;
    for (const auto& e : std::filesystem::directory_iterator(tree.Path("state/cache")))
        setAside = setAside || e.path().filename().string().starts_with("hashes.sqlite.broken-");
    EXPECT_TRUE(setAside);
}

// Where a row's blob keeps its CRC-32 and the low half of its key.
constexpr int kCrcAt = 28;
constexpr int kKeyLowAt = 32;
// SQL for the row's blob with the byte at `at` changed (to 0, or 1 if it
// was 0): the damage a bad sector does.
std::string FlipByte(int at) {
    const std::string before = std::to_string(at), after = std::to_string(at + 2);
    return "substr(row, 1, " + before + ") || (CASE WHEN substr(row, " + std::to_string(at + 1) +
           ", 1) = x'00' THEN x'01' ELSE x'00' END) || substr(row, " + after + ")";
}

TEST_F(HashCacheTest, ARowChangedOnDiskIsNeverTrusted) {
    Open()->Store(kStamp, "/f", Digest());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, ("UPDATE files SET row = " + FlipByte(kCrcAt)).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(Open()->Find(kStamp));
}

// Lookups answered from memory once the rows are read in give what SQLite
// gives: the same hits, the same misses for a stale stamp, a damaged row and
// a file never seen, whatever the sign of the device and inode numbers.
TEST_F(HashCacheTest, APreloadedCacheAnswersAsLookupsOneByOneDo) {
    std::vector<FileStamp> stored;
    for (const std::uint64_t device :
         {std::uint64_t{1}, std::uint64_t{2049}, ~std::uint64_t{0} - 5})
        for (const std::uint64_t inode :
             {std::uint64_t{2}, std::uint64_t{12}, std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
            FileStamp s = kStamp;
            s.Device = device;
            s.Inode = inode;
            stored.push_back(s);
        }
    // A dense run of inodes on one device: slots are shared and probed past.
    for (std::uint64_t inode = 100; inode < 3100; ++inode) {
        FileStamp s = kStamp;
        s.Device = 7;
        s.Inode = inode * 4096;
        stored.push_back(s);
    }
    {
        auto cache = Open();
        ASSERT_TRUE(cache);
        CachedHashes h = Digest();
        for (const FileStamp& s : stored) {
            h.Crc32 = static_cast<std::uint32_t>(s.Inode ^ s.Device);
            cache->Store(s, "/f", h);
        }
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db,
                  ("UPDATE files SET row = " + FlipByte(kKeyLowAt) + " WHERE ino = 12 AND dev = 1")
                      .c_str(),
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    std::vector<FileStamp> asked = stored;
    for (const FileStamp& s : stored) {
        FileStamp stale = s;
        stale.ChangedNs += 1;
        asked.push_back(stale);
        FileStamp unknown = s;
        unknown.Inode += 1;
        asked.push_back(unknown);
    }
    auto oneByOne = Open();
    auto preloaded = Open();
    ASSERT_TRUE(oneByOne && preloaded);
    preloaded->Preload();
    preloaded->BeforeLookups(HashCache::kWaitFrom); // many: worth the wait
    ASSERT_TRUE(preloaded->Ready());
    ASSERT_TRUE(preloaded->Preloaded());
    std::size_t hits = 0;
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const FileStamp& s = asked[k];
        // Announced lookups are answered as any other.
        if (k + 3 < asked.size())
            preloaded->Expect(asked[k + 3], k % 2 == 0);
        const auto expected = oneByOne->Find(s);
        const auto found = preloaded->Find(s);
        ASSERT_EQ(found.has_value(), expected.has_value()) << s.Device << " " << s.Inode;
        if (found) {
            ++hits;
            EXPECT_TRUE(SameHashes(*found, *expected));
        }
    }
    EXPECT_EQ(hits, stored.size() - 1); // all but the damaged row
    EXPECT_EQ(preloaded->Hits(), hits);

    // A few lookups need not wait for the reading, which may be stopped
    // halfway: the answers stay the same.
    auto few = Open();
    ASSERT_TRUE(few);
    few->Preload();
    few->BeforeLookups(1);
    EXPECT_TRUE(few->Ready());
    for (const FileStamp& s : asked)
        EXPECT_EQ(few->Find(s).has_value(), oneByOne->Find(s).has_value());
}

// Runs that open a new file at the same moment all get it: the one that
// sets it up first wins, the others wait for it and use what it made.
TEST_F(HashCacheTest, RunsOpeningANewFileAtOnceAllGetIt) {
    for (int round = 0; round < 10; ++round) {
        const std::string file = tree.Path("fresh/" + std::to_string(round) + ".sqlite");
        std::vector<std::unique_ptr<HashCache>> caches(6);
        std::vector<std::string> notices(caches.size());
        std::vector<std::thread> runs;
        for (std::size_t i = 0; i < caches.size(); ++i)
            runs.emplace_back([&, i] { caches[i] = HashCache::Open(file, "p1", notices[i]); });
        for (std::thread& t : runs)
            t.join();
        for (std::size_t i = 0; i < caches.size(); ++i) {
            ASSERT_TRUE(caches[i]) << notices[i];
            EXPECT_EQ(notices[i], "");
        }
        caches[0]->Store(kStamp, "/f", Digest());
        caches[0]->Flush();
        EXPECT_TRUE(caches.back()->Find(kStamp));
    }
}

TEST_F(HashCacheTest, TwoRunsShareOneFile) {
    auto a = Open();
    auto b = Open();
    ASSERT_TRUE(a && b);
    FileStamp other = kStamp;
    other.Inode = 99;
    a->Store(kStamp, "/a", Digest());
    b->Store(other, "/b", Digest());
    a->Flush();
    b->Flush();
    EXPECT_TRUE(a->Find(other));
    EXPECT_TRUE(b->Find(kStamp));
    EXPECT_TRUE(a->Error().empty()) << a->Error();
    EXPECT_TRUE(b->Error().empty()) << b->Error();
}

TEST_F(HashCacheTest, PruneDropsOnlyFilesThatAreGone) {
    const std::string stays = tree.File("stays", "x");
    const std::string goes = tree.File("goes", "y");
    const std::string replaced = tree.File("replaced", "z");
    auto stampOf = [](const std::string& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return FileStamp{static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino), 1, 0, 0};
    };
    auto cache = Open();
    cache->Store(stampOf(stays), stays, Digest());
    cache->Store(stampOf(goes), goes, Digest());
    FileStamp old = stampOf(replaced);
    old.Inode += 1000000; // the name now leads to another file
    cache->Store(old, replaced, Digest());
    std::filesystem::remove(goes);
    EXPECT_EQ(cache->Prune(), 2u);
    EXPECT_TRUE(cache->Find(stampOf(stays)));
    EXPECT_EQ(cache->Prune(), 0u);
}

TEST_F(HashCacheTest, AnUnusableFolderMeansNoCacheAndAClearWord) {
    tree.File("state", "a file where the folder should be");
    EXPECT_FALSE(Open());
    EXPECT_NE(lastNotice.find("cannot be used"), std::string::npos) << lastNotice;
}

} // namespace
