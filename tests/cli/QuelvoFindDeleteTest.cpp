// quelvo-find --delete: the real binary removes duplicates in a temporary
// tree, with the trash in a throw-away data home.
#include "cli/BlockedTool.h"
#include "cli/RunTool.h"
#include "removal/TrashHome.h"
#include "support/ExfatStick.h"
#include "support/TempTree.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clitest::Result;
using clitest::RunTool;
using ::testing::HasSubstr;
using testsupport::BlockedTool;
using testsupport::Exists;
using testsupport::InTrash;
using testsupport::ReadAll;
using testsupport::TempTree;

// The paths the listing names, in order.
std::vector<std::string> Listed(const std::string& out) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        start = end == std::string::npos ? out.size() : end + 1;
        EXPECT_EQ(line.rfind("File: ", 0), 0u) << line;
        const std::size_t crc = line.rfind(" Crc: $");
        EXPECT_NE(crc, std::string::npos) << line;
        paths.push_back(line.substr(6, crc - 6));
    }
    return paths;
}

// The names directly in a folder.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

class DeleteTest : public ::testing::Test {
protected:
    // Under folder tag: group A (three copies), group B (two), and a file of
    // A's size that differs. Names carry the tag: one trash serves all tests.
    void Fill(const std::string& tag) {
        folder = tree.Path(tag);
        for (const char* n : {"1/a1", "2/a2", "3/a3"})
            files.push_back(tree.File(tag + "/" + n + "-" + tag, a));
        for (const char* n : {"1/b1", "2/b2"})
            files.push_back(tree.File(tag + "/" + n + "-" + tag, b));
        other = tree.File(tag + "/1/odd-" + tag, std::string(6000, 'o'));
    }
    // The files still there.
    std::vector<std::string> Left() const {
        std::vector<std::string> left;
        for (const auto& f : files)
            if (Exists(f))
                left.push_back(f);
        return left;
    }
    // The content a file of this test had, told by its name.
    const std::string& ContentOf(const std::string& path) const {
        return Name(path).front() == 'a' ? a : b;
    }
    static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    TempTree tree;
    const std::string a = std::string(6000, 'a'), b = std::string(3000, 'b');
    std::string folder, other;
    std::vector<std::string> files;
};

TEST_F(DeleteTest, EachOptionKeepsOneCopyPerGroupAndListsTheRest) {
    struct Case {
        const char* option;
        bool toTrash;
        bool links;
    };
    const Case cases[] = {
        {"trash", true, false},       {"trash-link", true, true}, {"delete", false, false},
        {"delete-link", false, true}, {"shred", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        files.clear();
        Fill(c.option);
        const Result r = RunTool({"-q", "--delete", c.option, folder});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto removed = Listed(r.out);
        ASSERT_EQ(removed.size(), 3u);
        const auto left = Left();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_NE(ContentOf(left[0]), ContentOf(left[1])); // one of each group
        for (const auto& f : left)
            EXPECT_EQ(ReadAll(f), ContentOf(f));
        EXPECT_EQ(ReadAll(other), std::string(6000, 'o'));
        for (const auto& path : removed) {
            EXPECT_FALSE(Exists(path));
            EXPECT_EQ(InTrash(Name(path)), c.toTrash ? 1 : 0) << path;
            std::error_code ec;
            EXPECT_EQ(std::filesystem::is_symlink(path + ".lnk", ec), c.links) << path;
            if (c.links) {
                EXPECT_EQ(ReadAll(path + ".lnk"), ContentOf(path)); // leads to its kept twin
            }
        }
    }
}

TEST_F(DeleteTest, DryRunListsTheSameAndTouchesNothing) {
    Fill("dry");
    const Result dry = RunTool({"-q", "--delete", "shred", "--dry-run", folder});
    EXPECT_EQ(dry.exit, 0) << dry.err;
    EXPECT_EQ(Listed(dry.out).size(), 3u);
    EXPECT_EQ(Left().size(), 5u);
    for (const auto& f : files)
        EXPECT_EQ(ReadAll(f), ContentOf(f));

    const Result real = RunTool({"-q", "--delete", "delete", folder});
    EXPECT_EQ(real.out, dry.out);
}

// The listing is the record of what went: once a line cannot be written
// (a full disk), no further file goes without one.
TEST_F(DeleteTest, AListingThatCannotBeWrittenStopsTheRun) {
    Fill("full-listing");
    const Result r = RunTool({"-q", "--delete", "delete", "-o", "/dev/full", folder});
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.err, HasSubstr("cannot write the listing (No space left on device); the run "
                                 "stopped there"));
    EXPECT_EQ(Left().size(), 4u) << "one file went, without its line; no other";
    for (const auto& f : Left())
        EXPECT_EQ(ReadAll(f), ContentOf(f));
}

