// quelvo-find --cache on real trees: what a second run reads, and what it
// makes of a changed file, a damaged cache and runs that share one.
#include "cli/GroupsOutput.h"
#include "cli/RunTool.h"
#include "support/ExfatStick.h"
#include "support/LiveTree.h"
#include "support/TempTree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <linux/loop.h>
#include <linux/magic.h>
#include <map>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

using clitest::Result;
using clitest::RunTool;
using testsupport::Bytes;
using testsupport::TempTree;

namespace {

// Files read for what the run learns are kept for later runs only once
// their last change is a moment old: the tests ask for 2 s (the kernel's
// writeback delay is the default).
constexpr const char* kSettle = "QUELVO_CACHE_SETTLE_SECONDS";
void LetSettle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
}

// Whether a folder lies on a file system that keeps its files in memory
// only, whose files the cache never keeps.
bool InMemoryOnly(const std::string& folder) {
    struct statfs fs {};
    return ::statfs(folder.c_str(), &fs) == 0 &&
           (static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC ||
            static_cast<unsigned long>(fs.f_type) == RAMFS_MAGIC);
}

// Small and large twins, and files that share their size but not their
// bytes: one differs in its first bytes, one only in its last.
void MakeFixture(TempTree& tree, const std::string& under) {
    tree.File(under + "small/a", "small twin");
    tree.File(under + "small/b", "small twin");
    tree.File(under + "small/c", "small twim");
    const std::string large = Bytes(100000, 7);
    std::string head = large, tail = large;
    head[0] ^= 1;
    tail[99999] ^= 1;
    tree.File(under + "large/a", large);
    tree.File(under + "large/b", large);
    tree.File(under + "large/head", head);
    tree.File(under + "large/tail", tail);
}

using clitest::Groups;
using clitest::GroupsOf;

const Groups kExpected{{"large/a", "large/b"}, {"small/a", "small/b"}};

// The files opened or read below a folder, seen through inotify: the kernel
// reports every open and read whoever makes it, whatever its flags
// (O_NOATIME included).
class ReadWatch {
public:
    explicit ReadWatch(const std::string& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        Add(root);
    }
    ~ReadWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    bool ok() const { return fd_ >= 0 && !folders_.empty(); }

    // The files met since the last call, by path.
    std::set<std::string> Taken() {
        std::set<std::string> files;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((e->mask & IN_ISDIR) == 0 && e->len > 0 && folders_.count(e->wd))
                    files.insert(folders_[e->wd] + "/" + e->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return files;
    }

private:
    void Add(const std::string& folder) {
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
        if (wd < 0)
            return;
        folders_[wd] = folder;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return;
        while (const dirent* e = ::readdir(dir))
            if (e->d_type == DT_DIR && std::strcmp(e->d_name, ".") != 0 &&
                std::strcmp(e->d_name, "..") != 0)
                Add(folder + "/" + e->d_name);
        ::closedir(dir);
    }

    int fd_;
    std::map<int, std::string> folders_;
};

// Rewrites a file in place with other bytes of the same length and gives it
// back its modification time: only its change time tells.
void ChangeKeepingTimes(const std::string& path, std::size_t at) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char byte = '!';
    ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(at)), 1);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

class QuelvoFindCache : public ::testing::Test {
protected:
    void SetUp() override {
        if (InMemoryOnly(tree.Root()))
            GTEST_SKIP() << "the temporary folder is on tmpfs, whose files the cache never "
                            "keeps; set TMPDIR to a folder on a disk";
        cacheHome.emplace("XDG_CACHE_HOME", home.Root().c_str());
        settle.emplace(kSettle, "2");
    }
    void TearDown() override {
        settle.reset();
        cacheHome.reset();
    }

    std::string CacheFile() const { return home.Root() + "/quelvo/hashes.sqlite"; }
    static Result Find(const std::string& root, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--cache", "-q", "--format", "groups"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(root);
        return RunTool(args);
    }
    std::vector<std::string> SetAside() const {
        std::vector<std::string> names;
        DIR* dir = ::opendir((home.Root() + "/quelvo").c_str());
        if (!dir)
            return names;
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name).find(".broken-") != std::string::npos)
                names.emplace_back(e->d_name);
        ::closedir(dir);
        return names;
    }

    TempTree home, tree;
    std::optional<testsupport::ScopedEnv> cacheHome, settle;
};

