#include "search/DuplicateSearch.h"

#include "search/GroupKey.h"
#include "search/HashPool.h"
#include "search/SizeText.h"
#include "support/CrcCollision.h"
#include "support/PageCache.h"
#include "support/TempTree.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stop_token>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using quelvo::DuplicateSearch;
using quelvo::FoundFiles;
using quelvo::KeyList;
using quelvo::MediaCriteria;
using quelvo::SameGroup;
using quelvo::SearchObserver;
using quelvo::SearchOutcome;
using quelvo::SearchPhase;
using quelvo::SearchProgress;
using quelvo::SearchSettings;
using quelvo::SetReadFaultForTesting;
using quelvo::SmallFileBytes;
using quelvo::Zoek_Rec;

using testsupport::Bytes;
using testsupport::TempTree;

namespace {

class Spy : public SearchObserver {
public:
    void Pump() override {
        ++pumps;
        if (onPump)
            onPump();
    }
    void Aborted() override { ++aborts; }
    void Status(const std::string& text) override { statuses.push_back(text); }
    void Warning(const std::string& text) override { warnings.push_back(text); }
    void FoundFile(const std::string& path) override {
        ++found;
        if (onFound)
            onFound(path);
    }

    int pumps = 0, aborts = 0, found = 0;
    std::vector<std::string> statuses, warnings;
    std::function<void()> onPump;
    std::function<void(const std::string&)> onFound;
};

class DuplicateSearchTest : public ::testing::Test {
protected:
    // Every run starts with a stop of its own, as the window gives it.
    SearchOutcome Run(std::vector<std::string> locations, bool filesMode = true) {
        stop = std::stop_source();
        settings.Stop = stop.get_token();
        settings.Locations = std::move(locations);
        settings.FilesMode = filesMode;
        settings.Threads = 2;
        return search.Run(settings, store, keys, spy);
    }
    // The store's paths, relative to the tree, in store order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Zoek_Rec& rec : store)
            names.push_back(rec.FileName.substr(tree.Root().size() + 1));
        return names;
    }
    std::set<std::string> NameSet() const {
        const auto names = Names();
        return {names.begin(), names.end()};
    }

    TempTree tree;
    SearchSettings settings;
    DuplicateSearch search;
    FoundFiles store;
    KeyList keys;
    Spy spy;
    std::stop_source stop; // the current run's: Stop and a closing window request it
};

TEST_F(DuplicateSearchTest, KeepsExactlyTheFilesWithAnEqualTwin) {
    // Big enough that the first-bytes step runs before the whole read.
    const std::size_t big = 3 * SmallFileBytes + 17;
    const std::string base = Bytes(big, 1);
    std::string first = base, middle = base, last = base;
    first[0] ^= 1;
    middle[big / 2] ^= 1;
    last[big - 1] ^= 1;
    tree.File("big/a", base);
    tree.File("big/b", base);
    tree.File("big/first", first);
    tree.File("big/middle", middle);
    tree.File("big/last", last);
    tree.File("small/x", "same");
    tree.File("small/y", "same");
    tree.File("small/z", "diff"); // same size, other bytes
    tree.File("small/lonely", "unique size");
    tree.File("small/e1", "");
    tree.File("small/e2", "");
    tree.File("small/.hidden", "same");
    const SearchOutcome out = Run({tree.Root()});
    EXPECT_FALSE(out.EarlyExit);
    EXPECT_TRUE(out.ColumnsCreated);
    EXPECT_TRUE(out.FilesLayout);
    EXPECT_EQ(NameSet(),
              (std::set<std::string>{"big/a", "big/b", "small/x", "small/y", "small/.hidden"}));
    // Sorted by Crc, each group standing together.
    for (std::size_t i = 1; i < store.Count(); ++i)
        EXPECT_LE(store.Get(i - 1).Crc, store.Get(i).Crc);
    for (const Zoek_Rec& rec : store) {
        EXPECT_TRUE(rec.HasKey);
        EXPECT_EQ(rec.Crc.size(), 9u);
    }
    EXPECT_EQ(keys.Count(), 0u);
    EXPECT_EQ(search.Progress().Phase, SearchPhase::Idle);
}