TEST_F(DeleteTest, AFileThatWillNotGoIsReportedKeptAndGivesExitOne) {
    Fill("stuck");
    // Immutable: not even root may remove it, the nearest thing to a file in use.
    std::vector<std::unique_ptr<testsupport::Immutable>> locks;
    for (const auto& f : files)
        if (f.find("/b") != std::string::npos) {
            locks.push_back(std::make_unique<testsupport::Immutable>(f));
            if (!locks.back()->On())
                GTEST_SKIP() << "no immutable files here";
        }
    const Result r = RunTool({"-q", "--delete", "delete", folder});
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.err, HasSubstr("The removal of "));
    EXPECT_THAT(r.err, HasSubstr("has failed. This file could be in use!"));
    EXPECT_EQ(Listed(r.out).size(), 2u); // group A's two duplicates
    EXPECT_EQ(Left().size(), 3u);        // A's kept copy and both of B
}

// Two removals at once with opposite keep rules would each take the other's
// kept copy. A removal holds its kept copy shared and its duplicate
// exclusive (flock) from the comparison to the act; a lock another holds in
// the way refuses. Here the test holds the lock the other removal would.
TEST_F(DeleteTest, AFileAnotherRemovalHoldsStays) {
    struct Case {
        const char* name;
        const char* locked; // "kept" (first location) or "dup"
        int how;
        bool stays;
    } cases[] = {
        {"another removal keeps the duplicate", "dup", LOCK_SH, true},
        {"another removal removes the kept copy", "kept", LOCK_EX, true},
        {"another removal keeps the same copy", "kept", LOCK_SH, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        const std::string kept = t.File("1/x", "the only other copy");
        const std::string dup = t.File("2/x", "the only other copy");
        const int fd = ::open(std::string(c.locked) == "dup" ? dup.c_str() : kept.c_str(),
                              O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, c.how), 0);
        const Result r = RunTool({"-q", "--delete", "delete", t.Path("1"), t.Path("2")});
        ::close(fd);
        EXPECT_TRUE(Exists(kept));
        EXPECT_EQ(Exists(dup), c.stays);
        if (c.stays) {
            EXPECT_EQ(r.exit, 1);
            EXPECT_EQ(r.err, "quelvo-find: " + dup + " has not been removed: it or its kept copy " +
                                 kept + " is in use by another removal or program (locked).\n");
        } else {
            EXPECT_EQ(r.exit, 0) << r.err;
        }
    }
}

// The same two removals, really run at once: each pair keeps a copy.
TEST_F(DeleteTest, TwoRemovalsAtOnceWithOppositeKeepRulesLeaveEveryPairACopy) {
    TempTree t;
    constexpr int kPairs = 200;
    for (int i = 0; i < kPairs; ++i) {
        const std::string bytes = testsupport::Bytes(1000 + static_cast<std::size_t>(i), i);
        t.File("A/f" + std::to_string(i), bytes);
        t.File("B/f" + std::to_string(i), bytes);
    }
    Result first, second;
    std::thread opposite([&] {
        first = RunTool({"-q", "--delete", "delete", t.Path("A"), t.Path("B")});
    });
    second = RunTool({"-q", "--delete", "delete", t.Path("B"), t.Path("A")});
    opposite.join();
    int removed = 0;
    for (int i = 0; i < kPairs; ++i) {
        const bool inA = Exists(t.Path("A/f" + std::to_string(i)));
        const bool inB = Exists(t.Path("B/f" + std::to_string(i)));
        EXPECT_TRUE(inA || inB) << "f" << i << ": both copies gone";
        removed += (inA ? 0 : 1) + (inB ? 0 : 1);
    }
    // Both runs may refuse one pair (each holding its kept copy when it
    // asks for the other), never remove both of it.
    EXPECT_GT(removed, 0) << "the runs removed nothing at all";
}

