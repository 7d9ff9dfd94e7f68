#include "search/FileScanner.h"
#include "support/PageCache.h"
#include "support/TempTree.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using quelvo::FileScanner;
using quelvo::PathGlob;
using quelvo::ScanEvents;
using quelvo::ScannedFile;
using testsupport::OpenDescriptors;
using testsupport::TempTree;

namespace {

// Every event as a line, a progress event included, so that two walks can
// be compared line by line.
class Log : public ScanEvents {
public:
    void BeginScanDir(const std::string& folder) override {
        lines.push_back("begin " + folder);
        if (onBegin)
            onBegin(folder);
    }
    void FindFile(const std::string& path, const ScannedFile& file) override {
        lines.push_back("file " + path + " " + std::to_string(file.Size));
    }
    void Progress() override {
        lines.emplace_back("+");
        ++progress;
        if (onProgress)
            onProgress();
    }
    void Aborted() override { lines.emplace_back("abort"); }

    std::vector<std::string> lines;
    int progress = 0;
    std::function<void()> onProgress;
    std::function<void(const std::string&)> onBegin;
};

struct Options {
    std::vector<std::string> masks;
    std::vector<std::string> exclusions;
};

// A disk the walk starts waiting on at its look number `from` (counted from
// 1, the look that only sets the mark; 0: never).
struct ColdFrom {
    int from = 0;
    int looks = 0;
    FileScanner::WalkWaits operator()() {
        ++looks;
        return {from > 0 && looks >= from ? 1000L * looks : 0L, 0};
    }
};

std::vector<std::string> WalkLog(const std::vector<std::string>& roots, unsigned readers,
                                 const Options& options = {}, int coldFrom = 0) {
    FileScanner scanner;
    Log log;
    scanner.SetEvents(&log);
    scanner.SetReaders(readers);
    if (coldFrom > 0) {
        scanner.SetDiskReaders(2);
        scanner.SetDiskProbe(ColdFrom{coldFrom});
    }
    for (const std::string& mask : options.masks)
        scanner.AddMask(mask);
    std::vector<PathGlob> globs;
    for (const std::string& pattern : options.exclusions) {
        std::string error;
        globs.push_back(*PathGlob::Parse(pattern, error));
    }
    scanner.SetExclusions(std::move(globs));
    for (const std::string& root : roots) {
        scanner.SetRootDirectory(root);
        scanner.Search();
    }
    return log.lines;
}

std::size_t Threads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

struct Shape {
    const char* name;
    std::function<void(TempTree&)> make;
    Options options;
};

std::vector<Shape> Shapes() {
    return {
        {"wide: more subfolders than are held ahead",
         [](TempTree& t) {
             for (int i = 0; i < 300; ++i) {
                 const std::string d = "w" + std::to_string(i);
                 t.File(d + "/a", "aa");
                 t.File(d + "/s/b", std::to_string(i));
                 if (i % 7 == 0)
                     t.Folder(d + "/s/t/u");
             }
             t.File("top", "xyz");
         },
         {}},
        {"deep: past the depth where every folder stays open",
         [](TempTree& t) {
             std::string path;
             for (int depth = 0; depth < 90; ++depth) {
                 path += (depth % 2 ? "dd" : "d") + std::string("/");
                 t.File(path + "f", std::string(static_cast<std::size_t>(depth % 5 + 1), 'x'));
                 t.Folder(path + "empty");
                 if (depth % 9 == 0)
                     t.File(path + "side/g", "side");
             }
         },
         {}},
        {"empty folders and empty files",
         [](TempTree& t) {
             for (int i = 0; i < 40; ++i)
                 t.Folder("e" + std::to_string(i) + "/x/y");
             t.File("e3/zero", "");
             t.File("e5/x/one", "1");
         },
         {}},
        {"masks, exclusions, links and a hard link",
         [](TempTree& t) {
             for (int i = 0; i < 30; ++i) {
                 const std::string d = "m" + std::to_string(i) + "/";
                 t.File(d + "a.txt", "txt");
                 t.File(d + "b.bin", "bin");
                 t.File(d + "skip/c.txt", "c");
                 t.File(d + "n/d.txt", "d");
             }
             std::filesystem::create_directory_symlink(t.Path("m1"), t.Path("m2/n/link"));
             std::filesystem::create_symlink(t.Path("m1/a.txt"), t.Path("m3/file-link.txt"));
             std::filesystem::create_hard_link(t.Path("m1/a.txt"), t.Path("m4/n/hard.txt"));
         },
         {{"*.txt"}, {"*/skip", "m7", "m9/n/d.txt"}}},
    };
}

TEST(FolderReaders, EventsInTheOrderOfAWalkWithoutReaders) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        TempTree t;
        shape.make(t);
        const auto alone = WalkLog({t.Root()}, 0, shape.options);
        ASSERT_GT(alone.size(), 10u);
        for (const unsigned readers : {1u, 2u, 4u}) {
            SCOPED_TRACE(readers);
            EXPECT_EQ(WalkLog({t.Root()}, readers, shape.options), alone);
        }
        // Readers started part way, once the walk finds the disk slow (at
        // the second look, later, and on the next location), or more added
        // to one running.
        for (const unsigned readers : {0u, 1u}) {
            for (const int from : {2, 3, 5}) {
                SCOPED_TRACE("cold from look " + std::to_string(from) + ", readers " +
                             std::to_string(readers));
                EXPECT_EQ(WalkLog({t.Root()}, readers, shape.options, from), alone);
            }
        }
        // Overlapping locations: what the first walked is not walked again.
        const auto second = std::find_if(alone.begin() + 1, alone.end(), [](const std::string& l) {
            return l.rfind("begin ", 0) == 0;
        });
        ASSERT_NE(second, alone.end());
        const std::vector<std::string> roots{second->substr(6), t.Root()};
        EXPECT_EQ(WalkLog(roots, 2, shape.options), WalkLog(roots, 0, shape.options));
        EXPECT_EQ(WalkLog(roots, 0, shape.options, 2), WalkLog(roots, 0, shape.options));
    }
}