// Reading someone else's files, a run cannot keep their access times; the
// window's next run, of the user's own files, must keep theirs again.
TEST_F(DuplicateSearchTest, AfterARunOfOthersFilesTheNextKeepsAccessTimes) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser, to search as an unprivileged user";
    ::chmod(tree.Root().c_str(), 0755);
    const struct timespec old[2] = {{::time(nullptr) - 3 * 86400, 0}, {0, UTIME_OMIT}};
    for (const char* name : {"theirs/a", "theirs/b", "mine/a", "mine/b"})
        tree.File(name, "twin");
    for (const char* name : {"theirs", "mine", "mine/a", "mine/b"})
        ASSERT_EQ(::chown(tree.Path(name).c_str(), 65534, 65534), 0);
    ::chmod(tree.Path("theirs").c_str(), 0755);
    for (const char* name : {"mine/a", "mine/b"})
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.Path(name).c_str(), old, 0), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        Run({tree.Path("theirs")});
        if (store.Count() != 2)
            ::_exit(4);
        Run({tree.Path("mine")});
        if (store.Count() != 2)
            ::_exit(5);
        for (const char* name : {"mine/a", "mine/b"}) {
            struct stat st {};
            if (::stat(tree.Path(name).c_str(), &st) != 0 || st.st_atim.tv_sec != old[0].tv_sec)
                ::_exit(6);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become nobody, 4 and 5: groups "
                                         "missing, 6: the second run wrote an access time";
}

TEST_F(DuplicateSearchTest, EqualCrcTextIsNotEnough) {
    // Same size, same CRC-32, different bytes: never twins; and two such
    // groups, each with a real twin, stay apart within the one CRC text.
    const auto [a, b] = testsupport::CrcCollision("left content", "right stuff!");
    ASSERT_EQ(a.size(), b.size());
    tree.File("a1", a);
    tree.File("b1", b);
    Run({tree.Root()});
    EXPECT_EQ(store.Count(), 0u);

    tree.File("a2", a);
    tree.File("b2", b);
    Run({tree.Root()});
    ASSERT_EQ(store.Count(), 4u);
    EXPECT_EQ(store.Get(0).Crc, store.Get(3).Crc);
    EXPECT_TRUE(SameGroup(store.Get(0), store.Get(1), true));
    EXPECT_TRUE(SameGroup(store.Get(2), store.Get(3), true));
    EXPECT_FALSE(SameGroup(store.Get(1), store.Get(2), true));
}

TEST_F(DuplicateSearchTest, OneFileIsNeverItsOwnTwin) {
    const std::string real = tree.File("a/only", "precious");
    std::filesystem::create_symlink(real, tree.Path("a/link"));
    tree.Folder("b");
    ASSERT_EQ(::link(real.c_str(), tree.Path("b/hard").c_str()), 0);
    const SearchOutcome out = Run({tree.Path("a"), tree.Root(), tree.Path("a")});
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_FALSE(out.ColumnsCreated); // no size had a twin
}

TEST_F(DuplicateSearchTest, FileGoneBeforeHashingWarnsAndIsNobodysTwin) {
    tree.File("a", "twin");
    tree.File("b", "twin");
    const std::string doomed = tree.File("c", "twin");
    spy.onFound = [&](const std::string&) { // all three listed and recorded
        if (spy.found == 3)
            ::unlink(doomed.c_str());
    };
    Run({tree.Root()});
    EXPECT_EQ(NameSet(), (std::set<std::string>{"a", "b"}));
    ASSERT_EQ(spy.warnings.size(), 1u);
    EXPECT_EQ(spy.warnings[0].rfind("Openen van " + doomed + " is mislukt: ", 0), 0u);
}

TEST_F(DuplicateSearchTest, FileReplacedAfterTheWalkIsNobodysTwin) {
    // Another file with the same bytes moved over a listed one once the walk
    // is over: whether it was read before or after the move, the name no
    // longer holds the file the walk recorded, so it is left out with a
    // warning, and its twin, alone now, with it.
    const std::string moved = tree.File("a", "twin");
    tree.File("b", "twin");
    tree.File("c", "pair");
    tree.File("d", "pair");
    settings.PumpInterval = std::chrono::milliseconds(0);
    bool swapped = false;
    spy.onPump = [&] {
        if (!swapped && search.Progress().Phase == SearchPhase::SizePass) {
            swapped = true;
            ASSERT_EQ(::rename(tree.File("new", "twin").c_str(), moved.c_str()), 0);
        }
    };
    Run({tree.Root()});
    ASSERT_TRUE(swapped);
    EXPECT_EQ(NameSet(), (std::set<std::string>{"c", "d"}));
    ASSERT_EQ(spy.warnings.size(), 1u);
    EXPECT_EQ(spy.warnings[0],
              "Openen van " + moved + " is mislukt: the file changed while the search was running");
}

