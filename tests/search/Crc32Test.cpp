#include "search/Crc32.h"

#include "support/CrcCollision.h"
#include "support/TempTree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

using quelvo::ChecksumHooks;
using quelvo::ContentSum;
using quelvo::ContentSummer;
using quelvo::ContentSumOf;
using quelvo::CrcText;
using quelvo::FileCrcText;
using quelvo::FileDigestOf;
using quelvo::ReadShare;

namespace fs = std::filesystem;

namespace {

class Crc32Test : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quelvo-crc-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

struct CrcCase {
    std::string content;
    const char* text;
};

TEST_F(Crc32Test, StandardVectors) {
    const CrcCase cases[] = {
        {"123456789", "$CBF43926"},           {"abc", "$352441C2"},
        {std::string(256, 'a'), "$B07D3659"}, {"", "$00000000"},
        {std::string(254, 'a'), "$AC103F64"}, {std::string(255, 'a'), "$A2C40B3D"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const auto path = Write("f" + std::to_string(i++), c.content);
        EXPECT_EQ(FileCrcText(path).value_or("none"), c.text) << c.content.size() << " bytes";
    }
}

std::string Pattern(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131) ^ (i >> 7));
    return content;
}

TEST(ContentSumTest, SameSumsAsTheReferenceRoutines) {
    // Saved lists, journals and the digest cache hold these values: the
    // vector paths must give what libdeflate's CRC-32 and plain XXH3 give,
    // at every length around their block edges, at any alignment, and when
    // fed in two pieces.
    const std::string data = Pattern(256 * 1024 + 64);
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{63},
          std::size_t{64}, std::size_t{65}, std::size_t{255}, std::size_t{256}, std::size_t{1023},
          std::size_t{4096 + 7}, std::size_t{16 * 1024}, std::size_t{256 * 1024 + 1}}) {
        for (const std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
            const char* bytes = data.data() + offset;
            const std::uint32_t crc = static_cast<std::uint32_t>(libdeflate_crc32(0, bytes, size));
            const XXH128_hash_t key = XXH3_128bits(bytes, size);
            const ContentSum once = ContentSumOf(bytes, size);
            EXPECT_EQ(once.Crc32, crc) << size << "+" << offset;
            EXPECT_EQ(once.Key, (quelvo::ContentKey{key.low64, key.high64})) << size;
            ContentSummer pieces;
            pieces.Update(bytes, size / 3);
            pieces.Update(bytes + size / 3, size - size / 3);
            EXPECT_EQ(pieces.Sum().Crc32, crc) << size << "+" << offset;
            EXPECT_EQ(pieces.Sum().Key, once.Key) << size;
        }
    }
}

TEST_F(Crc32Test, LargeFilesFeedEveryByteOnceAcrossBlocks) {
    // One size straddling several read blocks; then sizes for the two-thread
    // path: an even and an odd count of whole 256 KiB blocks, and a short
    // last block. All against a byte-at-a-time CRC.
    constexpr std::size_t kMiB = 1024 * 1024;
    for (const std::size_t size : {std::size_t{3 * 256 * 1024 + 17}, std::size_t{8 * kMiB},
                                   std::size_t{8 * kMiB + 256 * 1024}, std::size_t{9 * kMiB + 3}}) {
        const std::string content = Pattern(size);
        const std::uint32_t expected = ~testsupport::CrcRegister(content);
        int pumps = 0;
        const auto digest =
            FileDigestOf(Write("big", content), {.warn = {}, .pump = [&] { ++pumps; }, .lend = {}});
        ASSERT_TRUE(digest);
        EXPECT_EQ(digest->Crc32, expected) << size;
        EXPECT_EQ(digest->CrcText, CrcText(expected));
        EXPECT_EQ(digest->Size, content.size());
        // Same bytes in a fresh file: same key, whichever path hashed it.
        EXPECT_EQ(FileDigestOf(Write("copy", content))->Key, digest->Key);
    }
}

TEST_F(Crc32Test, ALargeFileGetsOneKeyHoweverItsBlocksAreShared) {
    // A second reader of its own, one lent from elsewhere, or none taken:
    // the caller then reads every block itself. Whole blocks in an odd
    // count, and a short last block.
    for (const std::size_t size :
         {std::size_t{9 * 1024 * 1024}, std::size_t{9 * 1024 * 1024 + 5}}) {
        const std::string content = Pattern(size);
        const std::string path = Write("big", content);
        const auto own = FileDigestOf(path);
        std::vector<std::thread> lenders;
        const auto lent = FileDigestOf(
            path, {.warn = {}, .pump = {}, .lend = [&](const std::shared_ptr<ReadShare>& share) {
                       lenders.emplace_back([share] { share->Run(); });
                   }});
        for (std::thread& t : lenders)
            t.join();
        const auto alone = FileDigestOf(
            path, {.warn = {}, .pump = {}, .lend = [](const std::shared_ptr<ReadShare>&) {}});
        ASSERT_TRUE(own && lent && alone);
        EXPECT_EQ(own->Crc32, ~testsupport::CrcRegister(content)) << size;
        for (const auto& other : {*lent, *alone}) {
            EXPECT_EQ(other.Crc32, own->Crc32) << size;
            EXPECT_EQ(other.Key, own->Key) << size;
            EXPECT_EQ(other.Size, size);
        }
    }
}