TEST(FolderReaders, StartOnlyWhenTheWalkWaitsOnItsStorage) {
    TempTree t;
    for (int i = 0; i < 200; ++i)
        t.File("d" + std::to_string(i) + "/s/f", std::to_string(i));
    std::thread([] {}).join(); // a sanitizer's own thread, see below
    const std::size_t threads = Threads();
    struct Case {
        const char* what;
        std::function<FileScanner::WalkWaits()> probe; // null: the kernel's own counts
        bool start;
        unsigned readers = 0; // from the start
        // The walk sleeps a moment in each folder, as when it waits for a
        // server's every answer.
        bool sleepy = false;
    };
    using Waits = FileScanner::WalkWaits;
    long blocks = 0, sleeps = 0;
    int looks = 0;
    const Case cases[] = {
        {"nothing read from the disk", [] { return Waits{}; }, false},
        {"a trickle: less than a few folders' worth",
         [&] {
             return Waits{blocks += 100, 0};
         },
         false},
        {"folders read from the disk",
         [&] {
             return Waits{blocks += 300, 0};
         },
         true},
        {"folders read from the disk, one reader running",
         [&] {
             return Waits{blocks += 300, 0};
         },
         true, 1},
        // A network file system: no block read, a sleep in most folders.
        {"asleep in most folders",
         [&] {
             return Waits{0, sleeps += 20};
         },
         true},
        {"asleep now and then",
         [&] {
             return Waits{0, sleeps += 4};
         },
         false},
        {"one burst of sleeps",
         [&] {
             return Waits{0, sleeps += ++looks == 3 ? 100 : 0};
         },
         false},
        // Readers sleep while they wait for each other: that tells nothing.
        {"asleep in most folders, one reader running",
         [&] {
             return Waits{0, sleeps += 20};
         },
         false, 1},
        // This tree was just written: it is in the page cache.
        {"the kernel's count, warm", nullptr, false},
        {"the kernel's count, cold", nullptr, true},
        {"the kernel's count, asleep in every folder", nullptr, true, 0, true},
    };
    std::string noCold;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.probe && c.start && !c.sleepy && !testsupport::DropPageCache(t.Root(), noCold))
            continue;
        std::size_t most = 0;
        bool waited = false;
        const auto walk = [&] {
            FileScanner scanner;
            Log log;
            most = 0;
            log.onBegin = [&](const std::string&) {
                most = std::max(most, Threads());
                if (c.sleepy)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            };
            scanner.SetEvents(&log);
            scanner.SetReaders(c.readers);
            scanner.SetDiskReaders(2);
            scanner.SetDiskProbe(c.probe);
            scanner.SetRootDirectory(t.Root());
            scanner.Search();
            waited = scanner.WaitedOnDisk();
        };
        walk();
        // The page cache is the whole machine's: a test run beside this one
        // may have emptied it just now. A warm walk that waited is made
        // once more, right after a walk that brought the tree back.
        if (!c.probe && !c.start && waited) {
            walk();
            walk();
        }
        if (c.start)
            EXPECT_GE(most, threads + 2);
        else
            EXPECT_EQ(most, threads + c.readers);
        EXPECT_EQ(waited, c.start);
        EXPECT_EQ(Threads(), threads);
    }
    if (!noCold.empty())
        GTEST_SKIP() << "no cold walk: " << noCold;
}