TEST_F(DuplicateSearchTest, AFileWrittenInPlaceAfterItsReadIsNobodysTwin) {
    // Rewritten once every file is read, keeping its inode and size: its
    // twin holds the bytes it no longer has, so showing the two as twins
    // would let "Delete selected" take the only copy of them.
    const std::string rewritten = tree.File("a", "twin");
    tree.File("b", "twin");
    tree.File("c", "pair");
    tree.File("d", "pair");
    settings.PumpInterval = std::chrono::milliseconds(0);
    bool written = false;
    spy.onPump = [&] {
        const SearchProgress& p = search.Progress();
        if (!written && p.Phase == SearchPhase::SizePass && p.FilesHashed == p.FilesToHash) {
            written = true;
            // Past the tick of a coarse clock, so the change time moves.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int fd = ::open(rewritten.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, "TWIN", 4, 0), 4);
            ::close(fd);
        }
    };
    Run({tree.Root()});
    ASSERT_TRUE(written);
    EXPECT_EQ(NameSet(), (std::set<std::string>{"c", "d"}));
    ASSERT_EQ(spy.warnings.size(), 1u);
    EXPECT_EQ(spy.warnings[0], "Openen van " + rewritten +
                                   " is mislukt: the file changed while the search was running");
}

TEST_F(DuplicateSearchTest, EveryTwinOfALargeResultIsCheckedAgain) {
    // Enough twins for the check to be shared out among threads, in three
    // folders, and a pair in two more. After the walk two files are replaced
    // and a whole folder moves away: exactly those files and their twins
    // leave the result.
    constexpr int kPerFolder = 400;
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < kPerFolder; ++i) {
            const int n = f * kPerFolder + i;
            tree.File("d" + std::to_string(f) + "/f" + std::to_string(i),
                      "pair " + std::to_string(n / 2));
        }
    // Twins alone in their folders are looked up by their whole paths.
    tree.File("s1/x", "solo pair");
    tree.File("s2/x", "solo pair");
    settings.PumpInterval = std::chrono::milliseconds(0);
    bool changed = false;
    spy.onPump = [&] {
        // Once every file is read: what changes now is seen by the check
        // alone (a folder gone earlier would fail some reads instead).
        const SearchProgress& p = search.Progress();
        if (!changed && p.Phase == SearchPhase::SizePass && p.FilesHashed == p.FilesToHash) {
            changed = true;
            ASSERT_EQ(
                ::rename(tree.File("new", "pair " + std::to_string(kPerFolder / 2 + 3)).c_str(),
                         tree.Path("d1/f6").c_str()),
                0);
            ASSERT_EQ(::rename(tree.Path("d2").c_str(), tree.Path("gone").c_str()), 0);
            ASSERT_EQ(::rename(tree.File("new", "solo pair").c_str(), tree.Path("s2/x").c_str()),
                      0);
        }
    };
    Run({tree.Root()});
    ASSERT_TRUE(changed);
    std::set<std::string> expected;
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < kPerFolder; ++i)
            if (!(f == 1 && (i == 6 || i == 7)))
                expected.insert("d" + std::to_string(f) + "/f" + std::to_string(i));
    EXPECT_EQ(NameSet(), expected);
    EXPECT_EQ(spy.warnings.size(), kPerFolder + 2u);
    EXPECT_EQ(std::count(spy.warnings.begin(), spy.warnings.end(),
                         "Openen van " + tree.Path("d1/f6") +
                             " is mislukt: the file changed while the search was running"),
              1);

    // The window closing while the threads check: they stop, nothing shows.
    spy.onPump = [&] {
        if (search.Progress().Phase == SearchPhase::ChecksumPass) {
            stop.request_stop(); // the window closing
            store.Clear();
        }
    };
    Run({tree.Root()});
    EXPECT_EQ(store.Count(), 0u);
}