TEST_F(DeleteTest, AlternativeFolderGetsTheSecondCopyBeforeItGoesToTheTrash) {
    Fill("alt");
    const std::string alt = tree.Path("alt-copies");
    std::filesystem::create_directories(alt);
    const Result r = RunTool({"-q", "--delete", "delete", "--alt-folder", alt, folder});
    EXPECT_EQ(r.exit, 0) << r.err;
    const auto removed = Listed(r.out);
    ASSERT_EQ(removed.size(), 3u);
    int copies = 0, trashed = 0;
    for (const auto& path : removed) {
        if (Exists(alt + "/" + Name(path))) {
            ++copies;
            EXPECT_EQ(ReadAll(alt + "/" + Name(path)), ContentOf(path));
        }
        trashed += InTrash(Name(path));
    }
    EXPECT_EQ(copies, 2); // one per group
    EXPECT_EQ(trashed, 2);

    // A folder that is not there stops the tool before anything goes.
    files.clear();
    Fill("alt2");
    const Result bad = RunTool({"-q", "--delete", "trash", "--alt-folder", alt + "/none", folder});
    EXPECT_EQ(bad.exit, 1);
    EXPECT_THAT(bad.err, HasSubstr("is not a folder"));
    EXPECT_EQ(Left().size(), 5u);
}

TEST_F(DeleteTest, RemovalFlagsNeedDelete) {
    Fill("usage");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--dry-run", folder},
                                                 {"--alt-folder", folder, folder},
                                                 {"--delete", "recycle", folder}}) {
        const Result r = RunTool(args);
        EXPECT_EQ(r.exit, 2) << args.at(0);
    }
    EXPECT_EQ(Left().size(), 5u);
}

// --- media mode ---------------------------------------------------------------

// An ID3v1 block naming only an artist.
std::string WithArtist(const std::string& audio, const std::string& artist) {
    std::string name = artist;
    name.resize(30, '\0');
    return audio + "TAG" + std::string(30, '\0') + name + std::string(30, '\0') + "1999" +
           std::string(31, '\0');
}

TEST_F(DeleteTest, MediaModeLeavesAnotherRecordingOfTheSameArtistUnlessItGoesToTheTrash) {
    for (const char* option : {"delete", "delete-link", "shred"}) {
        SCOPED_TRACE(option);
        const std::string dir = tree.Folder(std::string("media-") + option);
        const auto one = tree.File(std::string("media-") + option + "/one.mp3",
                                   WithArtist("first recording", "Band"));
        const auto two = tree.File(std::string("media-") + option + "/two.mp3",
                                   WithArtist("second, other recording", "Band"));
        const Result r =
            RunTool({"-q", "--media", "artist", "--mask", "*.mp3", "--delete", option, dir});
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Exists(one));
        EXPECT_TRUE(Exists(two));
        EXPECT_THAT(r.err, HasSubstr(" has not been removed: "));
        EXPECT_THAT(r.err, HasSubstr("only the trash options"));
    }
    const std::string dir = tree.Folder("media-trash");
    const auto one = tree.File("media-trash/one-t.mp3", WithArtist("first recording", "Band"));
    const auto two =
        tree.File("media-trash/two-t.mp3", WithArtist("second, other recording", "Band"));
    const Result r =
        RunTool({"-q", "--media", "artist", "--mask", "*.mp3", "--delete", "trash", dir});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Media results carry no checksum: "File: PATH Crc: ".
    const std::string gone = Exists(one) ? two : one;
    EXPECT_EQ(r.out, "File: " + gone + " Crc: \n");
    EXPECT_NE(Exists(one), Exists(two));
    EXPECT_EQ(InTrash(Name(gone)), 1);
}

