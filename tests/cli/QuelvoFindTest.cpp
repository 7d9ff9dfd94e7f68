#include "cli/GroupsOutput.h"
#include "cli/RunTool.h"
#include "support/CrcCollision.h"
#include "support/LiveTree.h"
#include "support/TempTree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using clitest::Result;
using clitest::RunTool;
using testsupport::Bytes;
using testsupport::TempTree;

namespace {

class QuelvoFind : public ::testing::Test {
protected:
    TempTree tree;
};

TEST_F(QuelvoFind, FindsTheTrueTwinsOfAFixtureTree) {
    const std::string base = Bytes(100000, 3);
    std::string first = base, middle = base, last = base;
    first[0] ^= 0x55;
    middle[50000] ^= 0x55;
    last[99999] ^= 0x55;
    tree.File("big/a", base);
    tree.File("big/b", base);
    tree.File("big/first", first);
    tree.File("big/middle", middle);
    tree.File("big/last", last);
    const auto [c1, c2] = testsupport::CrcCollision("collision one", "collision two");
    tree.File("crc/c1", c1);
    tree.File("crc/c2", c2);
    tree.File("same-size/x", "abcd");
    tree.File("same-size/y", "abce");
    tree.File("empty/e1", "");
    tree.File("empty/e2", "");
    tree.File("names/.hidden", "twin text");
    tree.File("names/with space", "twin text");
    tree.File("names/quote\"semi;colon", "twin text");
    tree.File("names/new\nline", "twin text");
    tree.File("names/bad\xff\xfe", "twin text");
    const std::string only = tree.File("links/only", "just one copy");
    std::filesystem::create_symlink(only, tree.Path("links/soft"));
    std::filesystem::create_directory_symlink(tree.Path("links"), tree.Path("links/dirlink"));
    ASSERT_EQ(::link(only.c_str(), tree.Path("links/hard").c_str()), 0);

    // Overlapping locations: the tree and two folders inside it.
    const Result r =
        RunTool({"--format", "groups", tree.Path("names"), tree.Root(), tree.Path("big")});
    ASSERT_EQ(r.exit, 0) << r.err;
    // A path with a newline splits into two lines in this format, which
    // the tool says; compare groups by the other members and count lines.
    EXPECT_EQ(r.err, "quelvo-find: warning: " + tree.Path("names/new\nline") +
                         " holds a line break, which --format groups cannot tell from the end "
                         "of a line; --format json or list keeps every path whole\n");
    const std::string a = tree.Path("big/a") + "\n", b = tree.Path("big/b") + "\n";
    EXPECT_TRUE(r.out.find(a + b) != std::string::npos || r.out.find(b + a) != std::string::npos);
    EXPECT_EQ(r.out.find("first"), std::string::npos);
    EXPECT_EQ(r.out.find("middle"), std::string::npos);
    EXPECT_EQ(r.out.find("big/last"), std::string::npos);
    EXPECT_EQ(r.out.find("crc/"), std::string::npos);
    EXPECT_EQ(r.out.find("same-size"), std::string::npos);
    EXPECT_EQ(r.out.find("empty"), std::string::npos);
    EXPECT_EQ(r.out.find("links"), std::string::npos);
    for (const char* name : {"names/.hidden", "names/with space", "names/quote\"semi;colon",
                             "names/new\nline", "names/bad\xff\xfe"})
        EXPECT_NE(r.out.find(tree.Path(name) + "\n"), std::string::npos) << name;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 + 1 + 5 + 1);
}

