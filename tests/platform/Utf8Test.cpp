#include "platform/Utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Names a case-insensitive stick takes for one, and names it keeps apart.
// A wrong "same" keeps a true copy; a wrong "apart" lets a file be taken
// for its own twin.
TEST(SameIgnoringCase, FoldsTheCommonAlphabetsAndLeavesOtherBytesAsTheyAre) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"/stick/Q/one", "/stick/q/one", true},
        {"Łódź żółw", "ŁÓDŹ ŻÓŁW", true},
        {"ÿ", "Ÿ", true},
        {"σοφός", "ΣΟΦΌΣ", true},
        {"Ёлка", "ёЛКА", true},
        {"ＡＢ", "ａｂ", true},
        {"cafe", "café", false},
        {"straße", "STRASSE", false},
        {std::string("a\xFF") + "b", std::string("A\xFF") + "B", true},
        {"caf\xE9", "CAF\xC9", false}, // Latin-1 bytes, not UTF-8
        {"\xC3", "\xE3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(platform::SameIgnoringCase(c.a, c.b), c.same);
        EXPECT_EQ(platform::SameIgnoringCase(c.b, c.a), c.same);
    }
}

} // namespace