// Two media runs at once with opposite keep rules, each sending the other
// recording of a song to the trash: the pair's bytes differ, and each run
// holds both files locked from its look at them to the act, as for equal
// copies, so every song keeps one recording in its place.
TEST_F(DeleteTest, TwoMediaRemovalsAtOnceLeaveEverySongARecordingInPlace) {
    TempTree t;
    constexpr int kSongs = 200;
    for (int i = 0; i < kSongs; ++i) {
        const std::string n = std::to_string(i);
        const auto size = 1000 + static_cast<std::size_t>(i);
        const auto seed = static_cast<unsigned>(i);
        // Every other song's recordings also differ in size.
        t.File("A/f" + n + ".mp3", WithArtist(testsupport::Bytes(size, seed), "Artist " + n));
        t.File("B/f" + n + ".mp3",
               WithArtist(testsupport::Bytes(size + seed % 2, seed + kSongs), "Artist " + n));
    }
    const auto run = [&](const char* keep) {
        return RunTool({"-q", "--media", "artist", "--keep", std::string("in:") + t.Path(keep),
                        "--delete", "trash", t.Root()});
    };
    Result first, second;
    std::thread opposite([&] { first = run("A"); });
    second = run("B");
    opposite.join();
    int removed = 0;
    for (int i = 0; i < kSongs; ++i) {
        const bool inA = Exists(t.Path("A/f" + std::to_string(i) + ".mp3"));
        const bool inB = Exists(t.Path("B/f" + std::to_string(i) + ".mp3"));
        EXPECT_TRUE(inA || inB) << "f" << i << ": both recordings went to the trash";
        removed += (inA ? 0 : 1) + (inB ? 0 : 1);
    }
    EXPECT_GT(removed, 0) << "the runs removed nothing at all";
}

TEST_F(DeleteTest, HelpSaysWhatEachModeCompares) {
    const Result r = RunTool({"--help"});
    EXPECT_EQ(r.exit, 0);
    for (const char* part : {"size, CRC-32 and a 128-bit", "byte for byte",
                             "grouped by the ID3v1 tag texts", "removed only by the trash options"})
        EXPECT_THAT(r.out, HasSubstr(part));
}

// --- what the system said ----------------------------------------------------

TEST_F(DeleteTest, AFailedTrashSaysWhyOnTheSameLine) {
    Fill("why");
    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    const bool had = Exists(trash);
    if (had)
        std::filesystem::rename(trash, trash + ".away");
    std::ofstream(trash) << "in the way";
    const Result r = RunTool({"-q", "--delete", "trash", folder});
    std::filesystem::remove(trash);
    if (had)
        std::filesystem::rename(trash + ".away", trash);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(Left().size(), 5u);
    std::istringstream lines(r.err);
    std::string line;
    int failed = 0;
    while (std::getline(lines, line)) {
        if (line.find("This file could be in use!") == std::string::npos)
            continue;
        ++failed;
        // The text, then the system's reason in brackets.
        const auto at = line.find("This file could be in use! (");
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_GT(line.size(), at + 29) << line;
        EXPECT_EQ(line.back(), ')') << line;
    }
    EXPECT_EQ(failed, 3);
}

// A relative XDG_DATA_HOME is no data home at all: the trash it would name
// lies below the folder the run started in, here the very tree searched,
// where the next search would find the trashed copies again, and where no
// restore or file manager looks. The home's trash takes them.
TEST_F(DeleteTest, ARelativeDataHomeLeavesTheTrashInTheHome) {
    Fill("relative");
    const std::string dataHome = std::getenv("XDG_DATA_HOME");
    const std::string homeTrash = std::string(std::getenv("HOME")) + "/.local/share/Trash/files";
    const std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ::setenv("XDG_DATA_HOME", "data-here", 1);
    const Result r = RunTool({"-q", "--delete", "trash", "."});
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    std::filesystem::current_path(started);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_FALSE(Exists(folder + "/data-here"));
    EXPECT_EQ(Left().size(), 2u);
    for (const std::string& path : Listed(r.out))
        EXPECT_TRUE(Exists(homeTrash + "/" + Name(path))) << path;
    const Result again = RunTool({"-q", folder});
    EXPECT_EQ(again.exit, 0) << again.err;
    EXPECT_EQ(again.out, "");
}

