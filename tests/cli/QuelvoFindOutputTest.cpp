#include "cli/RunTool.h"
#include "support/ScratchDisk.h"
#include "support/TempTree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using clitest::Result;
using clitest::RunTool;
using clitest::Slurp;
using testsupport::TempTree;

namespace {

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

mode_t Umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A searched tree with one pair of twins, and a folder apart for the output.
class QuelvoFindOutput : public ::testing::Test {
protected:
    void SetUp() override {
        searched.File("a.txt", "twin");
        searched.File("b.txt", "twin");
        expected = RunTool({"-f", "json", searched.Root()});
        ASSERT_EQ(expected.exit, 0) << expected.err;
    }
    Result RunTo(const std::string& output) {
        return RunTool({"-f", "json", "-o", output, searched.Root()});
    }

    TempTree searched, io;
    Result expected;
};

TEST_F(QuelvoFindOutput, AFileIsReplacedWholeKeepingItsModeAndNoTemporaryStays) {
    const std::string old = io.File("result.json", "old result");
    ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
    const Result r = RunTo(old);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Slurp(old), expected.out);
    EXPECT_EQ(ModeOf(old), 0640u);

    const std::string fresh = io.Path("new.json");
    ASSERT_EQ(RunTo(fresh).exit, 0);
    EXPECT_EQ(Slurp(fresh), expected.out);
    EXPECT_EQ(ModeOf(fresh), 0666u & ~Umask());
    EXPECT_EQ(Names(io.Root()), (std::vector<std::string>{"new.json", "result.json"}));
}

// The temporary name beside the result is longer than the result's own:
// a name the folder takes must not fail for want of room for it.
TEST_F(QuelvoFindOutput, AResultMayHaveTheLongestNameTheFolderTakes) {
    const std::string longest(NAME_MAX, 'r');
    const std::string old = io.File(longest, "old result");
    ASSERT_EQ(RunTo(old).exit, 0);
    EXPECT_EQ(Slurp(old), expected.out);
    const std::string fresh = io.Path(std::string(NAME_MAX - 3, 'n') + ".js");
    const Result r = RunTo(fresh);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Slurp(fresh), expected.out);
    EXPECT_EQ(Names(io.Root()),
              (std::vector<std::string>{std::string(NAME_MAX - 3, 'n') + ".js", longest}));
}

TEST_F(QuelvoFindOutput, ALinkKeepsPointingAtItsTargetWhichGetsTheResult) {
    const std::string target = io.File("elsewhere/result.json", "old result");
    const std::string link = io.Path("link.json");
    std::filesystem::create_symlink("elsewhere/result.json", link); // relative, as often
    const std::string dangling = io.Path("dangling.json");
    std::filesystem::create_symlink(io.Path("elsewhere/later.json"), dangling);

    ASSERT_EQ(RunTo(link).exit, 0);
    ASSERT_EQ(RunTo(dangling).exit, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "elsewhere/result.json");
    EXPECT_EQ(Slurp(target), expected.out);
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(Slurp(io.Path("elsewhere/later.json")), expected.out);
    EXPECT_EQ(Names(io.Root()),
              (std::vector<std::string>{"dangling.json", "elsewhere", "link.json"}));
    EXPECT_EQ(Names(io.Path("elsewhere")), (std::vector<std::string>{"later.json", "result.json"}));
}

TEST_F(QuelvoFindOutput, AFifoOrStandardOutputIsWrittenStraight) {
    const std::string fifo = io.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing, the FIFO takes the tool's output
    // without a reader waiting (the result is far below its capacity).
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const Result r = RunTo(fifo);
    std::string got(64 * 1024, '\0');
    const ssize_t n = ::read(fd, got.data(), got.size());
    ::close(fd);
    ASSERT_EQ(r.exit, 0) << r.err;
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, expected.out);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const Result toStdout = RunTo("/dev/stdout");
    ASSERT_EQ(toStdout.exit, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, expected.out);
}

// A result written over one of its own twins would name a file whose bytes
// it has just replaced: refused, by name or through a link, and the file
// stays. A file of the tree that is nobody's twin is the user's to replace.
TEST_F(QuelvoFindOutput, NeverOverAFileOfTheResult) {
    const std::string twin = searched.Path("b.txt");
    const std::string link = io.Path("link.json");
    std::filesystem::create_symlink(twin, link);
    for (const std::string& output : {twin, link}) {
        for (const std::vector<std::string>& more :
             {std::vector<std::string>{}, std::vector<std::string>{"--delete", "delete"}}) {
            std::vector<std::string> args{"-q", "-f", "json", "-o", output};
            args.insert(args.end(), more.begin(), more.end());
            args.push_back(searched.Root());
            const Result r = RunTool(args);
            EXPECT_EQ(r.exit, 1) << output;
            EXPECT_EQ(r.err, "quelvo-find: error: " + output +
                                 " is one of the files found; the result is not written over it\n");
            EXPECT_EQ(Slurp(twin), "twin");
            EXPECT_EQ(Slurp(searched.Path("a.txt")), "twin");
        }
    }
    EXPECT_EQ(Names(searched.Root()), (std::vector<std::string>{"a.txt", "b.txt"}));

    const std::string single = searched.File("single.json", "nobody's twin");
    const Result r = RunTo(single);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Slurp(single), expected.out);
}

// A disk named by mistake: nothing is written onto it, with or without a
// removal, and nothing is removed.
TEST_F(QuelvoFindOutput, NeverOntoADisk) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a loop device needs root";
    testsupport::ScratchDisk disk(io.Path("disk.img"));
    if (!disk.ok())
        GTEST_SKIP() << "no loop device here (losetup)";
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, std::vector<std::string>{"--delete", "delete"}}) {
        std::vector<std::string> args{"-q", "-o", disk.Device()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(searched.Root());
        const Result r = RunTool(args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, "quelvo-find: error: " + disk.Device() +
                             " is a block device (a disk or a partition); the result is not "
                             "written onto it\n");
        EXPECT_TRUE(disk.Untouched());
        EXPECT_EQ(Names(searched.Root()), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

// The output folder is a tiny file system of its own, nearly full.
class QuelvoFindFullDisk : public QuelvoFindOutput {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tiny file system needs root";
        disk = io.Folder("disk");
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
        // Twins with long names: a result of some 40 KiB.
        const std::string name(100, 'n');
        for (int i = 0; i < 300; ++i)
            searched.File(name + std::to_string(i), "twin");
        QuelvoFindOutput::SetUp();
        ASSERT_GT(expected.out.size(), 32u * 1024);
    }
    void TearDown() override {
        if (mounted)
            ::umount2(disk.c_str(), MNT_DETACH);
    }

    std::string disk;
    bool mounted = false;
};

TEST_F(QuelvoFindFullDisk, TheOldResultStaysWholeWhenTheNewOneDoesNotFit) {
    const std::string old = disk + "/result.json";
    const std::string oldText = "{\"groups\": []}\n";
    {
        std::ofstream(old) << oldText;
        // Leaves less room than the new result takes, even in the old one's place.
        std::ofstream(disk + "/filler") << std::string(40 * 1024, 'f');
    }
    const Result r = RunTo(old);
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unchanged"), std::string::npos) << r.err;
    const std::string now = Slurp(old);
    EXPECT_TRUE(now == oldText) << "the old result was replaced by " << now.size() << " bytes";
    EXPECT_EQ(Names(disk), (std::vector<std::string>{"filler", "result.json"}));
}

} // namespace
