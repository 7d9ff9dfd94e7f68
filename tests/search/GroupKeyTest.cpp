/*
 * Checks when two records belong to one group. With the flag true they are compared by content,
 * which needs a computed key on both sides; with false, by their media tag text. The same rules
 * are checked on the group keys themselves, which must also work in a hash set, and on the parsing
 * of the CRC text.
 */
#include "search/GroupKey.h"

#include <gtest/gtest.h>
#include <unordered_set>

using quelvo::ContentKey;
using quelvo::GroupKey;
using quelvo::ParseCrcText;
using quelvo::SameGroup;
using quelvo::Zoek_Rec;

namespace {

Zoek_Rec Hashed(std::uint64_t size, std::string crc, ContentKey key) {
    Zoek_Rec rec;
    rec.Size = size;
    rec.Crc = std::move(crc);
    rec.Key = key;
    rec.HasKey = true;
    return rec;
}

TEST(GroupKey, ContentTwinsAgreeOnSizeCrcAndKey) {
    const Zoek_Rec base = Hashed(10, "$0000ABCD", {1, 2});
    struct Case {
        const char* what;
        Zoek_Rec other;
        bool twins;
    };
    // Size, CRC text and key stay equal to the base, so only the missing flag can keep the two
    // apart.
    Zoek_Rec unhashed = base;
    unhashed.HasKey = false;
    const Case cases[] = {
        {"identical", base, true},
        {"other size", Hashed(11, "$0000ABCD", {1, 2}), false},
        {"other crc", Hashed(10, "$0000ABCE", {1, 2}), false},
        {"other key low", Hashed(10, "$0000ABCD", {3, 2}), false},
        {"other key high", Hashed(10, "$0000ABCD", {1, 3}), false},
        {"not hashed", unhashed, false},
        {"lower-case crc text", Hashed(10, "$0000abcd", {1, 2}), false},
        {"short crc text", Hashed(10, "$ABCD", {1, 2}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameGroup(base, c.other, true), c.twins) << c.what;
        // Asked both ways round, since the answer must not depend on which record comes first.
        EXPECT_EQ(SameGroup(c.other, base, true), c.twins) << c.what;
        const auto a = GroupKey::Of(base, true);
        const auto b = GroupKey::Of(c.other, true);
        // A record may yield no group key, so texts are compared only when both exist; they must
        // then match exactly when the records are twins.
        if (a && b) {
            EXPECT_EQ(a->Text() == b->Text(), c.twins) << c.what;
        }
    }
}

TEST(GroupKey, TagsCompareByteForByteAndEmptyIsNobodysTwin) {
    Zoek_Rec a, b;
    a.MediaKey = "Abba|Gold";
    b.MediaKey = "ABBA|Gold";
    EXPECT_FALSE(SameGroup(a, b, false)); // case matters
    b.MediaKey = a.MediaKey;
    EXPECT_TRUE(SameGroup(a, b, false));
    a.MediaKey.clear();
    b.MediaKey.clear();
    // The two tags are equal as strings, yet must not match, or all untagged records would fall
    // into one group.
    EXPECT_FALSE(SameGroup(a, b, false));
    // A tag text never equals a content key's text.
    const GroupKey content = GroupKey::Content(1, 2, {3, 4});
    // Without its first character, the content text is a tag that would rebuild that text if tag
    // keys began with the same character.
    EXPECT_NE(GroupKey::Tags(content.Text().substr(1))->Text(), content.Text());
}

TEST(GroupKey, HashAgreesWithEquality) {
    std::unordered_set<GroupKey, GroupKey::Hash> set;
    set.insert(GroupKey::Content(5, 0xDEADBEEF, {7, 8}));
    set.insert(GroupKey::Content(5, 0xDEADBEEF, {7, 8}));
    set.insert(GroupKey::Content(5, 0xDEADBEEF, {8, 7}));
    set.insert(*GroupKey::Tags("x"));
    set.insert(*GroupKey::Tags("x"));
    // The repeats collapse, while swapped key halves count as different: two content keys and one
    // tag.
    EXPECT_EQ(set.size(), 3u);
}

TEST(GroupKey, CrcTextRoundTrips) {
    // Zero is a valid CRC, so it must stay distinct from the empty result of a failed parse.
    EXPECT_EQ(ParseCrcText("$00000000"), 0u);
    EXPECT_EQ(ParseCrcText("$FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseCrcText("$1234ABCD"), 0x1234ABCDu);
    for (const char* bad : {"", "$", "1234ABCD9", "$1234ABCG", "$1234ABCDE", "#1234ABCD"})
        EXPECT_FALSE(ParseCrcText(bad)) << bad;
}

} // namespace