TEST_F(QuelvoFind, ListFormatIsTheSavedListByteForByte) {
    tree.File("a", "twin");
    tree.File("b\"x;y", "twin");
    const Result r = RunTool({tree.Root()});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string crc = "$" + std::string("8A920AB3"); // CRC-32 of "twin"
    const auto line = [&](const std::string& path) {
        return "\"" + path + "\";\"" + crc + "\";\"\";\"0.00390625 Kb.\"\r\n";
    };
    const std::string quoted = tree.Path("b\"\"x;y");
    EXPECT_TRUE(r.out == line(tree.Path("a")) + line(quoted) ||
                r.out == line(quoted) + line(tree.Path("a")))
        << r.out;

    // -o writes the same bytes to a file and nothing to standard output.
    const std::string saved = tree.Path("saved.txt");
    const Result toFile = RunTool({"-o", saved, tree.Root()});
    ASSERT_EQ(toFile.exit, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(clitest::Slurp(saved), r.out);
}

TEST_F(QuelvoFind, JsonIsWellFormedForAnyPathBytes) {
    tree.File("bad\xff", "twin");
    tree.File("ok\xc3\xa9\t", "twin");
    const Result r = RunTool({"--format=json", "--quiet", tree.Root()});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("\"path\": \"" + tree.Path("bad") + "\xEF\xBF\xBD\""), std::string::npos);
    EXPECT_NE(r.out.find("\"path_base64\": \""), std::string::npos);
    EXPECT_NE(r.out.find(tree.Path("ok\xc3\xa9\\t") + "\""), std::string::npos);
    EXPECT_NE(r.out.find("\"crc\": \"$8A920AB3\""), std::string::npos);
    EXPECT_EQ(r.out.find('\xff'), std::string::npos);
    const Result none = RunTool({"--format", "json", tree.Path("nothing-here")});
    EXPECT_EQ(none.exit, 0);
    EXPECT_EQ(none.out, "{\n  \"mode\": \"files\",\n  \"locations\": [],\n  \"groups\": []\n}\n");
}

TEST_F(QuelvoFind, MasksCategoryAndSubfolderOption) {
    tree.File("a.MP3", "same");
    tree.File("sub/b.mp3", "same");
    tree.File("c.txt", "same");
    tree.File("README", "same");
    const auto count = [](const Result& r) { return std::count(r.out.begin(), r.out.end(), '\n'); };
    EXPECT_EQ(count(RunTool({"-f", "groups", "--mask", "*.mp3", tree.Root()})), 2);
    EXPECT_EQ(count(RunTool({"-f", "groups", "--category", "alle", tree.Root()})), 3);
    // Categories come from the system's file types, as in the desktop program.
    EXPECT_EQ(count(RunTool({"-f", "groups", "-c", "audio", tree.Root()})), 2);
    EXPECT_EQ(count(RunTool({"-f", "groups", "-c", "audio", "-c", "text", tree.Root()})), 3);
    const Result categories = RunTool({"--list-categories"});
    EXPECT_EQ(categories.out.rfind("alle\n", 0), 0u) << categories.out;
    EXPECT_NE(categories.out.find("\naudio\n"), std::string::npos) << categories.out;
    EXPECT_EQ(count(RunTool({"-f", "groups", tree.Root()})), 4);
    EXPECT_EQ(count(RunTool({"-f", "groups", "--no-recurse", tree.Root()})), 3);
}

// An ID3v1 tag: the last 128 bytes of a music file.
std::string Id3v1(const std::string& title, const std::string& artist) {
    std::string t = title, a = artist;
    t.resize(30, '\0');
    a.resize(30, '\0');
    return "TAG" + t + a + std::string(30, '\0') + "1999" + std::string(31, '\0');
}

TEST_F(QuelvoFind, MediaModeGroupsByTags) {
    const auto tag = Id3v1;
    tree.File("1.mp3", "aaa" + tag("Song", "Band"));
    tree.File("2.mp3", "b" + tag("Song", "Band"));
    tree.File("3.mp3", "c" + tag("Other", "Band"));
    Result r = RunTool({"--media", "artist,song", "-f", "groups", tree.Root()});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(clitest::GroupsOf(r.out, tree.Root()), (clitest::Groups{{"1.mp3", "2.mp3"}}));
    r = RunTool({"--media", "artist", tree.Root()});
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
    EXPECT_NE(r.out.find("\";\"Band\";\"Song\";\"\";\"1999\"\r\n"), std::string::npos);
}

