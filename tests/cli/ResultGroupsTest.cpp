#include "cli/Output.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using quelvo::Zoek_Rec;
using Groups = std::vector<std::vector<std::size_t>>;

// A record by a one-letter key: the same letter is the same content (files
// mode) or the same tags (media mode); '-' has no key at all. 'b' and 'B'
// share size and CRC-32 and differ only in the content key.
Zoek_Rec RecordOf(char key) {
    Zoek_Rec rec;
    rec.FileName = std::string("/f/") + key;
    if (key == '-')
        return rec;
    rec.HasKey = true;
    const char sized = key == 'B' ? 'b' : key;
    rec.Size = static_cast<unsigned char>(sized);
    rec.Crc = "$000000" + std::to_string(10 + sized % 90);
    rec.Key.low = static_cast<unsigned char>(key);
    rec.MediaKey = std::string(1, key);
    return rec;
}

Groups GroupsFor(const std::string& keys, bool filesMode) {
    FoundFiles store;
    for (const char k : keys)
        store.Append(RecordOf(k));
    Groups out;
    for (const auto group : GroupsOf(store, filesMode))
        out.emplace_back(group.begin(), group.end());
    return out;
}

struct Case {
    const char* keys;
    Groups expected;
};

// Groups come in the order of their first member, members in store order,
// whether the twins sit side by side (as a search hands them over) or not
// (a store sorted by another column).
TEST(ResultGroups, TwinsGroupInStoreOrderWhereverTheyStand) {
    const std::vector<Case> cases = {
        {"", {}},
        {"aabbbc", {{0, 1}, {2, 3, 4}, {5}}},
        {"abacba", {{0, 2, 5}, {1, 4}, {3}}},
        {"a-a", {{0, 2}, {1}}},
        {"--", {{0}, {1}}},         // no key: nobody's twin, not even its neighbour's
        {"bBbB", {{0, 2}, {1, 3}}}, // same size and CRC-32, other content
        {"aab-aab", {{0, 1, 4, 5}, {2, 6}, {3}}},
    };
    for (const bool filesMode : {true, false})
        for (const Case& c : cases)
            EXPECT_EQ(GroupsFor(c.keys, filesMode), c.expected)
                << c.keys << (filesMode ? " (files)" : " (media)");
}

// The groups outlive a move: each is a view into the one shared array.
TEST(ResultGroups, GroupsStayValidAfterAMove) {
    FoundFiles store;
    for (const char k : std::string("abab"))
        store.Append(RecordOf(k));
    ResultGroups moved = GroupsOf(store, true);
    const ResultGroups groups = std::move(moved);
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(std::vector<std::size_t>(groups[1].begin(), groups[1].end()),
              (std::vector<std::size_t>{1, 3}));
}

} // namespace