TEST(FolderReaders, AnUnlistableFolderCountsAsEmptyAsWithoutReaders) {
    TempTree t;
    for (int i = 0; i < 20; ++i)
        t.File("d" + std::to_string(i) + "/f", "x" + std::to_string(i));
    t.File("d4/locked/inner/g", "hidden");
    t.File("d4/after", "after");
    ::chmod(t.Root().c_str(), 0755);
    ::chmod(t.Path("d4/locked").c_str(), 0);
    // The superuser lists any folder: the walks run as nobody in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const auto alone = WalkLog({t.Root()}, 0);
        bool same = true;
        for (const unsigned readers : {1u, 2u})
            same = same && WalkLog({t.Root()}, readers) == alone;
        const bool hidden = std::find(alone.begin(), alone.end(),
                                      "file " + t.Path("d4/locked/inner/g") + " 6") != alone.end();
        ::_exit(same ? (hidden ? 2 : 0) : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(t.Path("d4/locked").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not become nobody";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the locked folder was listed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the walks differ";
}

TEST(FolderReaders, AbortLeavesNoFolderOpenAndNoReaderRunning) {
    TempTree t;
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 4; ++j)
            t.File("a" + std::to_string(i) + "/b" + std::to_string(j) + "/f", "x");
    FileScanner scanner;
    Log first; // the scanner keeps what it needs for closing from here on
    scanner.SetEvents(&first);
    scanner.SetRootDirectory(t.Path("a0"));
    scanner.Search();
    // A sanitizer's runtime starts a thread of its own with the process's
    // first thread: one thread started and joined here leaves the count
    // below to the readers alone.
    std::thread([] {}).join();
    const std::size_t fds = OpenDescriptors();
    const std::size_t threads = Threads();
    // Early, while the readers run ahead, and late in the walk; and readers
    // started part way (the disk found slow at the second look).
    struct Stop {
        int at;
        unsigned readers;
        int coldFrom;
    };
    const Stop stops[] = {{3, 1, 0},   {3, 2, 0},   {40, 1, 0},  {40, 2, 0},
                          {700, 1, 0}, {700, 2, 0}, {200, 0, 2}, {700, 0, 2}};
    for (const Stop& stop : stops) {
        SCOPED_TRACE(std::to_string(stop.at) + " " + std::to_string(stop.readers) + " " +
                     std::to_string(stop.coldFrom));
        Log log;
        log.onProgress = [&] {
            if (log.progress == stop.at)
                scanner.Abort();
        };
        scanner.SetEvents(&log);
        scanner.ForgetVisited();
        scanner.SetReaders(stop.readers);
        scanner.SetDiskReaders(stop.coldFrom > 0 ? 2 : 0);
        scanner.SetDiskProbe(ColdFrom{stop.coldFrom});
        scanner.SetRootDirectory(t.Root());
        scanner.Search();
        EXPECT_EQ(log.progress, stop.at);
        EXPECT_EQ(log.lines.back(), "abort");
        EXPECT_FALSE(scanner.IsWalking());
        EXPECT_EQ(OpenDescriptors(), fds);
        EXPECT_EQ(Threads(), threads);
    }
    scanner.SetDiskReaders(0);
    // An event handler that throws ends the walk the same way.
    Log log;
    log.onBegin = [&](const std::string& folder) {
        if (folder.ends_with("/b2"))
            throw std::runtime_error("stop");
    };
    scanner.SetEvents(&log);
    scanner.ForgetVisited();
    scanner.SetReaders(2);
    scanner.SetRootDirectory(t.Root());
    EXPECT_THROW(scanner.Search(), std::runtime_error);
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(Threads(), threads);
}

TEST(FolderReaders, AFolderSwappedForALinkAfterItWasReadAheadIsNotFollowed) {
    TempTree t, outside;
    outside.File("secret", "outside the location");
    for (int i = 0; i < 10; ++i)
        t.File("a/sub" + std::to_string(i) + "/f", "inside");
    FileScanner scanner;
    Log log;
    // When the walk reaches "a", the readers have had time to read its
    // subfolders; each is then moved away and a link to a folder outside
    // put in its place.
    log.onBegin = [&](const std::string& folder) {
        if (folder != t.Path("a"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int i = 0; i < 10; ++i) {
            const std::string sub = t.Path("a/sub" + std::to_string(i));
            std::filesystem::rename(sub, t.Path("moved" + std::to_string(i)));
            std::filesystem::create_directory_symlink(outside.Root(), sub);
        }
    };
    scanner.SetEvents(&log);
    scanner.SetReaders(1);
    scanner.SetRootDirectory(t.Root());
    scanner.Search();
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

} // namespace