TEST_F(QuelvoFind, UsageErrorsHelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* inErr;
    };
    const Case cases[] = {
        {{}, 2, "no LOCATION"},
        {{"--bogus", "x"}, 2, "unknown option --bogus"},
        {{"--format", "xml", "x"}, 2, "unknown format"},
        {{"--media", "artist,colour", "x"}, 2, "--media"},
        {{"--keep-empty", "x"}, 2, "--keep-empty"},
        {{"--category", "Audio", "x"}, 2, "unknown category"}, // case counts
        {{"-o"}, 2, "needs a value"},
        {{"-o", "/nonexistent-dir/x", "/nonexistent-too"}, 1, "cannot create"},
    };
    for (const Case& c : cases) {
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const Result help = RunTool({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("Usage: quelvo-find"), std::string::npos);
    const Result version = RunTool({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, std::string("quelvo-find ") + QUELVO_VERSION_STRING + "\n");
}

// A folder that cannot be opened is left out with a word, not in silence:
// the result may lack its files. One that went away meanwhile is not news.
TEST_F(QuelvoFind, UnreadableFolderIsLeftOutWithAWarning) {
    tree.File("open/a", "twin");
    tree.File("open/b", "twin");
    tree.File("closed/c", "twin");
    ::chmod(tree.Root().c_str(), 0755);
    ::chmod(tree.Path("closed").c_str(), 0);
    const Result r = RunTool({"-f", "groups", tree.Root()}, true);
    ::chmod(tree.Path("closed").c_str(), 0755);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "quelvo-find: warning: " + tree.Path("closed") +
                         ": cannot open the folder (Permission denied); left out\n");
    EXPECT_EQ(clitest::GroupsOf(r.out, tree.Root()), (clitest::Groups{{"open/a", "open/b"}}));
}

// A folder that may be listed but not entered (r-- for the user): each of
// its entries' status is refused, so its files are left out, with a word
// once for the folder, however many files it holds.
TEST_F(QuelvoFind, FolderListedButNotEnteredIsLeftOutWithOneWarning) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "needs the superuser, to run quelvo-find as an unprivileged user";
    tree.File("open/a", "twin");
    tree.File("open/b", "twin");
    for (const char* name : {"listed/c", "listed/d", "listed/e"})
        tree.File(name, "twin");
    ::chmod(tree.Root().c_str(), 0755);
    ::chmod(tree.Path("listed").c_str(), 0444);
    const Result r = RunTool({"-f", "groups", tree.Root()}, true);
    ::chmod(tree.Path("listed").c_str(), 0755);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err,
              "quelvo-find: warning: " + tree.Path("listed") +
                  ": cannot look at the files in the folder (Permission denied); left out\n");
    EXPECT_EQ(clitest::GroupsOf(r.out, tree.Root()), (clitest::Groups{{"open/a", "open/b"}}));
}

TEST_F(QuelvoFind, TwinsBeyondThePathLengthLimitAreListed) {
    const std::string name(100, 'd');
    // Deep folders are past what a removal by path can reach.
    struct Emptied {
        const TempTree& tree;
        ~Emptied() { testsupport::RemoveContents(tree.Root()); }
    } emptied{tree};
    const std::string deepest =
        testsupport::MakeDeepFolders(tree.Root(), 70, name, [&](int fd, int level) {
            if (level == 70)
                testsupport::WriteAt(fd, "far", "twin at the bottom");
        });
    ASSERT_GT(deepest.size(), std::size_t{PATH_MAX});
    tree.File("near", "twin at the bottom");
    const Result r = RunTool({"--format", "groups", tree.Root()});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(clitest::GroupsOf(r.out, tree.Root()),
              (clitest::Groups{{"near", deepest.substr(tree.Root().size() + 1) + "/far"}}));
}

// A file of the kernel's that fails every read with EIO, if this system has
// one: put over a file of the tree, it is a real read error mid-search.
std::string KernelFileThatFailsToRead() {
    const char* candidates[] = {"/sys/devices/software/power/autosuspend_delay_ms"};
    for (const char* path : candidates) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[64];
        const bool eio = ::read(fd, buffer, sizeof buffer) < 0 && errno == EIO;
        ::close(fd);
        if (eio)
            return path;
    }
    return {};
}

