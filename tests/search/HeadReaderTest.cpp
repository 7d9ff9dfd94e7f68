#include "search/HeadReader.h"

#include "support/TempTree.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using testsupport::Bytes;
using testsupport::TempTree;

namespace {

// Both ways of reading must give the same answers: the batched one where the
// kernel offers it, and the one-call-at-a-time one it falls back to.
class HeadReaderTest : public ::testing::TestWithParam<bool> {
protected:
    HeadReader reader{GetParam()};
};

struct Request {
    Request(std::string p, std::size_t w, std::size_t e)
        : path(std::move(p)), want(w), expected(e) {}
    std::string path;
    std::size_t want, expected;
    std::vector<unsigned char> buffer;
    HeadRead read;
};

void ReadAll(HeadReader& reader, std::vector<Request>& requests) {
    std::vector<HeadRead> reads;
    for (Request& r : requests) {
        r.buffer.assign(r.want, 0);
        reads.push_back(HeadRead{r.path.c_str(), r.want, r.buffer.data(), r.expected});
    }
    reader.Read(reads);
    for (std::size_t i = 0; i < requests.size(); ++i)
        requests[i].read = reads[i];
}

std::string Text(const Request& r) {
    return std::string(r.buffer.begin(), r.buffer.begin() + static_cast<long>(r.read.Got));
}

TEST_P(HeadReaderTest, ReadsTheStartOfEachFileAndNeverFollowsOrWaits) {
    if (GetParam() && !reader.Batched())
        GTEST_LOG_(INFO) << "no io_uring here: the batched case reads one by one";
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
    ReadAll(reader, requests);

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
    ReadAll(reader, requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        ASSERT_TRUE(requests[i].read.Opened) << i;
        EXPECT_EQ(Text(requests[i]), "file " + std::to_string(i) + Bytes(i, 5)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, HeadReaderTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Batched" : "OneByOne";
                         });

} // namespace
