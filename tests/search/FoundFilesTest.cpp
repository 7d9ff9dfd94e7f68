#include "search/FoundFiles.h"

#include <gtest/gtest.h>
#include <vector>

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

TEST(FoundFiles, RemoveMovesLaterRecordsUp) {
    FoundFiles store;
    for (const char* n : {"a", "b", "c"})
        store.Append(Rec(n));
    store.Remove(1);
    EXPECT_EQ(Names(store), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(store.Get(1).FileName, "c");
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
    EXPECT_EQ(Names(store), (std::vector<std::string>{"3", "2", "1"}));

    FoundFiles artists;
    for (const char* a : {"a", "B", "", "\xC3\xA9", "10", "9", "ab"})
        artists.Append(Rec(a, "", a));
    artists.Sort(SortField::Artist);
    EXPECT_EQ(Names(artists),
              (std::vector<std::string>{"", "10", "9", "B", "a", "ab", "\xC3\xA9"}));
}

TEST(FoundFiles, EqualTextsKeepTheirOrder) {
    FoundFiles store;
    for (const char* n : {"x1", "y1", "x2", "y2", "x3"})
        store.Append(Rec(n, n[0] == 'x' ? "$1" : "$0"));
    store.Sort(SortField::Crc);
    EXPECT_EQ(Names(store), (std::vector<std::string>{"y1", "y2", "x1", "x2", "x3"}));
}

TEST(FoundFiles, RemoveIfThinsInPlaceKeepingOrder) {
    FoundFiles store;
    for (const char* n : {"a", "b", "c", "d"})
        store.Append(Rec(n));
    EXPECT_EQ(
        store.RemoveIf([](const Zoek_Rec& r) { return r.FileName == "b" || r.FileName == "d"; }),
        2u);
    EXPECT_EQ(Names(store), (std::vector<std::string>{"a", "c"}));
}

} // namespace
