#include "search/HeadReader.h"

#include "support/TempTree.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

using quelvo::HeadRead;
using quelvo::HeadReader;
using quelvo::RingOp;
using quelvo::RingOptions;

using testsupport::Bytes;
using testsupport::OpenDescriptors;
using testsupport::TempTree;

namespace {

constexpr unsigned kOpenAndClose =
    static_cast<unsigned>(RingOp::Open) | static_cast<unsigned>(RingOp::Close);

// Every way of reading must give the same answers: the batched one where the
// kernel offers it, the one-call-at-a-time one it falls back to, the mixes of
// the two where the kernel lacks an operation, and a ring that breaks down
// midway (the request count at which it does falls in the opens, the reads
// or the closes of the first test's batch).
struct Way {
    const char* name;
    RingOptions ring;
};

void PrintTo(const Way& way, std::ostream* out) {
    *out << way.name;
}

class HeadReaderTest : public ::testing::TestWithParam<Way> {};

struct Request {
    Request(std::string p, std::size_t w, std::size_t e)
        : path(std::move(p)), want(w), expected(e) {}
    std::string path;
    std::size_t want, expected;
    std::vector<unsigned char> buffer;
    HeadRead read;
};

// Reads with a reader of its own; no descriptor may outlive it.
void ReadAll(const RingOptions& ring, std::vector<Request>& requests) {
    const std::size_t before = OpenDescriptors();
    {
        HeadReader reader(ring);
        if (ring.Allow && !reader.Batched())
            GTEST_LOG_(INFO) << "no io_uring here: every call is made one by one";
        std::vector<HeadRead> reads;
        for (Request& r : requests) {
            r.buffer.assign(r.want, 0);
            reads.push_back(HeadRead{r.path.c_str(), r.want, r.buffer.data(), r.expected});
            reads.back().WantStatus = true;
        }
        reader.Read(reads);
        for (std::size_t i = 0; i < requests.size(); ++i)
            requests[i].read = reads[i];
    }
    EXPECT_EQ(OpenDescriptors(), before) << "descriptors left open";
}

// Whether the status the read gave is the file's at path.
bool StatusIsOf(const Request& r) {
    struct stat st {};
    return r.read.HasStatus && ::lstat(r.path.c_str(), &st) == 0 &&
           r.read.Status.stx_ino == st.st_ino &&
           makedev(r.read.Status.stx_dev_major, r.read.Status.stx_dev_minor) == st.st_dev &&
           r.read.Status.stx_size == static_cast<std::uint64_t>(st.st_size);
}

std::string Text(const Request& r) {
    return std::string(r.buffer.begin(), r.buffer.begin() + static_cast<long>(r.read.Got));
}

TEST_P(HeadReaderTest, ReadsTheStartOfEachFileAndNeverFollowsOrWaits) {
    TempTree t;
    const std::string hundred = Bytes(100, 3);
    std::vector<Request> requests = {
        {t.File("small", "hello"), 6, 5},        // one byte of room shows the end
        {t.File("exact", "0123456789"), 10, 10}, // no room: exactly what was asked
        {t.File("longer", hundred), 10, 10},     // only the start
        {t.File("empty", ""), 1, 0},             // nothing to read
        {t.Path("missing"), 4, 4},               // not there
        {t.Path("link"), 6, 5},                  // a symbolic link
        {t.Folder("dir"), 4, 4},                 // a folder
        {t.Path("fifo"), 4, 4},                  // a FIFO with no writer
    };
    std::filesystem::create_symlink(requests[0].path, requests[5].path);
    ASSERT_EQ(::mkfifo(requests[7].path.c_str(), 0600), 0);
    ReadAll(GetParam().ring, requests);

    const auto& r = requests;
    EXPECT_TRUE(r[0].read.Opened && r[0].read.Error == 0);
    EXPECT_EQ(Text(r[0]), "hello");
    EXPECT_EQ(Text(r[1]), "0123456789");
    EXPECT_EQ(Text(r[2]), hundred.substr(0, 10));
    EXPECT_TRUE(r[3].read.Opened && r[3].read.Error == 0);
    EXPECT_EQ(r[3].read.Got, 0u);
    EXPECT_FALSE(r[4].read.Opened);
    EXPECT_EQ(r[4].read.Error, ENOENT);
    EXPECT_FALSE(r[5].read.Opened);
    EXPECT_EQ(r[5].read.Error, ELOOP);
    EXPECT_EQ(r[6].read.Error, EISDIR);
    // A FIFO either fails or reads nothing; either way not what was expected.
    EXPECT_TRUE(r[7].read.Error != 0 || r[7].read.Got != r[7].expected);
}

TEST_P(HeadReaderTest, BatchesLongerThanTheQueueAreReadWhole) {
    TempTree t;
    std::vector<Request> requests;
    for (std::size_t i = 0; i < 2 * HeadReader::kMaxBatch + 7; ++i) {
        const std::string content = "file " + std::to_string(i) + Bytes(i, 5);
        requests.push_back(
            {t.File("f" + std::to_string(i), content), content.size() + 1, content.size()});
    }
    // Some that cannot be opened, so the reads and closes are fewer than the
    // opens.
    for (std::size_t i = 0; i < 5; ++i)
        requests.insert(requests.begin() + static_cast<long>(7 * i), {t.Path("none"), 4, 4});
    ReadAll(GetParam().ring, requests);
    std::size_t file = 0;
    for (const Request& r : requests) {
        if (r.path == t.Path("none")) {
            EXPECT_FALSE(r.read.Opened);
            EXPECT_FALSE(r.read.HasStatus);
            continue;
        }
        ASSERT_TRUE(r.read.Opened) << r.path;
        // The status is taken from each file's own descriptor, in every way
        // of reading.
        EXPECT_TRUE(StatusIsOf(r)) << r.path;
        EXPECT_EQ(Text(r), "file " + std::to_string(file) + Bytes(file, 5)) << r.path;
        ++file;
    }
}

RingOptions NoRing() {
    RingOptions o;
    o.Allow = false;
    return o;
}
RingOptions Hiding(unsigned ops) {
    RingOptions o;
    o.Hidden = ops;
    return o;
}
RingOptions FailingAfter(std::size_t requests) {
    RingOptions o;
    o.FailAfter = requests;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, HeadReaderTest,
    ::testing::Values(Way{"Batched", {}}, Way{"OneByOne", NoRing()},
                      Way{"RingWithoutOpenAndClose", Hiding(kOpenAndClose)},
                      Way{"RingWithoutRead", Hiding(static_cast<unsigned>(RingOp::Read))},
                      Way{"RingBreaksInTheOpens", FailingAfter(3)},
                      Way{"RingBreaksInTheReads", FailingAfter(11)},
                      Way{"RingBreaksInTheCloses", FailingAfter(17)},
                      Way{"RingBreaksAtTheFirstRequest", FailingAfter(0)}),
    [](const ::testing::TestParamInfo<Way>& param) { return std::string(param.param.name); });

} // namespace
