#include "FillText.h"

#include "ResStrings.h"

#include <gtest/gtest.h>

namespace {

TEST(FillText, FillsPlaceholdersInOrderAndTakesArgumentsAsTheyAre) {
    EXPECT_EQ(FillText(ResStrings::StatusFoundItems, {"12"}), "12 found items");
    EXPECT_EQ(FillText(ResStrings::RemovalRefused, {"/a/b", "gone"}),
              "/a/b has not been removed: gone");
    // A "%" in an argument is never read as a placeholder.
    EXPECT_EQ(FillText(ResStrings::CannotCreateFile, {"/tmp/100%s.txt", "%d"}),
              "Cannot create file \"/tmp/100%s.txt\". %d");
    // Placeholders left over stay; so do a lone "%" and other letters.
    EXPECT_EQ(FillText("%s and %s", {"one"}), "one and %s");
    EXPECT_EQ(FillText("100% of %x, %", {}), "100% of %x, %");
    EXPECT_EQ(FillText("%", {"unused"}), "%");
}

} // namespace