TEST_F(Crc32Test, LargeFilesDifferingInOneByteOfAnyBlockDiffer) {
    // The two threads take alternate blocks: a change in either one's
    // share, or in the last short block, must change CRC and key alike.
    const std::string base = Pattern(9 * 1024 * 1024 + 3);
    const auto reference = FileDigestOf(Write("base", base));
    ASSERT_TRUE(reference);
    for (const std::size_t at : {std::size_t{0}, std::size_t{256 * 1024 + 5}, base.size() - 1}) {
        std::string changed = base;
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        const auto digest = FileDigestOf(Write("changed", changed));
        ASSERT_TRUE(digest);
        EXPECT_EQ(digest->Crc32, ~testsupport::CrcRegister(changed)) << at;
        EXPECT_NE(digest->Key, reference->Key) << at;
    }
}

TEST_F(Crc32Test, PumpCanCallOffALargeFile) {
    // A window closing mid-file: the exception from the pump comes out of
    // the call, after the second reader has stopped. A sparse file of 1 GiB
    // takes no disk space and far longer than one pump interval to read.
    struct CalledOff {};
    const auto path = (dir_ / "sparse").string();
    std::ofstream(path, std::ios::binary).put('x');
    fs::resize_file(path, std::uintmax_t{1} << 30);
    int pumps = 0;
    ChecksumHooks hooks{.warn = {},
                        .pump =
                            [&] {
                                ++pumps;
                                throw CalledOff{};
                            },
                        .lend = {}};
    EXPECT_THROW(FileDigestOf(path, hooks), CalledOff);
    EXPECT_EQ(pumps, 1);
}

TEST_F(Crc32Test, ContentKeySeparatesACrcCollision) {
    const auto [x, y] = testsupport::CrcCollision("first file body", "other file body");
    ASSERT_NE(x, y);
    const auto a = FileDigestOf(Write("x", x));
    const auto b = FileDigestOf(Write("y", y));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->CrcText, b->CrcText) << "the fixture is a real CRC-32 collision";
    EXPECT_EQ(a->Size, b->Size);
    EXPECT_NE(a->Key, b->Key);
}

TEST_F(Crc32Test, OpenFailureWarnsAndGivesNoChecksum) {
    std::string warning;
    const auto missing = (dir_ / "missing.bin").string();
    const auto result = FileCrcText(
        missing, {.warn = [&](const std::string& m) { warning = m; }, .pump = {}, .lend = {}});
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(warning, "Openen van " + missing + " is mislukt: " + std::strerror(ENOENT));
    // The failure leaves nothing behind: a later call works as before.
    EXPECT_EQ(FileCrcText(Write("ok", "abc")).value_or(""), "$352441C2");
}

TEST_F(Crc32Test, NonRegularFilesAndLinksAreRefusedWithoutHanging) {
    const auto fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto target = Write("target", "abc");
    const auto link = (dir_ / "link").string();
    fs::create_symlink(target, link);
    int warnings = 0;
    ChecksumHooks hooks{.warn = [&](const std::string&) { ++warnings; }, .pump = {}, .lend = {}};
    EXPECT_FALSE(FileCrcText(fifo, hooks));
    EXPECT_FALSE(FileCrcText(link, hooks));
    EXPECT_FALSE(FileCrcText(dir_.string(), hooks));
    EXPECT_EQ(warnings, 3);
}

TEST_F(Crc32Test, IdenticalContentGivesIdenticalDigestWhateverTheName) {
    const auto a = FileDigestOf(Write("one.txt", "same bytes"));
    const auto b = FileDigestOf(Write("other name", "same bytes"));
    const auto c = FileDigestOf(Write("third", "same bytez"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->CrcText, b->CrcText);
    EXPECT_EQ(a->Key, b->Key);
    EXPECT_NE(a->Key, c->Key);
    EXPECT_NE(a->Inode, b->Inode);
}

} // namespace

namespace {

TEST(ContentSum, OneReadAndManyPiecesGiveTheSameSums) {
    const std::string bytes = testsupport::Bytes(300000, 3);
    const ContentSum whole = ContentSumOf(bytes.data(), bytes.size());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{255}, std::size_t{65536}}) {
        ContentSummer summer;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            summer.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
        const ContentSum sum = summer.Sum();
        EXPECT_EQ(sum.Crc32, whole.Crc32) << piece;
        EXPECT_EQ(sum.Key, whole.Key) << piece;
    }
    EXPECT_EQ(ContentSumOf("123456789", 9).Crc32, 0xCBF43926u);
    EXPECT_NE(ContentSumOf("abc", 3).Key, ContentSumOf("abd", 3).Key);
}

} // namespace
