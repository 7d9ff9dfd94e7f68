// quelvo-find --delete hardlink / reflink through the real binary, on small
// loop-mounted file systems that can share extents (XFS with reflink,
// Btrfs): the space comes back, every name keeps its bytes, and a file that
// changed before its turn is left alone.
#include "cli/BlockedTool.h"
#include "cli/RunTool.h"
#include "platform/UniqueFd.h"
#include "removal/TrashHome.h"
#include "support/LiveTree.h"
#include "support/LoopVolume.h"
#include "support/SharedExtents.h"
#include "support/TempTree.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using clitest::Result;
using clitest::RunTool;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::ReadAll;
using testsupport::TempTree;

struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The names in folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Free bytes of the file system at path, as df tells them, once all that
// was written or freed has reached the disk.
std::uint64_t FreeBytes(const std::string& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY));
    ::syncfs(fd.get());
    struct statvfs vfs {};
    EXPECT_EQ(::fstatvfs(fd.get(), &vfs), 0);
    return static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
}

// A loop-mounted volume of the test's file system type under tree.
class ReplaceTest : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
protected:
    void SetUp() override {
        if (!testsupport::IsSuperuser())
            GTEST_SKIP() << "mounting a file system needs root";
        type = std::get<0>(GetParam());
        option = std::get<1>(GetParam());
        volume = std::make_unique<testsupport::LoopVolume>(tree.Path("image"), tree.Path("mnt"),
                                                           type, type == "xfs" ? 320 : 128);
        if (!volume->ok())
            GTEST_SKIP() << "no loop-mounted " << type << " here (mkfs." << type << " missing?)";
    }
    bool HardLink() const { return option == "hardlink"; }

    TempTree tree;
    std::string type, option;
    std::unique_ptr<testsupport::LoopVolume> volume;
};