// The link is looked at before its file goes: a name too long with ".lnk",
// or one the user has already, keeps the file where it is.
TEST_F(DeleteTest, AFileWhoseLinkCannotBeMadeStays) {
    struct Case {
        const char* option;
        std::string name;
        bool taken;
        const char* reason;
    };
    const std::string longName(253, 'n'); // with ".lnk" past the limit of 255 bytes
    const Case cases[] = {
        {"delete-link", longName, false, "(File name too long)"},
        {"trash-link", longName, false, "(File name too long)"},
        {"delete-link", "taken", true, "(a file, folder or link of that name is already there)"},
        {"trash-link", "taken", true, "(a file, folder or link of that name is already there)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.name.substr(0, 8));
        const std::string tag = "nolink" + std::to_string(n++);
        const std::string dir = tree.Folder(tag);
        const std::string x = tree.File(tag + "/x/" + c.name, a);
        const std::string y = tree.File(tag + "/y/" + c.name, a);
        // Whichever copy is kept, the other's name is taken (different
        // bytes, so the two are no twins of their own).
        if (c.taken) {
            tree.File(tag + "/x/" + c.name + ".lnk", "the user's own x");
            tree.File(tag + "/y/" + c.name + ".lnk", "the user's own y");
        }
        for (const bool dry : {true, false}) {
            std::vector<std::string> args{"-q", "--delete", c.option, dir};
            if (dry)
                args.insert(args.begin() + 3, "--dry-run");
            const Result r = RunTool(args);
            EXPECT_TRUE(Listed(r.out).empty()) << r.out;
            EXPECT_THAT(r.err, HasSubstr(" has not been removed: its link "));
            EXPECT_THAT(r.err, HasSubstr(c.name + ".lnk could not be made " + c.reason));
            EXPECT_EQ(r.exit, 1);
            EXPECT_EQ(ReadAll(x), a);
            EXPECT_EQ(ReadAll(y), a);
        }
        if (c.taken) {
            EXPECT_EQ(ReadAll(y + ".lnk"), "the user's own y");
        }
    }
}

// exFAT and FAT (USB sticks, SD cards) hold no symbolic links: the removal
// learned so only once the duplicate had gone.
TEST_F(DeleteTest, AFileOnAStickWithoutSymbolicLinksStaysUnderTheLinkOptions) {
    testsupport::ExfatStick stick(tree.Path("stick.img"), tree.Path("stick"));
    if (!stick.Missing().empty())
        GTEST_SKIP() << stick.Missing();
    const std::string x = tree.File("stick/x", a), y = tree.File("stick/y", a);
    for (const char* option : {"delete-link", "trash-link"})
        for (const bool dry : {true, false}) {
            SCOPED_TRACE(std::string(option) + (dry ? " --dry-run" : ""));
            std::vector<std::string> args{"-q", "--delete", option, stick.Root()};
            if (dry)
                args.insert(args.begin() + 3, "--dry-run");
            const Result r = RunTool(args);
            EXPECT_TRUE(Listed(r.out).empty()) << r.out;
            EXPECT_THAT(r.err, HasSubstr(".lnk could not be made (this file system cannot hold "
                                         "symbolic links)"));
            EXPECT_EQ(r.exit, 1);
            EXPECT_EQ(ReadAll(x), a);
            EXPECT_EQ(ReadAll(y), a);
        }
    EXPECT_EQ(Entries(stick.Root()), (std::set<std::string>{"x", "y"}));
}

// exfat-fuse numbers a file by the name it was looked up by: on the
// case-insensitive stick "q/one" and "Q/one" are one file under two inode
// numbers, and the walk listed it as its own twin (a removal then took the
// only copy). exFAT folds letters past ASCII as well. True copies of the
// same times (the stick keeps whole seconds) still go.
TEST_F(DeleteTest, OneFileUnderTwoCasesOfItsNameOnAStickIsNoTwin) {
    testsupport::ExfatStick stick(tree.Path("stick.img"), tree.Path("stick"));
    if (!stick.Missing().empty())
        GTEST_SKIP() << stick.Missing();
    const timespec when[2] = {{1600000000, 0}, {1600000000, 0}};
    const std::pair<const char*, const char*> spellings[] = {
        {"q", "Q"}, {"café", "CAFÉ"}, {"ärger", "ÄRGER"}, {"ωμέγα", "ΩΜΈΓΑ"}, {"жук", "ЖУК"}};
    for (const auto& [listed, cased] : spellings) {
        SCOPED_TRACE(cased);
        const std::string in = stick.Root() + "/" + listed, as = stick.Root() + "/" + cased;
        const std::string one = tree.File("stick/" + std::string(listed) + "/one", a);
        const std::string k = tree.File("stick/s/k", b), d = tree.File("stick/s/d", b);
        for (const std::string& f : {one, k, d})
            ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), when, 0), 0);
        const Result found = RunTool({"-q", "-f", "groups", in, as});
        EXPECT_EQ(found.exit, 0) << found.err;
        EXPECT_EQ(found.out, "") << "a file was listed as its own twin";
        const Result removal = RunTool({"-q", "--delete", "delete", as, in, stick.Root() + "/s"});
        EXPECT_EQ(removal.exit, 0) << removal.err;
        EXPECT_EQ(ReadAll(one), a);
        EXPECT_EQ(Exists(k) + Exists(d), 1);
        ::unlink(k.c_str());
        ::unlink(d.c_str());
    }
}