// A result of thousands of records is built on two threads where it may
// be: it must come out record for record as one thread builds it, sizes
// that change from group to group included.
// Built by one thread or two, and read from a warm cache or a cold one
// (where the walk reads folders ahead once it finds the disk slow, and
// more threads read the files after it).
TEST_F(DuplicateSearchTest, ALargeResultComesOutTheSameBuiltByOneThreadOrTwo) {
    constexpr int kFiles = 5000;
    for (int i = 0; i < kFiles; ++i)
        tree.File("d" + std::to_string(i % 37) + "/f" + std::to_string(i),
                  std::string(1 + (i / 2) % 23, 'x') + std::to_string(i / 2));
    const auto runWith = [&](unsigned threads) {
        settings.Threads = threads;
        stop = std::stop_source();
        settings.Stop = stop.get_token();
        settings.Locations = {tree.Root()};
        settings.FilesMode = true;
        search.Run(settings, store, keys, spy);
        std::vector<Zoek_Rec> records(store.begin(), store.end());
        return records;
    };
    const std::vector<Zoek_Rec> one = runWith(1);
    ASSERT_EQ(one.size(), static_cast<std::size_t>(kFiles));
    std::vector<std::pair<const char*, std::vector<Zoek_Rec>>> runs;
    runs.emplace_back("warm", runWith(0));
    std::string noCold;
    if (testsupport::DropPageCache(tree.Root(), noCold))
        runs.emplace_back("cold", runWith(0));
    for (const auto& [how, shared] : runs) {
        SCOPED_TRACE(how);
        ASSERT_EQ(shared.size(), one.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            SCOPED_TRACE(one[i].FileName);
            EXPECT_EQ(shared[i].FileName, one[i].FileName);
            EXPECT_EQ(shared[i].SizeText, one[i].SizeText);
            EXPECT_EQ(shared[i].SizeText, quelvo::SizeText(one[i].Size, settings.DecimalSeparator));
            EXPECT_EQ(shared[i].Crc, one[i].Crc);
            EXPECT_EQ(shared[i].Size, one[i].Size);
            EXPECT_EQ(shared[i].Inode, one[i].Inode);
            EXPECT_EQ(shared[i].Created, one[i].Created);
            EXPECT_EQ(shared[i].Key, one[i].Key);
            ASSERT_TRUE(shared[i].Folder && one[i].Folder);
            EXPECT_EQ(shared[i].Folder->Path(), one[i].Folder->Path());
        }
    }
    if (!noCold.empty())
        GTEST_SKIP() << "no cold run: " << noCold;
}

TEST_F(DuplicateSearchTest, StatusTextsEndWithTheLastOfEachPhase) {
    tree.File("a", "twin");
    tree.File("b", "twin");
    Run({tree.Root()});
    ASSERT_EQ(store.Count(), 2u);
    const auto has = [&](const std::string& text) {
        return std::find(spy.statuses.begin(), spy.statuses.end(), text) != spy.statuses.end();
    };
    // The walk's last text names the last file found; each pass's names a record.
    bool walkEnd = false;
    for (const Zoek_Rec& rec : store)
        walkEnd |= has("Searching in " + rec.FileName + "...");
    EXPECT_TRUE(walkEnd);
    EXPECT_TRUE(has("Comparing : " + store.Get(1).FileName + " CRC-32 : " + store.Get(1).Crc));
    EXPECT_EQ(spy.statuses.back(),
              "Comparing : " + store.Get(1).FileName + " CRC-32 : " + store.Get(1).Crc);
    bool sizeText = false;
    for (const std::string& s : spy.statuses)
        sizeText |= s.find(" Size : 0.00390625") != std::string::npos;
    EXPECT_TRUE(sizeText);
}

// What the window's Stop does: abort the walk, request the stop, empty the
// store.
void PressStop(DuplicateSearch& search, std::stop_source& stop, FoundFiles& store, KeyList& keys) {
    search.Abort();
    stop.request_stop();
    store.Clear();
    keys.Clear();
}

TEST_F(DuplicateSearchTest, StopDuringTheWalk) {
    for (int i = 0; i < 50; ++i)
        tree.File("one/f" + std::to_string(i), "same");
    tree.File("two/g", "same");
    settings.PumpInterval = std::chrono::milliseconds(0);
    spy.onPump = [&] {
        if (search.IsWalking() && search.Progress().FilesFound == 10)
            PressStop(search, stop, store, keys);
    };
    // Locations remain: the folder loop leaves early.
    SearchOutcome out = Run({tree.Path("one"), tree.Path("two")});
    EXPECT_TRUE(out.EarlyExit);
    EXPECT_FALSE(out.ColumnsCreated);
    EXPECT_EQ(spy.aborts, 2); // the Stop press, then the progress handler
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(keys.Count(), 0u);

    // The last location: the run ends normally with nothing found.
    out = Run({tree.Path("one")});
    EXPECT_FALSE(out.EarlyExit);
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_FALSE(search.IsWalking());
}