TEST_F(QuelvoFind, AnUnreadableFileWarnsAndTheRunGoesOn) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "a bind mount needs the superuser";
    const std::string failing = KernelFileThatFailsToRead();
    if (failing.empty())
        GTEST_SKIP() << "no kernel file here fails its reads";
    struct stat st {};
    ASSERT_EQ(::stat(failing.c_str(), &st), 0);
    const std::string content = Bytes(static_cast<std::size_t>(st.st_size), 5);
    tree.File("a", content);
    tree.File("b", content);
    const std::string bad = tree.File("bad", content);
    testsupport::ScopedMount over(failing, bad, nullptr, MS_BIND);
    ASSERT_TRUE(over.ok()) << std::strerror(errno);
    const Result r = RunTool({"--format", "groups", tree.Root()});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "quelvo-find: warning: Openen van " + bad +
                         " is mislukt: " + std::strerror(EIO) + "\n");
    EXPECT_EQ(clitest::GroupsOf(r.out, tree.Root()), (clitest::Groups{{"a", "b"}}));
}

// A tag that cannot be read is unknown, not absent: taken as "no tag", the
// file went out of the result without a word. It is named as a content
// search names a file it cannot read, and the run goes on.
TEST_F(QuelvoFind, MediaModeWarnsOfATagThatCannotBeRead) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "another user's view and a bind mount need the superuser";
    tree.File("1.mp3", "aaa" + Id3v1("Song", "Band"));
    tree.File("2.mp3", "b" + Id3v1("Song", "Band"));
    const std::string bad = tree.File("bad.mp3", Bytes(4096, 5) + Id3v1("Song", "Band"));
    const auto check = [&](const Result& r, int err) {
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "quelvo-find: warning: Openen van " + bad +
                             " is mislukt: " + std::strerror(err) + "\n");
        EXPECT_EQ(clitest::GroupsOf(r.out, tree.Root()), (clitest::Groups{{"1.mp3", "2.mp3"}}));
    };
    const std::vector<std::string> args{"--media", "artist,song", "-f", "groups", tree.Root()};
    // Refused its open: no permission.
    ::chmod(tree.Root().c_str(), 0755);
    ::chmod(bad.c_str(), 0);
    check(RunTool(args, true), EACCES);
    ::chmod(bad.c_str(), 0644);
    // Opened, but its read fails: a disk error.
    const std::string failing = KernelFileThatFailsToRead();
    if (failing.empty())
        GTEST_SKIP() << "no kernel file here fails its reads";
    testsupport::ScopedMount over(failing, bad, nullptr, MS_BIND);
    ASSERT_TRUE(over.ok()) << std::strerror(errno);
    check(RunTool(args), EIO);
}

// Under a limit on the user's processes (prlimit --nproc, a service's
// TasksMax) the search may get no thread beyond its own: it then hashes on
// that one and finds every twin, where it stopped with "Resource
// temporarily unavailable".
TEST_F(QuelvoFind, NoThreadToBeHadStillFindsEveryTwin) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "the limit binds another user, which only the superuser can become";
    for (int i = 0; i < 100; ++i) {
        tree.File("a/" + std::to_string(i), "pair " + std::to_string(i));
        tree.File("b/" + std::to_string(i), "pair " + std::to_string(i));
    }
    // Large enough to be read by two threads where there are two.
    const std::string large = Bytes(9 << 20, 7);
    tree.File("a/large", large);
    tree.File("b/large", large);
    tree.File("c/large", large.substr(1) + "!");
    ::chmod(tree.Root().c_str(), 0755);
    const Result all = RunTool({"-f", "groups", tree.Root()}, true);
    ASSERT_EQ(all.exit, 0) << all.err;
    const clitest::Groups groups = clitest::GroupsOf(all.out, tree.Root());
    ASSERT_EQ(groups.size(), 101u);
    for (const char* threads : {"-j1", "-j8"}) {
        const Result r = RunTool({"-f", "groups", threads, tree.Root()}, true, 0, 1);
        EXPECT_EQ(r.exit, 0) << threads << ": " << r.err;
        EXPECT_EQ(r.err, "") << threads;
        EXPECT_EQ(clitest::GroupsOf(r.out, tree.Root()), groups) << threads;
    }
}

