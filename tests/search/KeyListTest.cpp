/*
 * Pins down where a sorted text list puts its entries and how it answers questions about them.
 * Texts go in through Add and are read back in order through Contents. Contains goes by the
 * collator alone, while IsDuplicateKey looks up the first entry the collator calls equal and then
 * compares the exact text with the entry after it. The default collator ignores case; later tests
 * put an exact one and a home-made one in its place.
 */
#include "search/KeyList.h"

#include <gtest/gtest.h>
#include <vector>

using quelvo::Collator;
using quelvo::KeyList;

namespace {

std::vector<std::string> Contents(const KeyList& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.Count(); ++i)
        out.push_back(list.At(i));
    return out;
}

TEST(KeyList, EmptyListOrMissingKeyIsNoDuplicate) {
    KeyList list;
    EXPECT_FALSE(list.IsDuplicateKey("1"));
    list.Add("2");
    EXPECT_FALSE(list.IsDuplicateKey("1"));
    EXPECT_FALSE(list.IsDuplicateKey("2")) << "present once, and the last entry";
}

TEST(KeyList, RepeatedKeyIsDuplicate) {
    KeyList list;
    for (const char* k : {"1", "2", "1"})
        list.Add(k);
    EXPECT_EQ(Contents(list), (std::vector<std::string>{"1", "1", "2"}));
    EXPECT_TRUE(list.IsDuplicateKey("1"));
    EXPECT_FALSE(list.IsDuplicateKey("2"));
    list.Add("2");
    list.Add("2");
    EXPECT_TRUE(list.IsDuplicateKey("2"));
}

TEST(KeyList, CaseGroupsKeepTheMixedCaseQuirk) {
    KeyList list;
    list.Add("abc");
    list.Add("ABC");
    // An equal text goes in front of its equals.
    EXPECT_EQ(Contents(list), (std::vector<std::string>{"ABC", "abc"}));
    // The lookup lands on "ABC", the first of the case group, and the entry after it is exactly
    // "abc". Asking for "ABC" lands on the same entry, but its neighbour differs in case, so the
    // answer is no.
    EXPECT_TRUE(list.IsDuplicateKey("abc"));
    EXPECT_FALSE(list.IsDuplicateKey("ABC"));
    EXPECT_TRUE(list.Contains("Abc"));
}

TEST(KeyList, OrderIgnoresCaseUnlikeTheStoreOrder) {
    KeyList list;
    for (const char* k : {"b", "A", "c", "B", "a"})
        list.Add(k);
    const auto got = Contents(list);
    ASSERT_EQ(got.size(), 5u);
    // a/A first, then b/B, then c; each case group newest first.
    EXPECT_EQ(got, (std::vector<std::string>{"a", "A", "B", "b", "c"}));
}

TEST(KeyList, ChecksumTextsBehaveAsPlainRepeats) {
    KeyList list;
    for (const char* k : {"$A0000000", "$0A000000", "$A0000000", "$9FFFFFFF"})
        list.Add(k);
    EXPECT_TRUE(list.IsDuplicateKey("$A0000000"));
    EXPECT_FALSE(list.IsDuplicateKey("$0A000000"));
    EXPECT_FALSE(list.IsDuplicateKey("$9FFFFFFF"));
}

TEST(KeyList, IgnoreDuplicatesModeAddsEachTextOnce) {
    KeyList list;
    list.SetIgnoreDuplicates(true);
    list.Add("$1");
    list.Add("$1");
    list.Add("$2");
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(list.Contains("$1"));
    EXPECT_FALSE(list.Contains("$3"));
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

TEST(KeyList, ExactCollationSeparatesWhatCaseFoldingJoins) {
    KeyList list;
    list.Add("stale");
    // Reset drops the entries along with the old collator, since an order made by one collator
    // means nothing to another.
    list.Reset(KeyList::ExactCollator(), true);
    EXPECT_TRUE(list.Empty());
    EXPECT_TRUE(list.IgnoreDuplicates());
    for (const char* k : {"mAbba", "mABBA", "mAbba", "m\xE9t\xE9", "m\xC9T\xC9", "mb"})
        list.Add(k);
    // Unsigned byte order, each distinct text once.
    EXPECT_EQ(Contents(list),
              (std::vector<std::string>{"mABBA", "mAbba", "mb", "m\xC9T\xC9", "m\xE9t\xE9"}));
    EXPECT_TRUE(list.Contains("mABBA"));
    EXPECT_FALSE(list.Contains("mabba"));
    // The explicit length 3 keeps the zero byte in the text, so a comparison that stopped at the
    // zero would wrongly find "mb".
    EXPECT_FALSE(list.Contains(std::string_view("mb\0", 3)));
}

TEST(KeyList, UndecodableBytesAreKeptAndCompared) {
    KeyList list;
    const std::string bad = "caf\xE9";
    list.Add(bad);
    list.Add("cafe");
    list.Add(bad);
    EXPECT_TRUE(list.IsDuplicateKey(bad));
    EXPECT_FALSE(list.IsDuplicateKey("cafe"));
}

// A collator of the caller's choice decides equality.
class FirstLetterCollator final : public Collator {
public:
    std::string SortKey(std::string_view text) const override {
        // An empty text gives an empty key: substr accepts a start equal to the size and does not
        // throw.
        return std::string(text.substr(0, 1));
    }
};

TEST(KeyList, CollatorIsReplaceable) {
    KeyList list(std::make_shared<FirstLetterCollator>());
    list.Add("apple");
    list.Add("avocado");
    EXPECT_TRUE(list.Contains("axe"));
    // [avocado, apple]: only the entry after the first equal one is compared.
    EXPECT_EQ(list.At(0), "avocado");
    EXPECT_TRUE(list.IsDuplicateKey("apple"));
    EXPECT_FALSE(list.IsDuplicateKey("avocado"));
}

} // namespace