TEST_F(DuplicateSearchTest, StopOrEmptiedStoreDuringHashingEndsSafely) {
    for (int i = 0; i < 40; ++i)
        tree.File("f" + std::to_string(i), Bytes(2 * SmallFileBytes, static_cast<unsigned>(i % 2)));
    settings.PumpInterval = std::chrono::milliseconds(0);
    spy.onPump = [&] {
        if (search.Progress().Phase == SearchPhase::SizePass && search.Progress().FilesHashed > 0)
            PressStop(search, stop, store, keys);
    };
    SearchOutcome out = Run({tree.Root()});
    EXPECT_TRUE(out.EarlyExit);
    EXPECT_EQ(store.Count(), 0u);

    // The window closing during the size pass: the pass leaves.
    spy.onPump = [&] {
        if (search.Progress().Phase == SearchPhase::SizePass)
            stop.request_stop(); // the window closing
    };
    out = Run({tree.Root()});
    EXPECT_TRUE(out.EarlyExit);
    EXPECT_EQ(store.Count(), 0u);

    // Closing while the checksum pass runs: the pass ends, the columns come.
    spy.onPump = [&] {
        if (search.Progress().Phase == SearchPhase::ChecksumPass) {
            stop.request_stop(); // the window closing
            store.Clear();
        }
    };
    out = Run({tree.Root()});
    EXPECT_FALSE(out.EarlyExit);
    EXPECT_TRUE(out.ColumnsCreated);
    EXPECT_EQ(store.Count(), 0u);

    // Stopped before the first location (the window closed before the run
    // came to it): the folder loop leaves at once.
    spy.onPump = [] {};
    stop = std::stop_source();
    stop.request_stop();
    settings.Stop = stop.get_token();
    const int foundBefore = spy.found;
    out = search.Run(settings, store, keys, spy);
    EXPECT_TRUE(out.EarlyExit);
    EXPECT_EQ(spy.found, foundBefore);
}

TEST_F(DuplicateSearchTest, PumpsDuringEveryPhase) {
    for (int i = 0; i < 6; ++i)
        tree.File("f" + std::to_string(i), Bytes(2 * SmallFileBytes, 7));
    settings.PumpInterval = std::chrono::milliseconds(0);
    std::set<SearchPhase> phases;
    spy.onPump = [&] { phases.insert(search.Progress().Phase); };
    Run({tree.Root()});
    EXPECT_EQ(store.Count(), 6u);
    EXPECT_EQ(phases, (std::set<SearchPhase>{SearchPhase::Walk, SearchPhase::SizePass,
                                             SearchPhase::ChecksumPass}));
}

TEST_F(DuplicateSearchTest, AFileGoneBeforeItsRecordingIsPassedOverSilently) {
    // The top folder is listed in one read, so the names removed at its first
    // file still come; the subfolder comes after them.
    for (int i = 0; i < 3; ++i)
        tree.File("f" + std::to_string(i), "same");
    tree.File("sub/x", "twin");
    tree.File("sub/y", "twin");
    bool removed = false;
    spy.onFound = [&](const std::string& path) {
        if (removed)
            return;
        removed = true;
        for (int i = 0; i < 3; ++i)
            if (tree.Path("f" + std::to_string(i)) != path)
                ::unlink(tree.Path("f" + std::to_string(i)).c_str());
    };
    const SearchOutcome out = Run({tree.Root()});
    EXPECT_FALSE(out.EarlyExit);
    EXPECT_EQ(NameSet(), (std::set<std::string>{"sub/x", "sub/y"}));
    EXPECT_EQ(spy.found, 3);
    EXPECT_TRUE(spy.warnings.empty()) << spy.warnings.front();
}

std::string TagBlock(const std::string& title, const std::string& artist) {
    std::string block = "TAG";
    std::string t = title, a = artist;
    t.resize(30, '\0');
    a.resize(30, '\0');
    block += t + a + std::string(30, '\0') + "2000" + std::string(31, '\0');
    return block;
}