TEST_P(ReplaceTest, SpaceComesBackAndEveryNameKeepsItsBytes) {
    const std::string bytes = testsupport::Bytes(8 * 1024 * 1024 + 77, 3);
    const std::string kept = tree.File("mnt/k", bytes);
    const std::string dup1 = tree.File("mnt/one/dup", bytes);
    const std::string dup2 = tree.File("mnt/two/three/dup", bytes);
    ::chmod(dup2.c_str(), 0600); // a hard link loses this
    std::string near = bytes;
    near[5 * 1024 * 1024] ^= 1;
    const std::string differs = tree.File("mnt/differs", near); // same size, other bytes
    const struct stat dup2Before = Stat(dup2);
    const std::uint64_t freeBefore = FreeBytes(tree.Path("mnt"));

    const Result r =
        RunTool({"-q", "--delete", option, "--keep", "shortest-path", tree.Path("mnt")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("File: " + dup1 + " Crc: $"));
    if (HardLink()) {
        EXPECT_THAT(r.out, HasSubstr("File: " + dup2 + " Crc: $"));
        EXPECT_THAT(r.out, HasSubstr(" (the link loses: mode, modification time)\n"));
    } else {
        EXPECT_THAT(r.out, Not(HasSubstr("loses")));
    }

    // Both copies' space came back (a little slack for the file system's own
    // bookkeeping). XFS frees an unlinked file's blocks in the background:
    // give it a few seconds.
    const std::uint64_t expected = freeBefore + 2 * bytes.size() - bytes.size() / 8;
    for (int i = 0; i < 100 && FreeBytes(tree.Path("mnt")) < expected; ++i) {
        ::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(FreeBytes(tree.Path("mnt")), expected);
    for (const std::string& path : {kept, dup1, dup2})
        EXPECT_EQ(ReadAll(path), bytes) << path;
    EXPECT_EQ(ReadAll(differs), near);
    if (HardLink()) {
        EXPECT_EQ(Stat(dup1).st_ino, Stat(kept).st_ino);
        EXPECT_EQ(Stat(dup2).st_ino, Stat(kept).st_ino);
        EXPECT_EQ(Stat(kept).st_nlink, 3u);
    } else {
        // Names, inodes, modes and times stay; the extents are shared.
        const struct stat after = Stat(dup2);
        EXPECT_EQ(after.st_ino, dup2Before.st_ino);
        EXPECT_EQ(after.st_mode, dup2Before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_nsec, dup2Before.st_mtim.tv_nsec);
        EXPECT_TRUE(testsupport::ExtentsShared(dup1));
        EXPECT_TRUE(testsupport::ExtentsShared(dup2));
    }
    EXPECT_EQ(Stat(differs).st_nlink, 1u);
    EXPECT_FALSE(testsupport::ExtentsShared(differs, true));

    // The run is listed by what it replaced; undo has nothing to give back,
    // and says why.
    const Result runs = RunTool({"--list-runs"});
    EXPECT_THAT(runs.out, HasSubstr(std::string("  ") + option + "  2 replaced  0 restorable\n"));
    const Result undo = RunTool({"--restore", "last"});
    EXPECT_EQ(undo.exit, 0) << undo.err;
    EXPECT_THAT(undo.out, HasSubstr("Nothing to restore: " + dup1));
    EXPECT_THAT(undo.out, HasSubstr("the name still holds the bytes"));
}

// The tool is held after its first files; every duplicate not yet handled
// then changes one byte in place. None of them may be linked or shared.
TEST_P(ReplaceTest, AFileChangedBeforeItsTurnIsLeftAlone) {
    const std::string bytes = testsupport::Bytes(8192, 5);
    const std::string kept = tree.File("mnt/k", bytes);
    const std::string padding(150, 'p');
    std::vector<std::string> dups;
    for (int i = 0; i < 60; ++i)
        dups.push_back(tree.File("mnt/d/" + std::to_string(i) + padding, bytes));
    const std::string errPath = tree.Path("err");

    testsupport::BlockedTool tool(tree.Path("mnt"), errPath, option, {"--keep", "shortest-path"});
    if (const std::string why = tool.WaitUntilBlocked(); !why.empty()) {
        ASSERT_THAT(why, HasSubstr("kernel")) << why;
        GTEST_SKIP() << why;
    }
    std::vector<std::string> changed;
    for (const std::string& dup : dups) {
        const bool handled =
            HardLink() ? Stat(dup).st_nlink > 1 : testsupport::ExtentsShared(dup, true);
        if (handled)
            continue;
        platform::UniqueFd fd(::open(dup.c_str(), O_WRONLY));
        ASSERT_EQ(::pwrite(fd.get(), "!", 1, 4000), 1);
        changed.push_back(dup);
    }
    int status = 0;
    const std::string out = tool.ReadToEnd(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_FALSE(changed.empty());
    ASSERT_LT(changed.size(), dups.size());

    std::string expectChanged = bytes;
    expectChanged[4000] = '!';
    const std::string err = ReadAll(errPath);
    for (const std::string& dup : dups) {
        const bool wasChanged = std::find(changed.begin(), changed.end(), dup) != changed.end();
        EXPECT_EQ(out.find("File: " + dup + " Crc: ") != std::string::npos, !wasChanged) << dup;
        EXPECT_EQ(ReadAll(dup), wasChanged ? expectChanged : bytes) << dup;
        if (wasChanged) {
            EXPECT_THAT(err, HasSubstr(dup + " has not been removed: "));
            EXPECT_EQ(Stat(dup).st_nlink, 1u) << dup;
        }
    }
    EXPECT_EQ(ReadAll(kept), bytes);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ReplaceTest,
                         ::testing::Combine(::testing::Values("xfs", "btrfs"),
                                            ::testing::Values("hardlink", "reflink")),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param)) + "_" +
                                    std::get<1>(param.param);
                         });

