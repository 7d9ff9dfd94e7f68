// quelvo-find --keep: which copy of a group stays, through the real binary:
// the copy the rules choose leads its group in the output and is the one
// left after a removal.
#include "cli/RunTool.h"
#include "removal/TrashHome.h"
#include "support/LiveTree.h"
#include "support/TempTree.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using clitest::Result;
using clitest::RunTool;
using ::testing::HasSubstr;
using testsupport::Exists;
using testsupport::TempTree;

void SetModified(const std::string& path, long year) {
    // Whole years since 1970 are close enough for an order.
    const timespec times[2] = {{0, UTIME_OMIT}, {(year - 1970) * 365 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Four copies, told apart by folder, path length and time.
struct Copies {
    explicit Copies(const TempTree& tree) {
        const std::string content = "the same twelve bytes";
        for (const auto& [name, year] : std::vector<std::pair<std::string, long>>{
                 {"aa/f", 2020}, {"b/ffffff", 2010}, {"cccc/dd/f", 2030}, {"cccc/e", 2015}}) {
            paths.push_back(tree.File("x/" + name, content));
            SetModified(paths.back(), year);
        }
    }
    std::vector<std::string> paths;
};

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(QuelvoFindKeep, TheChosenCopyLeadsItsGroupAndIsTheOneThatStays) {
    struct Case {
        std::vector<std::string> rules; // folders relative to x
        std::string kept;               // relative to x
    };
    const Case cases[] = {
        {{"oldest"}, "b/ffffff"},
        {{"newest"}, "cccc/dd/f"},
        {{"shortest-path"}, "aa/f"},
        {{"longest-path"}, "cccc/dd/f"},
        {{"in:b"}, "b/ffffff"},
        {{"in:link-to-aa"}, "aa/f"}, // the folder is resolved, links and all
        {{"in:cccc", "oldest"}, "cccc/e"},
        {{"in:cccc", "newest"}, "cccc/dd/f"},
        {{"oldest", "not-in:b"}, "cccc/e"}, // not-in counts wherever it stands
        {{"not-in:cccc", "longest-path"}, "b/ffffff"},
        {{"in:nothing-here", "shortest-path"}, "aa/f"}, // in: without a copy narrows nothing
        {{"shortest-path", "newest"}, "aa/f"},
    };
    for (const Case& c : cases) {
        TempTree tree;
        const Copies copies(tree);
        tree.Folder("x/nothing-here");
        ASSERT_EQ(::symlink(tree.Path("x/aa").c_str(), tree.Path("x/link-to-aa").c_str()), 0);
        std::vector<std::string> keep;
        for (const std::string& rule : c.rules) {
            const std::size_t colon = rule.find(':');
            keep.push_back("--keep");
            keep.push_back(colon == std::string::npos
                               ? rule
                               : rule.substr(0, colon + 1) +
                                     tree.Path("x/" + rule.substr(colon + 1)));
        }
        const std::string expected = tree.Path("x/" + c.kept);
        SCOPED_TRACE(c.kept + " by " + keep[1]);

        std::vector<std::string> args = {"-q", "-f", "groups"};
        args.insert(args.end(), keep.begin(), keep.end());
        args.push_back(tree.Path("x"));
        const Result groups = RunTool(args);
        ASSERT_EQ(groups.exit, 0) << groups.err;
        EXPECT_EQ(FirstLine(groups.out), expected);

        args = {"-q", "--delete", "delete"};
        args.insert(args.end(), keep.begin(), keep.end());
        args.push_back(tree.Path("x"));
        const Result removal = RunTool(args);
        EXPECT_EQ(removal.exit, 0) << removal.err;
        for (const std::string& path : copies.paths)
            EXPECT_EQ(Exists(path), path == expected) << path;
    }
}

TEST(QuelvoFindKeep, AGroupWhollyUnderNotInKeepsItsFirstCopyAndSaysSo) {
    TempTree tree;
    const Copies copies(tree);
    tree.File("y/g", "a group of its own");
    tree.File("y/h", "a group of its own");

    const Result groups =
        RunTool({"-q", "-f", "groups", "--keep", "not-in:" + tree.Path("x"), tree.Root()});
    ASSERT_EQ(groups.exit, 0) << groups.err;
    EXPECT_THAT(groups.err, HasSubstr("quelvo-find: notice: every copy of "));
    EXPECT_THAT(groups.err, HasSubstr(" lies under a not-in folder; the first copy is kept\n"));
    // Told once: the other group has a copy to keep.
    EXPECT_EQ(groups.err.find("notice"), groups.err.rfind("notice"));
    // The x group's first line, wherever the group stands.
    std::string first;
    std::size_t at = std::string::npos;
    for (const std::string& path : copies.paths)
        if (const std::size_t here = groups.out.find(path + "\n"); here < at) {
            at = here;
            first = path;
        }
    ASSERT_FALSE(first.empty()) << groups.out;

    const Result removal =
        RunTool({"-q", "--delete", "delete", "--keep", "not-in:" + tree.Path("x"), tree.Root()});
    EXPECT_EQ(removal.exit, 0) << removal.err;
    for (const std::string& path : copies.paths)
        EXPECT_EQ(Exists(path), path == first) << path;
}

// ext4 keeps times up to 2446, past the 2262 that nanoseconds in 64 bits
// reach: such a time wrapped round to before 1970, so the far newest copy
// counted as the oldest, and the copy dated 1950 as newer than it.
TEST(QuelvoFindKeep, TimesBeyondWhatNanosecondsHoldStillSortAsTheyAre) {
    TempTree tree;
    const std::string content = "copies dated far apart";
    const std::string farOff = tree.File("x/far", content);
    const std::string old = tree.File("x/old", content);
    tree.File("x/now", content);
    const long long farSeconds = 15032385535; // 2446-05-10, ext4's last second
    const timespec farTimes[2] = {{0, UTIME_OMIT}, {farSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, farOff.c_str(), farTimes, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(farOff.c_str(), &st), 0);
    if (st.st_mtim.tv_sec != farSeconds)
        GTEST_SKIP() << "the file system keeps no time past 2262";
    SetModified(old, 1950);

    const Result newest = RunTool({"-q", "-f", "groups", "--keep", "newest", tree.Path("x")});
    ASSERT_EQ(newest.exit, 0) << newest.err;
    EXPECT_EQ(FirstLine(newest.out), farOff);
    const Result oldest = RunTool({"-q", "-f", "groups", "--keep", "oldest", tree.Path("x")});
    ASSERT_EQ(oldest.exit, 0) << oldest.err;
    EXPECT_EQ(FirstLine(oldest.out), old);
    // JSON holds the far time at the last nanosecond 64 bits give, not below 1970.
    const Result json = RunTool({"-q", "-f", "json", tree.Path("x")});
    ASSERT_EQ(json.exit, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr("\"mtime_ns\": 9223372036854775807"));
}

// A folder named through a bind mount is the folder the mount shows, and so
// is a folder found through one: the rules compared resolved paths alone,
// so in: matched no copy and the first was kept (the copy the user named
// went), and not-in ruled nothing out.
TEST(QuelvoFindKeep, AFolderNamedThroughABindMountIsTheFolderItShows) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs the superuser";
    TempTree tree;
    const std::string a = tree.File("data/a/deep/f", "the same twelve bytes");
    const std::string b = tree.File("data/b/f", "the same twelve bytes");
    tree.Folder("view-a");
    tree.Folder("view-data");
    testsupport::ScopedMount viewA(tree.Path("data/a"), tree.Path("view-a"), nullptr, MS_BIND);
    ASSERT_TRUE(viewA.ok()) << std::strerror(errno);
    testsupport::ScopedMount viewData(tree.Path("data"), tree.Path("view-data"), nullptr, MS_BIND);
    ASSERT_TRUE(viewData.ok()) << std::strerror(errno);
    struct Case {
        std::string rule;
        std::vector<std::string> locations; // b's folder first: the first found stays by default
        std::string kept;
    };
    const Case cases[] = {
        {"in:" + tree.Path("view-a"), {tree.Path("data/b"), tree.Path("data/a")}, a},
        {"in:" + tree.Path("data/a"),
         {tree.Path("data/b"), tree.Path("view-a")},
         tree.Path("view-a/deep/f")},
        {"in:" + tree.Path("data/a/deep"),
         {tree.Path("view-data/b"), tree.Path("view-data/a")},
         tree.Path("view-data/a/deep/f")},
        {"not-in:" + tree.Path("view-data/b"), {tree.Path("data/b"), tree.Path("data/a")}, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<std::string> args = {"-q", "-f", "groups", "--keep", c.rule};
        args.insert(args.end(), c.locations.begin(), c.locations.end());
        const Result groups = RunTool(args);
        ASSERT_EQ(groups.exit, 0) << groups.err;
        EXPECT_EQ(FirstLine(groups.out), c.kept);
    }

    const Result removal = RunTool({"-q", "--delete", "delete", "--keep", cases[0].rule,
                                    tree.Path("data/b"), tree.Path("data/a")});
    EXPECT_EQ(removal.exit, 0) << removal.err;
    EXPECT_TRUE(Exists(a));
    EXPECT_FALSE(Exists(b));
}

} // namespace