TEST_F(DuplicateSearchTest, MediaModeGroupsByExactKeySortedByArtist) {
    tree.File("1.mp3", "x" + TagBlock("C", "AB"));
    tree.File("2.mp3", "yy" + TagBlock("BC", "A")); // the same texts joined: no twin
    tree.File("9.mp3", "v" + TagBlock("", "Queen"));
    tree.File("10.mp3", "v" + TagBlock("Queen", "")); // the song, not the artist
    tree.File("11.mp3", "x" + TagBlock("BC", "A"));
    tree.File("12.mp3", "w" + TagBlock("C", "AB"));
    tree.File("3.mp3", "z" + TagBlock("Song", "abc"));
    tree.File("4.mp3", "z" + TagBlock("Song", "ABC"));     // case-only variant: not a twin
    tree.File("5.mp3", "w" + TagBlock("Song", "Zed  "));   // trailing spaces count
    tree.File("6.mp3", "w" + TagBlock("Song", "Zed\0\0")); // zero padding
    tree.File("7.mp3", "no tag at all, but long enough? no");
    tree.File("8.mp3", "no tag either");
    int asked = 0;
    settings.Criteria = [&] {
        ++asked;
        return MediaCriteria{true, true, false, false};
    };
    settings.SkipEmptyTexts = [] { return true; };
    SearchOutcome out = Run({tree.Root()}, false);
    EXPECT_EQ(asked, 12); // read afresh at every file
    EXPECT_FALSE(out.FilesLayout);
    EXPECT_TRUE(out.ColumnsCreated);
    const std::vector<std::string> names = Names(); // "A" < "AB"
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2),
              (std::set<std::string>{"2.mp3", "11.mp3"}));
    EXPECT_EQ(std::set<std::string>(names.begin() + 2, names.end()),
              (std::set<std::string>{"1.mp3", "12.mp3"}));
    EXPECT_EQ(store.Get(0).Artist, "A");
    EXPECT_EQ(store.Get(0).Song, "BC");
    EXPECT_EQ(store.Get(0).Year, "2000");
    EXPECT_TRUE(store.Get(0).Crc.empty());
    EXPECT_EQ(store.Get(0).Created, 0u);

    // Without the option every key is all four texts: untagged files (all
    // texts empty) still have an empty key and are never reported.
    settings.SkipEmptyTexts = [] { return false; };
    settings.Criteria = [] { return MediaCriteria{}; };
    Run({tree.Root()}, false);
    EXPECT_EQ(NameSet(), (std::set<std::string>{"1.mp3", "2.mp3", "11.mp3", "12.mp3"}));
}

TEST_F(DuplicateSearchTest, StopDuringTheMediaTestEmptiesTheStore) {
    tree.File("1.mp3", TagBlock("S", "A"));
    tree.File("2.mp3", TagBlock("S", "A"));
    settings.Criteria = [] { return MediaCriteria{true, false, false, false}; };
    settings.PumpInterval = std::chrono::milliseconds(0);
    spy.onPump = [&] {
        if (search.Progress().Phase == SearchPhase::MediaTest)
            stop.request_stop();
    };
    const SearchOutcome out = Run({tree.Root()}, false);
    EXPECT_TRUE(out.EarlyExit);
    EXPECT_FALSE(out.ColumnsCreated);
    EXPECT_EQ(store.Count(), 0u);
}

// A cache that keeps what it is given and knows nothing before.
class RecordingCache final : public quelvo::DigestCache {
public:
    std::optional<quelvo::CachedHashes> Find(const quelvo::FileStamp& stamp) override {
        asked.push_back(stamp);
        return std::nullopt;
    }
    void Store(const quelvo::FileStamp&, const std::string& path,
               const quelvo::CachedHashes&) override {
        stored.push_back(path);
    }
    void Flush() override {}
    std::vector<quelvo::FileStamp> asked;
    std::vector<std::string> stored;
};

// A file changed a moment before the run may change again within the same
// tick of the file system's clock, its times unchanged: what was read of it
// must not be kept. The stamps asked about are the files' own.
TEST_F(DuplicateSearchTest, TheCacheIsAskedByTheFilesStampsAndKeepsNoFreshFile) {
    const std::string a = tree.File("a", "same bytes");
    tree.File("b", "same bytes");
    RecordingCache cache;
    settings.Cache = &cache;
    Run({tree.Root()});
    EXPECT_EQ(NameSet(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(cache.stored, std::vector<std::string>{});
    ASSERT_EQ(cache.asked.size(), 2u);
    struct stat st {};
    ASSERT_EQ(::lstat(a.c_str(), &st), 0);
    const quelvo::FileStamp own{static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino),
                                static_cast<std::uint64_t>(st.st_size),
                                st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
    EXPECT_TRUE(cache.asked[0] == own || cache.asked[1] == own);
}

// A cache that keeps what it is given, stamps included, and that rewrites
// one file in place (same length, same modification time) the moment the
// walk asks about it: the file changes between the walk and its read.
class StampingCache final : public quelvo::DigestCache {
public:
    std::optional<quelvo::CachedHashes> Find(const quelvo::FileStamp& stamp) override {
        if (stamp.Inode == changeInode) {
            struct stat st {};
            const int fd = ::open(changePath.c_str(), O_WRONLY);
            if (fd >= 0 && ::fstat(fd, &st) == 0 && ::pwrite(fd, "o", 1, 1) == 1) {
                const timespec times[2] = {st.st_atim, st.st_mtim};
                changed = ::futimens(fd, times) == 0;
            }
            if (fd >= 0)
                ::close(fd);
        }
        return std::nullopt;
    }
    void Store(const quelvo::FileStamp& stamp, const std::string& path,
               const quelvo::CachedHashes& hashes) override {
        stored[path] = {stamp, hashes};
    }
    void Flush() override {}
    std::string changePath;
    std::uint64_t changeInode = 0;
    bool changed = false;
    std::map<std::string, std::pair<quelvo::FileStamp, quelvo::CachedHashes>> stored;
};

quelvo::FileStamp StampOfPath(const std::string& path) {
    struct statx sx {};
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, quelvo::kStampFields, &sx), 0)
        << path;
    return quelvo::StampOf(sx);
}