// --- the alternative folder on a full disk -------------------------------------

class FullDiskTest : public DeleteTest {
protected:
    void TearDown() override {
        if (mounted)
            ::umount2(alt.c_str(), MNT_DETACH);
    }
    std::string alt;
    bool mounted = false;
};

TEST_F(FullDiskTest, ACopyThatDoesNotFitIsReportedGivesExitOneAndLeavesNoPart) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    alt = tree.Folder("tiny");
    mounted = ::mount("tmpfs", alt.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted)
        GTEST_SKIP() << "no tmpfs here: " << std::strerror(errno);
    const std::string big = testsupport::Bytes(400 * 1024, 5);
    const std::string dir = tree.Folder("full");
    const auto x = tree.File("full/x/big-full.bin", big);
    const auto y = tree.File("full/y/big-full.bin", big);
    const Result r = RunTool({"-q", "--delete", "delete", "--alt-folder", alt, dir});
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.err, HasSubstr("has failed: No space left on device"));
    EXPECT_THAT(r.err, HasSubstr("Copying "));
    // The second copy still goes, to the trash; the kept one is whole.
    const auto removed = Listed(r.out);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(InTrash(Name(removed[0])), 1);
    const std::string keptPath = removed[0] == x ? y : x;
    EXPECT_EQ(ReadAll(keptPath), big);
    EXPECT_TRUE(std::filesystem::is_empty(alt));
}

// --- a run killed or interrupted part-way ------------------------------------------

// The listing is the record of what went: a run killed with SIGKILL leaves
// every line it wrote, each naming a file that is gone. The tool is killed
// in the middle of its work.
TEST_F(DeleteTest, KilledRunLeavesARecordOfEveryFileThatWent) {
    const std::string dir = tree.Folder("killed");
    const std::string padding(120, 'p');
    std::vector<std::string> dups;
    for (int i = 0; i < 80; ++i)
        dups.push_back(tree.File("killed/" + std::to_string(i) + "-" + padding, "one content"));

    BlockedTool tool(dir, "/dev/null");
    if (const std::string why = tool.WaitUntilBlocked(); !why.empty()) {
        ASSERT_THAT(why, HasSubstr("kernel")) << why;
        GTEST_SKIP() << why;
    }
    tool.Signal(SIGKILL);
    int status = tool.Reap(); // before a read could let the waiting line through
    const std::string out = tool.ReadToEnd(status);

    const auto listed = Listed(out);
    ASSERT_FALSE(listed.empty());
    ASSERT_LT(listed.size(), dups.size() - 1); // killed part-way
    for (const auto& path : listed)
        EXPECT_FALSE(Exists(path)) << path;
    // Gone are the listed files and the one whose line was waiting.
    std::size_t gone = 0;
    for (const auto& path : dups)
        gone += Exists(path) ? 0 : 1;
    EXPECT_EQ(gone, listed.size() + 1);
}