TEST_F(QuelvoFindCache, ASecondRunOnAnUnchangedTreeReadsNoFile) {
    const std::string root = tree.Path("watched");
    MakeFixture(tree, "watched/");
    LetSettle();
    ReadWatch reads(root);
    ASSERT_TRUE(reads.ok());

    const Result first = Find(root);
    ASSERT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(GroupsOf(first.out, root), kExpected);
    EXPECT_EQ(first.err, "");
    // The method shows reads: the first run read the twins.
    const std::set<std::string> firstReads = reads.Taken();
    EXPECT_TRUE(firstReads.count(root + "/large/a"));
    EXPECT_TRUE(firstReads.count(root + "/small/c"));

    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Result second = Find(root);
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, "");
    for (const std::string& path : reads.Taken())
        ADD_FAILURE() << path << " was read again";

    // A new file of a cached size is read, and found with the cached ones.
    tree.File("watched/large/new", Bytes(100000, 7));
    const Result third = Find(root);
    EXPECT_EQ(GroupsOf(third.out, root),
              (Groups{{"large/a", "large/b", "large/new"}, {"small/a", "small/b"}}));
}

// Size and modification time alone would take the changed files for the
// ones the cache knows.
TEST_F(QuelvoFindCache, AChangedFileIsReadAgain) {
    MakeFixture(tree, "");
    LetSettle();
    ASSERT_EQ(GroupsOf(Find(tree.Root()).out, tree.Root()), kExpected);
    ChangeKeepingTimes(tree.Path("large/b"), 50000);
    ChangeKeepingTimes(tree.Path("small/b"), 3);
    // ... and a file that now matches a cached one.
    std::ofstream(tree.Path("small/c"), std::ios::trunc) << "small twin";
    const Result r = Find(tree.Root());
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(GroupsOf(r.out, tree.Root()), (Groups{{"small/a", "small/c"}}));
}