// What a run reads goes into the cache under the stamp of the file it read:
// small files and large ones (first bytes, then whole) alike. A file
// rewritten between the walk and its read keeps nothing: its bytes are not
// those of the file the walk saw.
TEST_F(DuplicateSearchTest, TheCacheKeepsOnlyWhatWasReadOfTheFileTheWalkSaw) {
    const std::string a = tree.File("a", "same bytes");
    const std::string b = tree.File("b", "same bytes");
    const std::string c = tree.File("c", "same bytes");
    const std::string large = Bytes(SmallFileBytes * 3, 5);
    const std::string l1 = tree.File("l1", large);
    const std::string l2 = tree.File("l2", large);
    // Nothing changed a moment before the run is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    StampingCache cache;
    cache.changePath = c;
    cache.changeInode = StampOfPath(c).Inode;
    settings.Cache = &cache;
    settings.CacheSettle = std::chrono::seconds(2); // the sleep above
    Run({tree.Root()});
    ASSERT_TRUE(cache.changed);
    EXPECT_EQ(NameSet(), (std::set<std::string>{"a", "b", "l1", "l2"}));

    std::set<std::string> names;
    for (const auto& [path, kept] : cache.stored)
        names.insert(path.substr(path.rfind('/') + 1));
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "l1", "l2"}));
    for (const std::string& path : {a, b, l1, l2}) {
        SCOPED_TRACE(path);
        const auto it = cache.stored.find(path);
        ASSERT_NE(it, cache.stored.end());
        EXPECT_TRUE(it->second.first == StampOfPath(path));
        EXPECT_TRUE(it->second.second.HasDigest);
        const auto rec = std::find_if(store.begin(), store.end(),
                                      [&](const Zoek_Rec& r) { return r.FileName == path; });
        ASSERT_NE(rec, store.end());
        EXPECT_EQ(it->second.second.Key, rec->Key);
    }
    EXPECT_TRUE(cache.stored[l1].second.HasPrefix);

    // A run stopped while a large file is still being read keeps what it
    // had read and checked by then. The whole read of l2 waits for the Stop.
    StampingCache second;
    settings.Cache = &second;
    settings.PumpInterval = std::chrono::milliseconds(0);
    int l2Reads = 0;
    SetReadFaultForTesting([&](const std::string& path) {
        if (path == l2 && ++l2Reads == 2) // the first is its first bytes
            for (int i = 0; i < 500 && !stop.stop_requested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    });
    spy.onPump = [&] {
        if (search.Progress().Phase == SearchPhase::SizePass && search.Progress().FilesHashed >= 2)
            stop.request_stop();
    };
    const SearchOutcome out = Run({tree.Root()});
    SetReadFaultForTesting({});
    EXPECT_TRUE(out.EarlyExit);
    ASSERT_TRUE(second.stored.count(a) + second.stored.count(b) > 0);
    for (const auto& [path, kept] : second.stored) {
        SCOPED_TRACE(path);
        EXPECT_NE(path, c); // changed a moment ago now
        EXPECT_TRUE(kept.first == StampOfPath(path));
    }
    EXPECT_FALSE(second.stored.count(l2) && second.stored[l2].second.HasDigest);
}