// Ctrl+C (or SIGTERM) part-way: the file in hand is finished and listed, no
// further one is touched, and the tool says so and fails.
TEST_F(DeleteTest, InterruptedRunStopsBetweenTwoFilesAndSaysSo) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(signal));
        const std::string tag = "interrupted" + std::to_string(signal);
        const std::string dir = tree.Folder(tag);
        const std::string padding(120, 'p');
        std::vector<std::string> dups;
        for (int i = 0; i < 80; ++i)
            dups.push_back(tree.File(tag + "/" + std::to_string(i) + "-" + padding, "one content"));
        const std::string errPath = tree.Path(tag + ".err");

        BlockedTool tool(dir, errPath);
        if (const std::string why = tool.WaitUntilBlocked(); !why.empty()) {
            ASSERT_THAT(why, HasSubstr("kernel")) << why;
            GTEST_SKIP() << why;
        }
        tool.Signal(signal);
        int status = 0;
        const std::string out = tool.ReadToEnd(status);

        ASSERT_TRUE(WIFEXITED(status)) << "the signal ended the tool outright";
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_THAT(ReadAll(errPath), HasSubstr("quelvo-find: interrupted"));
        const auto listed = Listed(out);
        ASSERT_FALSE(listed.empty());
        EXPECT_LT(listed.size(), dups.size() - 1); // stopped part-way
        // Exactly the listed files are gone: one of the 80 is kept, the rest
        // stay as they were.
        std::size_t gone = 0;
        for (const auto& path : dups)
            gone += Exists(path) ? 0 : 1;
        EXPECT_EQ(gone, listed.size());
        for (const auto& path : listed)
            EXPECT_FALSE(Exists(path)) << path;
    }
}

// A low hard limit on open files (a service's LimitNOFILE, prlimit) is more
// than the search's threads hold at once: the opens it refuses are tried
// again, so the run is slower, never poorer. Before, each refused file was
// a warning, left out with its twin, and the run exited 0.
TEST_F(DeleteTest, ALowLimitOnOpenFilesLeavesNoTwinOut) {
    constexpr int kPairs = 150;
    for (const rlim_t limit : {64, 16}) {
        SCOPED_TRACE(limit);
        const std::string tag = "nofile" + std::to_string(limit);
        std::vector<std::string> seconds;
        for (int i = 0; i < kPairs; ++i) {
            const std::string content = std::to_string(i) + std::string(3000, 'n');
            tree.File(tag + "/" + std::to_string(i % 7) + "/x" + std::to_string(i), content);
            seconds.push_back(
                tree.File(tag + "/" + std::to_string(i % 5) + "/y" + std::to_string(i), content));
        }
        const Result search = RunTool({"-q", "-fgroups", tree.Path(tag)}, false, limit);
        ASSERT_EQ(search.exit, 0) << search.err;
        EXPECT_EQ(search.err, "");
        EXPECT_EQ(std::count(search.out.begin(), search.out.end(), '\n'), kPairs * 3 - 1);

        const Result removal = RunTool({"-q", "--delete", "trash", tree.Path(tag)}, false, limit);
        ASSERT_EQ(removal.exit, 0) << removal.err;
        EXPECT_EQ(Listed(removal.out).size(), static_cast<std::size_t>(kPairs));
    }
}