// A write into a page of a shared mapping that is already written to
// changes no file time until the page is written back; on tmpfs, never.
// What a run read of such a file must not stand for it later.
TEST_F(QuelvoFindCache, AFileWrittenThroughAMappingIsNeverTakenFromTheCacheStale) {
    struct Case {
        const char* where;
        bool memoryOnly;
    };
    for (const Case c : {Case{"disk", false}, Case{"tmpfs", true}}) {
        SCOPED_TRACE(c.where);
        std::string root = tree.Path(c.where);
        ::mkdir(root.c_str(), 0755);
        struct Unmount {
            std::string at;
            ~Unmount() {
                if (!at.empty())
                    ::umount2(at.c_str(), MNT_DETACH);
            }
        } unmount;
        if (c.memoryOnly) {
            if (::geteuid() != 0 || ::mount("none", root.c_str(), "tmpfs", 0, nullptr) != 0) {
                std::cout << "[  SKIPPED ] the tmpfs case needs the superuser\n";
                continue;
            }
            unmount.at = root;
            ::setenv(kSettle, "2", 1); // only the file system protects here
        } else {
            ::unsetenv(kSettle); // the kernel's writeback delay
        }
        const std::string twin = Bytes(8192, 3);
        tree.File(std::string(c.where) + "/a", twin);
        const std::string b = tree.File(std::string(c.where) + "/b", twin);
        const int fd = ::open(b.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        void* mapped = ::mmap(nullptr, twin.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* bytes = static_cast<char*>(mapped);
        bytes[0] = twin[0]; // the page's first write moves the file's times
        LetSettle();
        EXPECT_EQ(GroupsOf(Find(root).out, root), (Groups{{"a", "b"}}));
        bytes[100] ^= 1; // the page is writable already: no time moves
        const Result second = Find(root);
        EXPECT_EQ(GroupsOf(second.out, root), Groups{}) << "b's old digest stood for it";
        ::munmap(mapped, twin.size());
        ::close(fd);
    }
}

// A read-only image's times are its maker's (here one time for every
// file), and its device number is the loop device's: the next image on
// that device shows its files under the very stamps of the last one's.
// What the cache knows of one image's file must not stand for another's.
TEST_F(QuelvoFindCache, AnotherImageOnTheSameLoopDeviceIsReadAfresh) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching and mounting an image needs the superuser";
    if (std::system("command -v mksquashfs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mksquashfs (squashfs-tools) is not installed";
    const std::string a = Bytes(5000, 1), b = Bytes(5000, 2);
    tree.File("one/d/f", a);
    tree.File("two/d/f", b); // the same size and place, other bytes
    tree.File("disk/h", a);
    for (const char* name : {"one", "two"})
        ASSERT_EQ(std::system(("mksquashfs '" + tree.Path(name) + "' '" + tree.Path(name) +
                               ".img' -all-time 1600000000 -noappend -quiet >/dev/null")
                                  .c_str()),
                  0);
    std::string device(64, '\0');
    {
        FILE* p = ::popen(("losetup -r -f --show '" + tree.Path("one.img") + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        device.resize(std::fread(device.data(), 1, device.size(), p));
        ::pclose(p);
    }
    while (!device.empty() && device.back() == '\n')
        device.pop_back();
    if (device.empty())
        GTEST_SKIP() << "no loop device could be attached";
    struct Detach {
        std::string device;
        ~Detach() { std::system(("losetup -d " + device).c_str()); }
    } detach{device};
    const std::string mnt = tree.Folder("mnt");
    const auto Search = [&] {
        EXPECT_EQ(::mount(device.c_str(), mnt.c_str(), "squashfs", MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
        const Result r = RunTool({"--cache", "-q", "--format", "groups", mnt, tree.Path("disk")});
        EXPECT_EQ(::umount(mnt.c_str()), 0) << std::strerror(errno);
        EXPECT_EQ(r.exit, 0) << r.err;
        return GroupsOf(r.out, tree.Root());
    };

    EXPECT_EQ(Search(), (Groups{{"mnt/d/f", "disk/h"}}));
    // The second image in the first one's place, on the same device.
    const int loop = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    const int image = ::open(tree.Path("two.img").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::ioctl(loop, LOOP_CHANGE_FD, image), 0) << std::strerror(errno);
    ::close(image);
    ::close(loop);
    EXPECT_EQ(Search(), Groups{}) << "the first image's digest stood for the second's file";
}

// exFAT and FAT (USB sticks, SD cards) keep no inode numbers: the driver
// makes them up while a file is in memory, exfat-fuse in the order of
// lookup. After a remount a file of the same size and times as another
// gets the other's old number, and with it the stamp the cache knows.
TEST_F(QuelvoFindCache, AFileOnARemountedStickIsNotTakenForAnother) {
    testsupport::ExfatStick stick(tree.Path("stick.img"), tree.Path("mnt"));
    if (!stick.Missing().empty())
        GTEST_SKIP() << stick.Missing();
    const std::string mnt = stick.Root();
    const auto Inode = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat((mnt + "/d/" + name).c_str(), &st), 0) << name;
        return st.st_ino;
    };
    const std::string x = Bytes(5000, 1);
    tree.File("mnt/d/a", x);
    tree.File("mnt/d/b", Bytes(5000, 2)); // a's size and times, other bytes
    tree.File("disk/c", x);
    const timespec when[2] = {{1600000000, 0}, {1600000000, 0}};
    for (const char* name : {"a", "b"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (mnt + "/d/" + name).c_str(), when, 0), 0);
    LetSettle();
    const auto Search = [&] {
        const Result r = RunTool({"--cache", "-q", "--format", "groups", mnt, tree.Path("disk")});
        EXPECT_EQ(r.exit, 0) << r.err;
        return GroupsOf(r.out, tree.Root());
    };
    const Groups twins{{"mnt/d/a", "disk/c"}};
    EXPECT_EQ(Search(), twins);
    const ino_t a = Inode("a"), b = Inode("b");
    ASSERT_TRUE(stick.Remount());
    // Looked up in the other order (as a file manager might), each file
    // takes the other's old number.
    for (const char* name : a < b ? std::vector{"b", "a"} : std::vector{"a", "b"})
        Inode(name);
    if (Inode("b") != a)
        GTEST_SKIP() << "exfat-fuse kept its inode numbers across the remount";
    EXPECT_EQ(Search(), twins) << "a's cached digest stood for b";
}

TEST_F(QuelvoFindCache, ADamagedCacheIsReportedSetAsideAndBegunAfresh) {
    MakeFixture(tree, "");
    LetSettle();
    // Damage the cache knows at once (no database at all), and damage found
    // only when the files' table is read.
    const std::vector<std::string> damage{"whole", "table"};
    for (const std::string& kind : damage) {
        SCOPED_TRACE(kind);
        if (kind == "whole") {
            ::mkdir((home.Root() + "/quelvo").c_str(), 0700);
            std::ofstream(CacheFile()) << std::string(8192, 'x');
        } else {
            ASSERT_EQ(Find(tree.Root()).err, "");
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name='files'", -1, &s,
                               nullptr);
            ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
            const int page = sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
            sqlite3_close(db);
            const int fd = ::open(CacheFile().c_str(), O_WRONLY);
            const std::string junk(4096, '\xA5');
            ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), (page - 1) * 4096L), 4096);
            ::close(fd);
        }
        const std::size_t asideBefore = SetAside().size();
        const Result damaged = Find(tree.Root());
        EXPECT_EQ(damaged.exit, 0);
        EXPECT_EQ(GroupsOf(damaged.out, tree.Root()), kExpected);
        EXPECT_NE(damaged.err.find("set aside as " + CacheFile() + ".broken-"), std::string::npos)
            << damaged.err;
        EXPECT_EQ(SetAside().size(), asideBefore + 1);
        // The next run begins a new cache, and the one after uses it.
        const Result fresh = Find(tree.Root());
        EXPECT_EQ(fresh.err, "");
        EXPECT_EQ(GroupsOf(fresh.out, tree.Root()), kExpected);
        EXPECT_EQ(Find(tree.Root()).err, "");
        std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a new set-aside name
    }
}

TEST_F(QuelvoFindCache, RunsSharingTheCacheAllSucceed) {
    for (int i = 0; i < 40; ++i)
        MakeFixture(tree, "t" + std::to_string(i) + "/");
    LetSettle();
    const Result alone = RunTool({"-q", "--format", "groups", tree.Root()});
    ASSERT_EQ(alone.exit, 0);
    const Groups expected = GroupsOf(alone.out, tree.Root());
    ASSERT_FALSE(expected.empty());
    for (int round = 0; round < 2; ++round) { // an empty cache, then a filled one
        std::vector<Result> results(4);
        std::vector<std::thread> runs;
        for (Result& r : results)
            runs.emplace_back([&] { r = Find(tree.Root()); });
        for (std::thread& t : runs)
            t.join();
        for (const Result& r : results) {
            EXPECT_EQ(r.exit, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(GroupsOf(r.out, tree.Root()), expected);
        }
    }
}

TEST_F(QuelvoFindCache, PruneDropsTheEntriesOfFilesNoLongerThere) {
    MakeFixture(tree, "");
    LetSettle();
    ASSERT_EQ(Find(tree.Root()).err, "");
    ASSERT_EQ(::unlink(tree.Path("large/a").c_str()), 0);
    ASSERT_EQ(::unlink(tree.Path("small/c").c_str()), 0);
    const Result pruned = RunTool({"--cache-prune"});
    EXPECT_EQ(pruned.exit, 0);
    EXPECT_NE(pruned.err.find(": 2 entries"), std::string::npos) << pruned.err;
    EXPECT_EQ(pruned.out, "");
    const Result again = RunTool({"--cache-prune"});
    EXPECT_NE(again.err.find(": 0 entries"), std::string::npos) << again.err;
}

// A prune while another program holds the cache for writing waits, then
// fails, and says what came of it: there is no search to go on.
TEST_F(QuelvoFindCache, APruneOfALockedCacheSaysNothingWasDropped) {
    MakeFixture(tree, "");
    LetSettle();
    ASSERT_EQ(Find(tree.Root()).err, "");
    ASSERT_EQ(::unlink(tree.Path("large/a").c_str()), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Result pruned = RunTool({"--cache-prune"});
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(pruned.exit, 1);
    EXPECT_NE(pruned.err.find("database is locked; nothing was dropped."), std::string::npos)
        << pruned.err;
    EXPECT_EQ(pruned.err.find("the search goes on"), std::string::npos) << pruned.err;
}

TEST_F(QuelvoFindCache, UsageErrors) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--cache", "--media", "artist", tree.Root()},
             {"--cache-prune", "--delete", "trash"},
         }) {
        const Result r = RunTool(args);
        EXPECT_EQ(r.exit, 2) << args[1];
        EXPECT_NE(r.err.find("Try 'quelvo-find --help'"), std::string::npos);
    }
}

