// quelvo-find --delete: the real binary removes duplicates in a temporary
// tree, with the trash in a throw-away data home.
#include "cli/RunTool.h"
#include "removal/TrashHome.h"
#include "support/TempTree.h"

#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using clitest::Result;
using clitest::RunTool;
using ::testing::HasSubstr;
using testsupport::Exists;
using testsupport::InTrash;
using testsupport::ReadAll;
using testsupport::TempTree;

[[maybe_unused]] const auto* const kTrashHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TrashHome);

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

} // namespace
