/*
 * Exercises a store of found-file records by appending, removing, clearing and sorting. The tests
 * give each record a short file name as its label and, after a change, read the store back in
 * order, so a lost, doubled or misplaced record shows up. Sorting is checked for byte order, for
 * reading the right field and for keeping ties in place. The optional text fields are checked
 * first, because copying or moving a record must carry them along.
 */
#include "search/FoundFiles.h"

#include <gtest/gtest.h>
#include <vector>

using quelvo::FoundFiles;
using quelvo::SortField;
using quelvo::SortText;
using quelvo::Zoek_Rec;

namespace {

Zoek_Rec Rec(std::string name, std::string crc = "", std::string artist = "") {
    Zoek_Rec r;
    r.FileName = std::move(name);
    r.Crc = std::move(crc);
    r.Artist = std::move(artist);
    return r;
}

std::vector<std::string> Names(const FoundFiles& store) {
    std::vector<std::string> out;
    for (const auto& r : store)
        out.push_back(r.FileName);
    return out;
}

TEST(SparseText, CopiesAreIndependentAndAnEmptyTextIsNone) {
    Zoek_Rec a = Rec("a", "", "Abba");
    Zoek_Rec b = a; // the store's records are copied and moved about
    b.Artist = "Blondie";
    EXPECT_EQ(a.Artist, "Abba");
    EXPECT_EQ(b.Artist, "Blondie");
    Zoek_Rec c = std::move(b);
    EXPECT_EQ(c.Artist, "Blondie");
    c.Artist = std::string(); // set empty reads as never set
    EXPECT_TRUE(c.Artist.empty());
    EXPECT_EQ(c.Artist, "");
    // Comparing addresses, not contents: a text set to empty and one never set both read as the
    // same shared empty string.
    EXPECT_EQ(&static_cast<const std::string&>(c.Artist), &static_cast<const std::string&>(c.Song));
    const quelvo::SparseText& same = a.Artist;
    a.Artist = same; // assigned to itself: keeps the text
    EXPECT_EQ(SortText(a, SortField::Artist), "Abba");
}

TEST(FoundFiles, RemoveMovesLaterRecordsUp) {
    FoundFiles store;
    for (const char* n : {"a", "b", "c"})
        store.Append(Rec(n));
    store.Remove(1);
    EXPECT_EQ(Names(store), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(store.Get(1).FileName, "c");
    // Two records are left at positions 0 and 1, so 2 is just past the end and must throw.
    EXPECT_THROW(store.Remove(2), std::out_of_range);
    store.Clear();
    EXPECT_TRUE(store.Empty());
}

TEST(FoundFiles, SortIsOrdinalByUnsignedBytes) {
    FoundFiles store;
    store.Append(Rec("1", "$A0000000"));
    store.Append(Rec("2", "$9FFFFFFF"));
    store.Append(Rec("3", "$0A000000"));
    store.Sort(SortField::Crc);
    // The texts first differ after the dollar sign, where '0' (0x30) < '9' (0x39) < 'A' (0x41).
    EXPECT_EQ(Names(store), (std::vector<std::string>{"3", "2", "1"}));

    FoundFiles artists;
    for (const char* a : {"a", "B", "", "\xC3\xA9", "10", "9", "ab"})
        artists.Append(Rec(a, "", a));
    artists.Sort(SortField::Artist);
    // "10" precedes "9" because characters are compared, not numbers; "B" (0x42) precedes "a"
    // (0x61) because case is not folded. The byte 0xC3 comes last only if bytes are unsigned: as a
    // signed char it is negative and would sort before the digits.
    EXPECT_EQ(Names(artists),
              (std::vector<std::string>{"", "10", "9", "B", "a", "ab", "\xC3\xA9"}));
}

TEST(FoundFiles, EachOrderingSortsByItsOwnField) {
    // Every record gets its field's rank in a different place, so an
    // ordering that reads the wrong field gives the wrong order.
    const char* texts[] = {"b", "c", "a"};
    for (const SortField field : {SortField::SizeText, SortField::Crc, SortField::Artist,
                                  SortField::Song, SortField::Album, SortField::Year}) {
        FoundFiles store;
        for (int i = 0; i < 3; ++i) {
            Zoek_Rec r;
            r.FileName = std::to_string(i);
            // The offset rotates the ranks. SizeText gives records 0, 1, 2 the texts c, a, b, so
            // they sort as 1, 2, 0; Artist gives b, c, a and sorts as 2, 0, 1.
            r.SizeText = texts[(i + 1) % 3];
            r.Crc = texts[(i + 2) % 3];
            r.Artist = texts[i];
            r.Song = texts[(i + 1) % 3] + std::string("x");
            r.Album = texts[(i + 2) % 3] + std::string("y");
            r.Year = texts[i] + std::string("z");
            store.Append(std::move(r));
        }
        store.Sort(field);
        for (std::size_t i = 1; i < store.Count(); ++i)
            EXPECT_LT(SortText(store.Get(i - 1), field), SortText(store.Get(i), field))
                << static_cast<int>(field);
        const std::string& first = SortText(store.Get(0), field);
        // The suffixes follow the letter, so the smallest text starts with 'a' whichever field is
        // sorted.
        EXPECT_EQ(first[0], 'a') << static_cast<int>(field);
    }
    // The fields themselves: one record, six different texts.
    Zoek_Rec r;
    r.SizeText = "size";
    r.Crc = "crc";
    r.Artist = "artist";
    r.Song = "song";
    r.Album = "album";
    r.Year = "year";
    EXPECT_EQ(SortText(r, SortField::SizeText), "size");
    EXPECT_EQ(SortText(r, SortField::Crc), "crc");
    EXPECT_EQ(SortText(r, SortField::Artist), "artist");
    EXPECT_EQ(SortText(r, SortField::Song), "song");
    EXPECT_EQ(SortText(r, SortField::Album), "album");
    EXPECT_EQ(SortText(r, SortField::Year), "year");
}

TEST(FoundFiles, EqualTextsKeepTheirOrder) {
    FoundFiles store;
    for (const char* n : {"x1", "y1", "x2", "y2", "x3"})
        store.Append(Rec(n, n[0] == 'x' ? "$1" : "$0"));
    store.Sort(SortField::Crc);
    // Both "$0" records move ahead, y1 still before y2, and the three "$1" records stay in the
    // order they were appended. A sort that is not stable could swap them.
    EXPECT_EQ(Names(store), (std::vector<std::string>{"y1", "y2", "x1", "x2", "x3"}));
}

TEST(FoundFiles, RemoveIfThinsInPlaceKeepingOrder) {
    FoundFiles store;
    for (const char* n : {"a", "b", "c", "d"})
        store.Append(Rec(n));
    // The matches are not adjacent and one is the last record, so "c" has to move up over a gap.
    // The result is the number removed.
    EXPECT_EQ(
        store.RemoveIf([](const Zoek_Rec& r) { return r.FileName == "b" || r.FileName == "d"; }),
        2u);
    EXPECT_EQ(Names(store), (std::vector<std::string>{"a", "c"}));
}

} // namespace