// A tree deeper than the limit lets the walk hold open: the search stops
// with the reason and exit status 1, instead of leaving the folder out and
// saying, with status 0, that there are no twins.
TEST_F(DeleteTest, AWalkOutOfDescriptorsStopsAndSaysWhy) {
    std::string deep = "deep";
    for (int i = 0; i < 100; ++i)
        deep += "/" + std::to_string(i);
    tree.File(deep + "/x", "twins far down");
    tree.File(deep + "/y", "twins far down");
    for (const char* option : {"", "--delete=delete"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args{"-q", tree.Path("deep")};
        if (*option)
            args.insert(args.begin(), option);
        const Result r = RunTool(args, false, 40);
        EXPECT_EQ(r.exit, 1);
        EXPECT_THAT(r.err, HasSubstr("cannot be opened (Too many open files); at most 40 files"));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(Exists(tree.Path(deep + "/x")));
    EXPECT_TRUE(Exists(tree.Path(deep + "/y")));
}

// Twins in a trash searched as a location, deleted for good: the removed
// entry's record went too, or the trash listed an entry that was not there.
// The kept entry's record, and an info/ folder inside a trashed folder
// (the user's own files), stay. delete-link leaves no link there: it would
// be an entry without a record, as the missing file's record was.
TEST_F(DeleteTest, DeletingFromATrashTakesTheEntrysRecordAlongAndLeavesNoLink) {
    for (const char* option : {"delete", "shred", "delete-link"}) {
        SCOPED_TRACE(option);
        const std::string trash = std::string("t-") + option + "/Trash";
        const std::string record = "[Trash Info]\nPath=/somewhere\n";
        tree.File(trash + "/files/a.bin", "same bytes");
        tree.File(trash + "/files/b.bin", "same bytes");
        tree.File(trash + "/info/a.bin.trashinfo", record);
        tree.File(trash + "/info/b.bin.trashinfo", record);
        // A trashed folder that holds files/ and info/ of its own.
        tree.File(trash + "/files/dir/files/c.bin", "other bytes");
        tree.File(trash + "/files/dir/files/d.bin", "other bytes");
        tree.File(trash + "/files/dir/info/d.bin.trashinfo", "a user's file");
        tree.File(trash + "/info/dir.trashinfo", record);
        for (const char* sub : {"/files", "/files/dir/files"}) {
            const Result r = RunTool({"-q", "-n", "--delete", option, tree.Path(trash + sub)});
            ASSERT_EQ(r.exit, 0) << r.err;
            EXPECT_EQ(Listed(r.out).size(), 1u);
            if (std::string(option) == "delete-link") {
                EXPECT_THAT(r.err, HasSubstr("No link was made for "));
            }
        }
        EXPECT_EQ(Entries(tree.Path(trash + "/files")), (std::set<std::string>{"a.bin", "dir"}));
        EXPECT_EQ(Entries(tree.Path(trash + "/files/dir/files")).size(), 1u); // the kept twin
        EXPECT_TRUE(Exists(tree.Path(trash + "/info/a.bin.trashinfo")));
        EXPECT_FALSE(Exists(tree.Path(trash + "/info/b.bin.trashinfo")));
        EXPECT_TRUE(Exists(tree.Path(trash + "/info/dir.trashinfo")));
        EXPECT_TRUE(Exists(tree.Path(trash + "/files/dir/info/d.bin.trashinfo")));
    }
}

// Media mode reads each file's tag while the walk holds its folders open. A
// tag read refused for want of descriptors was taken for "no tag": the file
// and its twin left the result and the run exited 0. Under every limit a
// pair of recordings per level is either all found or the search stops
// with the reason.
TEST_F(DeleteTest, MediaModeOutOfDescriptorsFindsEveryPairOrStops) {
    constexpr int kLevels = 6;
    std::string level = "tags";
    for (int i = 0; i < kLevels; ++i) {
        level += "/" + std::to_string(i);
        const std::string band = "Band " + std::to_string(i);
        tree.File(level + "/a.mp3", WithArtist("first " + std::to_string(i), band));
        tree.File(level + "/b.mp3", WithArtist("second, other " + std::to_string(i), band));
    }
    // A sanitizer's runtime checks memory through a pipe of its own: under
    // the lowest limits its report of that failing takes the place of ours.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr rlim_t kLowest = 14;
#else
    constexpr rlim_t kLowest = 8;
#endif
    bool stopped = false, complete = false;
    for (rlim_t limit = kLowest; limit <= 24; ++limit) {
        SCOPED_TRACE(limit);
        const Result r =
            RunTool({"-q", "--media", "artist", "-fgroups", tree.Path("tags")}, false, limit);
        if (r.exit == 1) {
            EXPECT_THAT(r.err, HasSubstr("cannot be opened (Too many open files)"));
            EXPECT_EQ(r.out, "");
            stopped = true;
            continue;
        }
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), kLevels * 3 - 1);
        complete = true;
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(complete);
}

} // namespace