// Where the link or the sharing cannot be made, the file stays as it was,
// the run says why and fails.
TEST(QuelvoFindReplace, WhereItCannotBeDoneTheFileStays) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs root";
    TempTree tree;
    testsupport::ScopedMount mount("none", tree.Folder("tmpfs"), "tmpfs");
    ASSERT_TRUE(mount.ok());
    tree.File("a", "same bytes");
    const std::string other = tree.File("tmpfs/b", "same bytes"); // another file system
    const std::string longer = tree.File("tmpfs/cc", "more same bytes");
    tree.File("tmpfs/d", "more same bytes"); // tmpfs shares no extents
    struct Case {
        std::string option;
        std::string stays;
        std::string content;
        std::string why;
    };
    // Reflink first: the hard-link run links cc to d.
    const Case cases[] = {
        {"reflink", longer, "more same bytes", "the file system cannot share extents"},
        {"hardlink", other, "same bytes", "not on one file system with the kept copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const struct stat before = Stat(c.stays);
        const Result r =
            RunTool({"-q", "--delete", c.option, "--keep", "shortest-path", tree.Root()});
        EXPECT_EQ(r.exit, 1);
        EXPECT_THAT(r.err, HasSubstr(c.stays + " stays as it is: "));
        EXPECT_THAT(r.err, HasSubstr(c.why));
        EXPECT_THAT(r.out, Not(HasSubstr(c.stays)));
        EXPECT_EQ(Stat(c.stays).st_ino, before.st_ino);
        EXPECT_EQ(ReadAll(c.stays), c.content);
    }
}

// The listing names an attribute the duplicate loses to the link, even
// where its mode, owner and time are the kept copy's.
TEST(QuelvoFindReplace, AHardLinkNamesTheAttributesItDrops) {
    TempTree tree;
    const std::string kept = tree.File("a/kept", "same bytes");
    const std::string dup = tree.File("b/dup", "same bytes");
    const struct timespec same[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ::utimensat(AT_FDCWD, kept.c_str(), same, 0);
    ::utimensat(AT_FDCWD, dup.c_str(), same, 0);
    if (::setxattr(dup.c_str(), "user.tag", "mine", 4, 0) != 0)
        GTEST_SKIP() << "no user attributes on " << tree.Root();
    const Result r =
        RunTool({"-q", "--delete", "hardlink", "--keep", "in:" + tree.Path("a"), tree.Root()});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("File: " + dup + " Crc: $"));
    EXPECT_THAT(r.out, HasSubstr(" (the link loses: extended attributes)\n"));
    EXPECT_EQ(Stat(dup).st_ino, Stat(kept).st_ino);
}

// A folder that takes names but lets none go (append-only): the hard link
// would be made under its temporary name and then could neither take the
// duplicate's place nor be taken away, a stray second name of the kept
// copy. The copy into an alternative folder so would stay under its
// temporary name. Neither is begun there.
TEST(QuelvoFindReplace, AnAppendOnlyFolderGetsNoStrayName) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "marking a folder append-only needs root";
    TempTree tree;
    tree.File("k/kept", "same bytes");
    const std::string dup = tree.File("d/dup", "same bytes");
    const std::string alt = tree.Folder("alt");
    struct Case {
        std::vector<std::string> args;
        std::string folder;
        std::string says;
    };
    const Case cases[] = {
        {{"--delete", "hardlink"},
         tree.Path("d"),
         dup + " stays as it is: no hard link to " + tree.Path("k/kept") +
             " (its folder is append-only)"},
        {{"--delete", "trash", "--alt-folder", alt},
         alt,
         "Copying " + dup + " into " + alt + " has failed: the folder is append-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::vector<std::string> before = NamesIn(c.folder);
        testsupport::Immutable appendOnly(c.folder, FS_APPEND_FL);
        if (!appendOnly.On())
            GTEST_SKIP() << "no append-only folders on " << tree.Root();
        std::vector<std::string> args = {"-q", "--keep", "in:" + tree.Path("k")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(tree.Path("k"));
        args.push_back(tree.Path("d"));
        const Result r = RunTool(args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_EQ(NamesIn(c.folder), before);
    }
}

} // namespace
