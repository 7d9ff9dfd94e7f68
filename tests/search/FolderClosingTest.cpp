#include "search/FileScanner.h"
#include "support/TempTree.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using quelvo::FileScanner;
using quelvo::RingOp;
using quelvo::RingOptions;
using quelvo::ScanEvents;
using quelvo::ScannedFile;

using testsupport::OpenDescriptors;
using testsupport::TempTree;

namespace {

class Collector : public ScanEvents {
public:
    void BeginScanDir(const std::string&) override {}
    void FindFile(const std::string& path, const ScannedFile&) override { files.push_back(path); }
    void Progress() override {}
    void Aborted() override {}
    std::vector<std::string> files;
};

// The folders the walk leaves are closed in batches through the ring where
// the kernel offers it, one by one where it does not, and the rest one by
// one when the ring breaks down midway (in the first or a later batch).
struct Way {
    const char* name;
    RingOptions ring;
};

void PrintTo(const Way& way, std::ostream* out) {
    *out << way.name;
}

class FolderClosingTest : public ::testing::TestWithParam<Way> {};

TEST_P(FolderClosingTest, EveryFolderIsClosedAndTheWalkFindsTheSameFiles) {
    TempTree t;
    std::vector<std::string> expected;
    // 1 + 40 + 160 folders: a few batches of closes.
    for (int top = 0; top < 40; ++top) {
        const std::string folder = "d" + std::to_string(top);
        expected.push_back(t.File(folder + "/a.txt", "top " + folder));
        for (int sub = 0; sub < 4; ++sub)
            expected.push_back(t.File(folder + "/s" + std::to_string(sub) + "/b.txt", "x"));
    }
    std::sort(expected.begin(), expected.end());

    const std::size_t before = OpenDescriptors();
    std::vector<std::string> found;
    {
        FileScanner scanner;
        scanner.SetRingOptions(GetParam().ring);
        Collector events;
        scanner.SetEvents(&events);
        scanner.SetRootDirectory(t.Root());
        scanner.Search();
        found = events.files;
        // A second walk after a breakdown goes on without the ring.
        scanner.ForgetVisited();
        events.files.clear();
        scanner.Search();
        EXPECT_EQ(events.files.size(), expected.size());
    }
    EXPECT_EQ(OpenDescriptors(), before) << "folders left open";
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

RingOptions NoRing() {
    RingOptions o;
    o.Allow = false;
    return o;
}
RingOptions Hiding(RingOp op) {
    RingOptions o;
    o.Hidden = static_cast<unsigned>(op);
    return o;
}
RingOptions FailingAfter(std::size_t requests) {
    RingOptions o;
    o.FailAfter = requests;
    return o;
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FolderClosingTest,
                         ::testing::Values(Way{"Batched", {}}, Way{"OneByOne", NoRing()},
                                           Way{"RingWithoutClose", Hiding(RingOp::Close)},
                                           Way{"RingBreaksInTheFirstBatch", FailingAfter(10)},
                                           Way{"RingBreaksInALaterBatch", FailingAfter(64 + 10)}),
                         [](const ::testing::TestParamInfo<Way>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