// A settle time that is no number is told of; the run goes on with the
// kernel's delay.
TEST_F(QuelvoFindCache, ASettleTimeThatIsNoNumberIsToldOf) {
    MakeFixture(tree, "");
    for (const char* bad : {"abc", "-3", "10s"}) {
        ::setenv(kSettle, bad, 1);
        const Result r = Find(tree.Root());
        EXPECT_EQ(r.exit, 0) << bad;
        EXPECT_EQ(GroupsOf(r.out, tree.Root()), kExpected) << bad;
        EXPECT_NE(r.err.find(std::string(kSettle) + "=" + bad +
                             " is no whole number of seconds; the kernel's writeback delay "
                             "is used"),
                  std::string::npos)
            << r.err;
    }
}

// A cache that lies (here: a row rewritten with another file's digest and a
// matching check) can make two files look alike, but the removal compares
// their bytes before anything goes.
TEST_F(QuelvoFindCache, NothingIsRemovedOnTheCachesWordAlone) {
    MakeFixture(tree, "");
    LetSettle();
    ASSERT_EQ(Find(tree.Root()).err, "");
    struct stat a {
    }, c{};
    ASSERT_EQ(::stat(tree.Path("small/a").c_str(), &a), 0);
    ASSERT_EQ(::stat(tree.Path("small/c").c_str(), &c), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
    // small/a's row, its stamp made small/c's and its check made anew (the
    // layout: size, mtime, ctime, flags, CRC-32, key low and high, first
    // bytes' hash, check; little-endian).
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT row FROM files WHERE ino=?1", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(a.st_ino));
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    ASSERT_EQ(sqlite3_column_bytes(s, 0), 64);
    unsigned char row[64];
    std::memcpy(row, sqlite3_column_blob(s, 0), sizeof row);
    sqlite3_finalize(s);
    const auto put = [&row](int at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            row[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    const auto get = [&row](int at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<std::uint64_t>(row[at + i]) << (8 * i);
        return v;
    };
    put(0, static_cast<std::uint64_t>(c.st_size), 8);
    put(8, static_cast<std::uint64_t>(c.st_mtim.tv_sec * 1000000000LL + c.st_mtim.tv_nsec), 8);
    put(16, static_cast<std::uint64_t>(c.st_ctim.tv_sec * 1000000000LL + c.st_ctim.tv_nsec), 8);
    put(24, 1, 4); // a digest, no first-bytes hash
    put(48, 0, 8);
    const std::uint64_t fields[] = {static_cast<std::uint64_t>(c.st_dev),
                                    static_cast<std::uint64_t>(c.st_ino),
                                    get(0, 8),
                                    get(8, 8),
                                    get(16, 8),
                                    1,
                                    get(28, 4),
                                    get(32, 8),
                                    get(40, 8),
                                    0};
    put(56, XXH3_64bits(fields, sizeof fields), 8);
    sqlite3_prepare_v2(db, "UPDATE files SET row=?1 WHERE ino=?2", -1, &s, nullptr);
    sqlite3_bind_blob(s, 1, row, sizeof row, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(c.st_ino));
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);
    // The lie takes: small/c now stands with the small twins.
    EXPECT_EQ(GroupsOf(Find(tree.Root()).out, tree.Root()),
              (Groups{{"large/a", "large/b"}, {"small/a", "small/b", "small/c"}}));

    const Result removed = [&] {
        const testsupport::ScopedEnv state("XDG_STATE_HOME", home.Path("state").c_str());
        return Find(tree.Root(), {"--delete", "delete", "--format", "list"});
    }();
    EXPECT_EQ(removed.exit, 1) << removed.err;
    EXPECT_EQ(clitest::Slurp(tree.Path("small/c")), "small twim");
    // Of the true twins one at least stays, whichever copy was kept.
    EXPECT_TRUE(::access(tree.Path("small/a").c_str(), F_OK) == 0 ||
                ::access(tree.Path("small/b").c_str(), F_OK) == 0);
}

} // namespace
