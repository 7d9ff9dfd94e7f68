/*
 * Checks how one copy of a group of twins is chosen to be kept, and how byte sizes are read from
 * text. The rule tests turn texts into rules with ParseKeepRule, take the folder of each rule, and
 * hand both lists with the copies to ChooseKept. The folder test and the size test call IsUnder
 * and ParseByteSize directly, and touch no files.
 */
#include "cli/KeepRule.h"

#include "cli/ByteSize.h"

#include <gtest/gtest.h>

namespace {

// A text that does not parse fails the test but is left out, so the empty result is never
// dereferenced.
std::vector<KeepRule> Rules(std::initializer_list<const char*> texts) {
    std::vector<KeepRule> rules;
    for (const char* t : texts) {
        std::string error;
        auto rule = ParseKeepRule(t, error);
        EXPECT_TRUE(rule) << t << ": " << error;
        if (rule)
            rules.push_back(*rule);
    }
    return rules;
}

// One entry for each rule in the same order, so a rule and its folder share an index.
std::vector<std::string> Folders(const std::vector<KeepRule>& rules) {
    std::vector<std::string> folders;
    for (const KeepRule& r : rules)
        folders.push_back(r.folder);
    return folders;
}

TEST(KeepRule, LaterRulesBreakTheTiesOfEarlierOnes) {
    // path, folder, modification time
    const std::vector<KeepCandidate> copies = {
        {"/d/backup/long/name.jpg", "/d/backup/long", 200},
        {"/d/photos/name.jpg", "/d/photos", 100},
        {"/d/photos/2020/name.jpg", "/d/photos/2020", 100},
        {"/d/new/name.jpg", "/d/new", 300},
    };
    struct Case {
        std::initializer_list<const char*> rules;
        // Index into copies of the one expected to be kept.
        std::size_t kept;
    };
    // Copies 0 and 2 both have paths of 23 characters, so "longest-path" alone ends in a tie that
    // goes to 0; with 0 ruled out by "not-in:/d/backup", 2 wins.
    const Case cases[] = {
        {{}, 0},
        {{"first"}, 0},
        {{"oldest"}, 1}, // a tie of 1 and 2: the first of them
        {{"oldest", "longest-path"}, 2},
        {{"newest"}, 3},
        {{"shortest-path"}, 3},
        {{"longest-path"}, 0},
        {{"in:/d/photos"}, 1},
        {{"in:/d/photos", "longest-path"}, 2},
        {{"in:/d/nowhere"}, 0},    // no copy there: no choice made
        {{"not-in:/d/backup"}, 1}, // rules out, whatever the order
        {{"longest-path", "not-in:/d/backup"}, 2},
        {{"not-in:/d"}, 0},       // every copy ruled out: the first
        {{"in:/d/photo"}, 0},     // a prefix of a name is not a folder
        {{"first", "newest"}, 0}, // "first" decides
    };
    for (const Case& c : cases) {
        const auto rules = Rules(c.rules);
        const KeepChoice choice = ChooseKept(copies, rules, Folders(rules));
        std::string shown;
        for (const char* r : c.rules)
            shown += std::string(r) + " ";
        EXPECT_EQ(choice.index, c.kept) << shown;
    }
    // Index 0 can also be an ordinary choice, so only allExcluded tells that the rules left no
    // copy.
    const auto all = Rules({"not-in:/d"});
    EXPECT_TRUE(ChooseKept(copies, all, Folders(all)).allExcluded);
    const auto some = Rules({"not-in:/d/backup"});
    EXPECT_FALSE(ChooseKept(copies, some, Folders(some)).allExcluded);
}

TEST(KeepRule, UnknownRulesAndMissingFoldersAreRefused) {
    // Matching is exact: a trailing space, capitals or an empty folder are refused, each with an
    // error text.
    for (const char* bad : {"", "oldest ", "in:", "not-in:", "largest", "IN:/x"}) {
        std::string error;
        EXPECT_FALSE(ParseKeepRule(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(KeepRule, UnderMeansInTheFolderOrBelow) {
    EXPECT_TRUE(IsUnder("/a/b", "/a/b"));
    EXPECT_TRUE(IsUnder("/a/b/c", "/a/b"));
    // The shared prefix must end at a slash.
    EXPECT_FALSE(IsUnder("/a/bc", "/a/b"));
    EXPECT_FALSE(IsUnder("/a", "/a/b"));
    EXPECT_TRUE(IsUnder("/a", "/"));
}

TEST(ByteSize, TakesDigitsAndAPowerOf1024) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // The limit is 2^64 - 1, checked after scaling too: 17179869184 is 2^34, and G multiplies by
    // 2^30.
    const Case cases[] = {
        {"0", 0u},
        {"4096", 4096u},
        {"1K", 1024u},
        {"3k", 3072u},
        {"2M", 2u << 20},
        {"5G", 5ull << 30},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"17179869184G", std::nullopt}, // 2^64 bytes
        {"", std::nullopt},
        {"K", std::nullopt},
        {"1T", std::nullopt},
        {"1KB", std::nullopt},
        {"-1", std::nullopt},
        {"1.5M", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseByteSize(c.text), c.value) << c.text;
}

} // namespace