// Many hashing threads each open a batch of files at once: with the soft
// limit on descriptors low and the hard one higher (as a login gives 1024
// and far more), opens refused with EMFILE lost twins without a failure.
TEST_F(QuelvoFind, ManyThreadsUnderALowSoftDescriptorLimitFindEveryTwin) {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    constexpr rlim_t kSoft = 64;
    if (old.rlim_max < 4096)
        GTEST_SKIP() << "the hard limit on descriptors (" << old.rlim_max << ") is too low";
    constexpr int kPairs = 400;
    for (int i = 0; i < kPairs; ++i) {
        const std::string text = "pair " + std::to_string(i);
        tree.File("a/" + std::to_string(i), text);
        tree.File("b/" + std::to_string(i), text);
    }
    struct rlimit low = old;
    low.rlim_cur = kSoft;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0); // the tool inherits it
    const Result r = RunTool({"--format", "groups", "-j", "32", tree.Root()});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const clitest::Groups groups = clitest::GroupsOf(r.out, tree.Root());
    EXPECT_EQ(groups.size(), static_cast<std::size_t>(kPairs));
}

// What the walk leaves out: exclusions, size bounds, other mounts.
TEST_F(QuelvoFind, ExclusionsAndSizeBoundsLeaveFilesOut) {
    tree.File("src/a.c", "same text");
    tree.File("src/b.c", "same text");
    tree.File("src/.git/objects/x", "same text");
    tree.File(".git/y", "same text");
    tree.File("src/notes.tmp", "same text");
    tree.File("big/1", std::string(3000, 'b'));
    tree.File("big/2", std::string(3000, 'b'));
    tree.File("huge/1", std::string(5000, 'h'));
    tree.File("huge/2", std::string(5000, 'h'));
    tree.File("empty/1", "");
    tree.File("empty/2", "");
    using Set = std::set<std::set<std::string>>;
    struct Case {
        std::vector<std::string> args;
        Set groups;
    };
    const Set all{{"src/a.c", "src/b.c", "src/.git/objects/x", ".git/y", "src/notes.tmp"},
                  {"big/1", "big/2"},
                  {"huge/1", "huge/2"}};
    const Case cases[] = {
        {{}, all},
        {{"--exclude", "**/.git", "--exclude", "src/*.tmp"},
         {{"src/a.c", "src/b.c"}, {"big/1", "big/2"}, {"huge/1", "huge/2"}}},
        // '*' stays within one name: "*.tmp" is only the top folder's.
        {{"--exclude", "*.tmp", "--exclude", "*/*/*/*"},
         {{"src/a.c", "src/b.c", ".git/y", "src/notes.tmp"},
          {"big/1", "big/2"},
          {"huge/1", "huge/2"}}},
        {{"--exclude", "src", "--exclude", ".git"}, {{"big/1", "big/2"}, {"huge/1", "huge/2"}}},
        {{"--min-size", "0"}, all}, // empty files stay out all the same
        {{"--min-size", "2K", "--max-size", "3000"}, {{"big/1", "big/2"}}},
        {{"--max-size", "4k"},
         {{"src/a.c", "src/b.c", "src/.git/objects/x", ".git/y", "src/notes.tmp"},
          {"big/1", "big/2"}}},
        {{"--min-size", "1M"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--format", "groups"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(tree.Root());
        const Result r = RunTool(args);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(clitest::GroupsOf(r.out, tree.Root()), c.groups)
            << ::testing::PrintToString(c.args);
    }
}

TEST_F(QuelvoFind, BadExclusionsAndSizesAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* inErr;
    };
    const Case cases[] = {
        {{"--exclude", ""}, "empty"},
        {{"--exclude", "a\\"}, "backslash"},
        {{"--exclude", "/home/x"}, "cannot begin with '/'"},
        {{"--exclude", "backup/"}, "ends with '/'"},
        {{"--exclude", "a//.git"}, "holds '//'"},
        {{"--exclude", "./backup"}, "'.' or '..' step"},
        {{"--exclude", "a/../b"}, "'.' or '..' step"},
        {{"--min-size", "12X"}, "--min-size takes a size"},
        {{"--min-size", "-1"}, "--min-size takes a size"},
        {{"--max-size", ""}, "--max-size takes a size"},
        {{"--max-size", "99999999999999G"}, "--max-size takes a size"},
        {{"--min-size", "2K", "--max-size", "1K"}, "larger than --max-size"},
        {{"--max-size", "0"}, "--max-size 0 leaves out every file"},
        {{"--min-size", "0", "--max-size", "0"}, "--max-size 0 leaves out every file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(tree.Root());
        const Result r = RunTool(args);
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(QuelvoFind, OneFileSystemFindsNoTwinOnAnotherMount) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs the superuser";
    TempTree outside;
    tree.File("own", "twin bytes");
    outside.File("there", "twin bytes");
    ::mkdir(tree.Path("bound").c_str(), 0755);
    ::mkdir(tree.Path("tmp").c_str(), 0755);
    struct Mounts {
        std::vector<std::string> at;
        ~Mounts() {
            for (auto it = at.rbegin(); it != at.rend(); ++it)
                std::system(("umount '" + *it + "'").c_str());
        }
    } mounts;
    ASSERT_EQ(
        std::system(("mount --bind '" + outside.Root() + "' '" + tree.Path("bound") + "'").c_str()),
        0);
    mounts.at.push_back(tree.Path("bound"));
    ASSERT_EQ(std::system(("mount -t tmpfs none '" + tree.Path("tmp") + "'").c_str()), 0);
    mounts.at.push_back(tree.Path("tmp"));
    std::ofstream(tree.Path("tmp/also")) << "twin bytes";
    const Result crossing = RunTool({"--format", "groups", tree.Root()});
    EXPECT_EQ(clitest::GroupsOf(crossing.out, tree.Root()),
              (clitest::Groups{{"own", "bound/there", "tmp/also"}}));
    const Result staying = RunTool({"--format", "groups", "--one-file-system", tree.Root()});
    EXPECT_EQ(staying.exit, 0);
    EXPECT_EQ(staying.out, "");
}

// A search reads nearly every file it lists; it must not mark them all as
// used. Each file's access time is set back three days, where relatime would
// write a new one on the first read. The one who owns the files (or the
// superuser) leaves the times as they were; one who may read but does not
// own them cannot ask the kernel for that, and still gets every group.
TEST_F(QuelvoFind, ASearchLeavesTheFilesAccessTimesAsTheyWere) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "needs the superuser, to run quelvo-find as an unprivileged user";
    const std::string big = Bytes(300000, 5);
    const std::vector<std::string> names{"small/a", "small/b", "big/a", "big/b", "big/c", "lone"};
    struct Case {
        const char* name;
        bool asNobody;
        uid_t owner;
        bool timesKept;
    } cases[] = {
        {"the superuser", false, 0, true},
        {"the files' owner", true, 65534, true},
        {"a reader who owns none of them", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        ::chmod(t.Root().c_str(), 0755);
        t.File("small/a", "twin");
        t.File("small/b", "twin");
        t.File("big/a", big);
        t.File("big/b", big);
        t.File("big/c", big.substr(0, 299999) + "x"); // same first bytes, other content
        t.File("lone", "no twin here");
        const struct timespec old[2] = {{::time(nullptr) - 3 * 86400, 0}, {0, UTIME_OMIT}};
        for (const std::string& n : names) {
            ASSERT_EQ(::chown(t.Path(n).c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(::utimensat(AT_FDCWD, t.Path(n).c_str(), old, 0), 0);
        }
        for (const char* d : {"small", "big"})
            ::chmod(t.Path(d).c_str(), 0755);
        const Result r = RunTool({"-f", "groups", t.Root()}, c.asNobody);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(clitest::GroupsOf(r.out, t.Root()),
                  (clitest::Groups{{"big/a", "big/b"}, {"small/a", "small/b"}}));
        if (!c.timesKept)
            continue;
        for (const std::string& n : names) {
            struct stat st {};
            ASSERT_EQ(::stat(t.Path(n).c_str(), &st), 0);
            EXPECT_EQ(st.st_atim.tv_sec, old[0].tv_sec) << n;
        }
    }
}

} // namespace