// A cache that knows the keys of some files, by inode.
class KnowingCache final : public quelvo::DigestCache {
public:
    std::optional<quelvo::CachedHashes> Find(const quelvo::FileStamp& stamp) override {
        if (onFind)
            onFind(stamp);
        const auto it = known.find(stamp.Inode);
        if (it == known.end())
            return std::nullopt;
        ++hits;
        return it->second;
    }
    void Store(const quelvo::FileStamp&, const std::string&, const quelvo::CachedHashes&) override {
    }
    void Flush() override {}
    bool Ready() const override { return ready; }
    void BeforeLookups(std::size_t count) override {
        announced = count;
        ready = true;
    }
    std::map<std::uint64_t, quelvo::CachedHashes> known;
    std::function<void(const quelvo::FileStamp&)> onFind; // asked with the walk's stamp
    int hits = 0;
    bool ready = true;
    std::size_t announced = 0;
};

// The cache answers for the stamp the walk saw; a file written in place
// after that look (its inode and size as before) no longer holds the
// bytes the key stands for, and is nobody's twin.
TEST_F(DuplicateSearchTest, AKeyFromTheCacheOfAFileWrittenSinceTheWalkIsNobodys) {
    const std::string a = tree.File("a", "same bytes");
    tree.File("b", "same bytes");
    tree.File("c", "pair bytes");
    tree.File("d", "pair bytes");
    Run({tree.Root()});
    KnowingCache cache;
    std::uint64_t inodeOfA = 0;
    for (const Zoek_Rec& rec : store) {
        quelvo::CachedHashes h;
        h.HasDigest = true;
        h.Crc32 = static_cast<std::uint32_t>(std::stoul(rec.Crc.substr(1), nullptr, 16));
        h.Key = rec.Key;
        cache.known[rec.Inode] = h;
        if (rec.FileName == a)
            inodeOfA = rec.Inode;
    }
    ASSERT_EQ(cache.known.size(), 4u);
    cache.onFind = [&](const quelvo::FileStamp& stamp) {
        if (stamp.Inode != inodeOfA)
            return;
        // Past the tick of a coarse clock, so the change time moves.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int fd = ::open(a.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "SAME", 4, 0), 4);
        ::close(fd);
    };
    settings.Cache = &cache;
    Run({tree.Root()});
    EXPECT_EQ(cache.hits, 4);
    EXPECT_EQ(NameSet(), (std::set<std::string>{"c", "d"}));
    ASSERT_EQ(spy.warnings.size(), 1u);
    EXPECT_EQ(spy.warnings[0],
              "Openen van " + a + " is mislukt: the file changed while the search was running");
}

// Files whose keys come from the cache are not read; beside them, files
// the cache does not know are read, and both are checked at the end. The
// records are those a run without a cache makes, birth times included.
TEST_F(DuplicateSearchTest, KeysFromTheCacheMakeTheRecordsReadingMakes) {
    for (const char* name : {"a", "b", "c"})
        tree.File(name, "same bytes");
    for (const char* name : {"d", "e"})
        tree.File(name, "other byte");
    tree.File("f", "lone bytes");
    Run({tree.Root()});
    const std::vector<Zoek_Rec> plain(store.begin(), store.end());
    ASSERT_EQ(plain.size(), 5u);

    KnowingCache cache;
    for (const Zoek_Rec& rec : plain) {
        const std::string name = rec.FileName.substr(tree.Root().size() + 1);
        if (name != "a" && name != "d" && name != "e")
            continue;
        quelvo::CachedHashes h;
        h.HasDigest = true;
        h.Crc32 = static_cast<std::uint32_t>(std::stoul(rec.Crc.substr(1), nullptr, 16));
        h.Key = rec.Key;
        cache.known[rec.Inode] = h;
    }
    settings.Cache = &cache;
    Run({tree.Root()});
    EXPECT_EQ(cache.hits, 3);
    ASSERT_EQ(store.Count(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const Zoek_Rec& rec = store.Get(i);
        SCOPED_TRACE(rec.FileName);
        EXPECT_EQ(rec.FileName, plain[i].FileName);
        EXPECT_EQ(rec.Crc, plain[i].Crc);
        EXPECT_EQ(rec.Key, plain[i].Key);
        EXPECT_EQ(rec.Size, plain[i].Size);
        EXPECT_EQ(rec.Inode, plain[i].Inode);
        EXPECT_EQ(rec.Created, plain[i].Created);
    }
    EXPECT_TRUE(spy.warnings.empty());

    // A cache still getting ready is not asked while the walk goes on: the
    // files wait, are announced, and get the same answers.
    cache.hits = 0;
    cache.ready = false;
    Run({tree.Root()});
    EXPECT_EQ(cache.announced, 6u);
    EXPECT_EQ(cache.hits, 3);
    ASSERT_EQ(store.Count(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(store.Get(i).FileName, plain[i].FileName);
}

} // namespace
