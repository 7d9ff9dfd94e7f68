#include "search/Stages.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using quelvo::ContentKey;
using quelvo::DropChanged;
using quelvo::Group;
using quelvo::GroupByKey;
using quelvo::GroupKey;
using quelvo::SecondOfAKind;
using quelvo::SortForResult;

namespace {

using Files = std::vector<std::uint32_t>;

// A content key made up from a number: files given one number hash alike.
GroupKey Fake(std::uint64_t n, std::uint64_t size = 100) {
    return GroupKey::Content(size, static_cast<std::uint32_t>(n * 7), ContentKey{n, ~n});
}

// The groups as lists of files, in the order they came.
std::vector<Files> FilesOfEach(const std::vector<Group>& groups) {
    std::vector<Files> out;
    for (const Group& g : groups)
        out.push_back(g.Files);
    return out;
}

// What a hasher says of each file: a number, or none (could not be read).
std::vector<Group> GroupFake(const std::vector<std::optional<std::uint64_t>>& hashes) {
    return GroupByKey(static_cast<std::uint32_t>(hashes.size()),
                      [&](std::uint32_t i) -> std::optional<GroupKey> {
                          if (!hashes[i])
                              return std::nullopt;
                          return Fake(*hashes[i]);
                      });
}

TEST(SecondOfAKind, SendsAFileOnOnlyOnceAnotherSharesItsKey) {
    struct Hash {
        std::size_t operator()(std::uint64_t k) const { return static_cast<std::size_t>(k); }
    };
    SecondOfAKind<std::uint64_t, Hash> sieve;
    const std::vector<std::uint64_t> sizes = {10, 20, 10, 30, 10, 20, 40};
    Files sent;
    std::vector<std::size_t> sentAfter; // how many were sent once file i came in
    for (std::uint32_t i = 0; i < sizes.size(); ++i) {
        sieve.Offer(sizes[i], i, [&](std::uint32_t f) { sent.push_back(f); });
        sentAfter.push_back(sent.size());
    }
    // The first of a size waits for the second; later ones go at once;
    // sizes nobody shares (30, 40) never go.
    EXPECT_EQ(sent, (Files{0, 2, 4, 1, 5}));
    EXPECT_EQ(sentAfter, (std::vector<std::size_t>{0, 0, 2, 2, 3, 5, 5}));

    sieve.Clear(); // a new run starts afresh
    sent.clear();
    sieve.Offer(10, 0, [&](std::uint32_t f) { sent.push_back(f); });
    EXPECT_TRUE(sent.empty());
}

TEST(GroupByKey, SplitsByKeyDropsSingletonsAndUnreadableFilesAndKeepsOrder) {
    // Files 0, 2 and 5 hash alike, 3 and 6 alike; 1 and 7 are alone; 4 and
    // 8 could not be read, though 8 would have matched 1.
    const auto groups = GroupFake({1, 2, 1, 3, std::nullopt, 1, 3, 9, std::nullopt});
    EXPECT_EQ(FilesOfEach(groups), (std::vector<Files>{{0, 2, 5}, {3, 6}}));
    EXPECT_EQ(groups[0].Key, Fake(1));
    EXPECT_EQ(groups[1].Key, Fake(3));

    EXPECT_TRUE(GroupFake({}).empty());
    EXPECT_TRUE(GroupFake({1, 2, 3, std::nullopt}).empty());
}

TEST(GroupByKey, EveryPartOfTheKeyCounts) {
    const ContentKey k{1, 2};
    const std::vector<GroupKey> keys = {
        GroupKey::Content(100, 5, k),
        GroupKey::Content(101, 5, k),                // another size
        GroupKey::Content(100, 6, k),                // another CRC
        GroupKey::Content(100, 5, ContentKey{1, 3}), // equal CRC, other content
        GroupKey::Content(100, 5, k),
    };
    const auto groups = GroupByKey(static_cast<std::uint32_t>(keys.size()),
                                   [&](std::uint32_t i) { return std::optional(keys[i]); });
    EXPECT_EQ(FilesOfEach(groups), (std::vector<Files>{{0, 4}}));
}

TEST(GroupByKey, GroupsByTagsByteForByte) {
    const std::vector<std::string> tags = {"Song", "", "Song", "song", "", "song"};
    const auto groups = GroupByKey(static_cast<std::uint32_t>(tags.size()),
                                   [&](std::uint32_t i) { return GroupKey::Tags(tags[i]); });
    // An empty key is nobody's twin; case counts.
    EXPECT_EQ(FilesOfEach(groups), (std::vector<Files>{{0, 2}, {3, 5}}));
}

TEST(GroupByKey, ManyFilesKeepTheirPartners) {
    // Enough files to fill many table blocks: file i hashes like file i ^ 1
    // (pairs), every tenth file alike with all the others of its kind.
    std::vector<std::optional<std::uint64_t>> hashes;
    for (std::uint64_t i = 0; i < 20000; ++i)
        hashes.push_back(i % 10 == 9 ? 1'000'000 : i / 2);
    const auto groups = GroupFake(hashes);
    std::size_t files = 0;
    for (const Group& g : groups) {
        files += g.Files.size();
        for (const std::uint32_t f : g.Files)
            EXPECT_EQ(Fake(*hashes[f]), g.Key);
        EXPECT_TRUE(std::is_sorted(g.Files.begin(), g.Files.end()));
    }
    // Pairs lose their partner where it is one of the tenth files.
    const std::size_t alone = 2000;
    EXPECT_EQ(files, hashes.size() - alone);
    EXPECT_EQ(groups.front().Files, (Files{0, 1}));
}

TEST(DropChanged, AChangedFileLeavesItsGroupAndAGroupOfOneGoes) {
    auto groups = GroupFake({1, 2, 1, 3, 1, 3});
    ASSERT_EQ(FilesOfEach(groups), (std::vector<Files>{{0, 2, 4}, {3, 5}}));
    Files asked, dropped;
    const bool done = DropChanged(
        groups,
        [&](const Files& files, std::vector<char>& same) {
            asked = files;
            for (std::size_t k = 0; k < files.size(); ++k)
                same[k] = files[k] != 2 && files[k] != 5;
            return true;
        },
        [&](std::uint32_t f) { dropped.push_back(f); });
    EXPECT_TRUE(done);
    EXPECT_EQ(asked, (Files{0, 2, 3, 4, 5})); // all at once, ascending
    EXPECT_EQ(dropped, (Files{2, 5}));
    EXPECT_EQ(FilesOfEach(groups), (std::vector<Files>{{0, 4}}));
}

TEST(FilesOf, EveryFileOfTheGroupsAscendingAcrossWords) {
    using quelvo::FilesOf;
    using quelvo::Group;
    const auto key = quelvo::GroupKey::Content(1, 2, {});
    EXPECT_EQ(FilesOf({}), Files{});
    EXPECT_EQ(FilesOf({Group{key, {130, 5}}, Group{key, {64, 63, 0}}, Group{key, {4096, 127}}}),
              (Files{0, 5, 63, 64, 127, 130, 4096}));
}

TEST(DropChanged, AnInterruptedCheckLeavesTheGroupsAlone) {
    auto groups = GroupFake({1, 1});
    bool droppedAny = false;
    EXPECT_FALSE(DropChanged(
        groups, [](const Files&, std::vector<char>&) { return false; },
        [&](std::uint32_t) { droppedAny = true; }));
    EXPECT_FALSE(droppedAny);
    EXPECT_EQ(FilesOfEach(groups), (std::vector<Files>{{0, 1}}));
}

TEST(SortForResult, ByCrcThenSizeTextThenSizeAndKey) {
    const auto group = [](std::uint64_t size, std::uint32_t crc, std::uint64_t key,
                          std::uint32_t file) {
        return Group{GroupKey::Content(size, crc, ContentKey{key, 0}), {file, file + 100}};
    };
    std::vector<Group> groups = {
        group(9216, 2, 0, 0),  // "9" KB
        group(10240, 2, 0, 1), // "10" KB: its text comes first
        group(9216, 1, 0, 2),
        group(9216, 2, 5, 3), // same CRC and size as the first, other content
        group(9216, 2, 1, 4),
    };
    SortForResult(groups, '.');
    Files firsts;
    for (const Group& g : groups)
        firsts.push_back(g.Files.front());
    EXPECT_EQ(firsts, (Files{2, 1, 0, 4, 3}));
}

} // namespace
