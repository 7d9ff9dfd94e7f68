// What a run of quelvo-find takes from the machine: the threads it starts
// and the memory its output needs, counted in-process.
#include "cli/ResourceCount.h"
#include "cli/RunCommand.h"
#include "support/TempTree.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using clitest::largestAllocation;
using clitest::Result;
using clitest::RunCommand;
using clitest::threadsStarted;
using clitest::watchingMemory;
using testsupport::TempTree;

std::size_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

TEST(QuelvoFindResources, ThreadsBoundEveryThreadThatReads) {
    // This program must see the threads it starts, or it counts nothing.
    const int before = threadsStarted.load();
    std::thread([] {}).join();
    if (threadsStarted.load() != before + 1)
        GTEST_SKIP() << "thread starts cannot be counted in this build";

    // Pairs of twins past the size from which a second reader shares a
    // file (8 MiB), so each could take a reader more.
    TempTree tree;
    constexpr std::size_t kSize = 9 * 1024 * 1024;
    for (unsigned pair = 0; pair < 4; ++pair) {
        const std::string content = testsupport::Bytes(kSize, pair + 1);
        tree.File("p" + std::to_string(pair) + "/x", content);
        tree.File("p" + std::to_string(pair) + "/y", content);
    }
    // What a command starts that reads no file (the thread that waits for
    // Ctrl+C): a run over a folder with nothing to compare.
    const int idleStart = threadsStarted.load();
    ASSERT_EQ(RunCommand({"-qj1", tree.Folder("empty")}).exit, 0);
    const int notReading = threadsStarted.load() - idleStart;
    for (const int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        const int start = threadsStarted.load();
        const Result r = RunCommand({"-qj" + std::to_string(threads), "-fgroups", tree.Root()});
        const int started = threadsStarted.load() - start - notReading;
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4 * 2 + 3); // all four pairs
        // The calling thread walks; the others read.
        EXPECT_GE(started, 1);
        EXPECT_LE(started, threads);
    }
}

TEST(QuelvoFindResources, OutputIsWrittenAsItIsFormattedNotHeldWhole) {
    // Long paths, so that the result of a thousand files runs to megabytes
    // while the search itself holds far less in any one piece.
    TempTree tree;
    std::string deep;
    while (tree.Root().size() + deep.size() < 3700)
        deep += (deep.empty() ? "" : "/") + std::string(250, 'd');
    tree.Folder(deep);
    for (int i = 0; i < 1200; ++i)
        tree.File(deep + "/" + std::to_string(i) + std::string(150, 'f'), "twin");
    const std::string output = tree.Path("result");
    struct Case {
        std::vector<std::string> args;
        bool toFile;
    };
    const Case cases[] = {
        {{"-q", tree.Root()}, false},
        {{"-q", "-fgroups", tree.Root()}, false},
        {{"-q", "-fjson", tree.Root()}, false},
        {{"-q", "-fjson", "-o", output, tree.Root()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const int out = ::memfd_create("out", MFD_CLOEXEC);
        const int err = ::memfd_create("err", MFD_CLOEXEC);
        ASSERT_TRUE(out >= 0 && err >= 0);
        largestAllocation = 0;
        watchingMemory = true;
        const int exit = RunQuelvoFind(c.args, CommandStreams{out, err});
        watchingMemory = false;
        struct stat st {};
        ASSERT_EQ(::fstat(err, &st), 0);
        EXPECT_EQ(st.st_size, 0);
        ASSERT_EQ(::fstat(out, &st), 0);
        ::close(out);
        ::close(err);
        ASSERT_EQ(exit, 0);
        const std::size_t written =
            c.toFile ? SizeOf(output) : static_cast<std::size_t>(st.st_size);
        ASSERT_GT(written, std::size_t{4} << 20);
        EXPECT_LT(largestAllocation.load(), written / 2);
    }
}

} // namespace
