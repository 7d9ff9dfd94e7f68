#include "search/SizeText.h"

#include <gtest/gtest.h>
#include <limits>

using quelvo::DecimalSeparatorFromRadix;
using quelvo::LocaleDecimalSeparator;
using quelvo::SizeText;

namespace {

struct SizeCase {
    std::uint64_t bytes;
    const char* text;
};

class SizeTextTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTable, MatchesTheKilobyteForm) {
    EXPECT_EQ(SizeText(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeTextTable,
    ::testing::Values(SizeCase{1, "0.0009765625"}, SizeCase{1000, "0.9765625"},
                      SizeCase{1023, "0.9990234375"}, SizeCase{1024, "1"},
                      SizeCase{1025, "1.0009765625"}, SizeCase{1536, "1.5"},
                      SizeCase{1048576, "1024"}, SizeCase{5000000, "4882.8125"},
                      SizeCase{2147483647, "2097151.99902344"}, SizeCase{3221225472, "3145728"},
                      SizeCase{5ull * 1024 * 1024 * 1024, "5242880"},
                      // 15 significant digits reach into the integer part.
                      SizeCase{std::numeric_limits<std::uint64_t>::max(), "18014398509482000"},
                      // Rounding carries through a run of nines.
                      SizeCase{1023999999999999999ull, "1000000000000000"},
                      SizeCase{102399999999999999ull, "100000000000000"}));

TEST(SizeText, UsesTheGivenDecimalSeparator) {
    EXPECT_EQ(SizeText(1536, ','), "1,5");
    EXPECT_EQ(SizeText(1024, ','), "1");
}

TEST(SizeText, SeparatorComesFromTheLocalesRadixCharacter) {
    EXPECT_EQ(DecimalSeparatorFromRadix(","), ',');
    EXPECT_EQ(DecimalSeparatorFromRadix("."), '.');
    // Not one byte (Arabic's U+066B, nothing at all): the full stop.
    EXPECT_EQ(DecimalSeparatorFromRadix("\xD9\xAB"), '.');
    EXPECT_EQ(DecimalSeparatorFromRadix(""), '.');
    EXPECT_EQ(DecimalSeparatorFromRadix(nullptr), '.');
    // The C locale, as the test environment has it (or any locale whose
    // radix is a full stop or a comma).
    const char own = LocaleDecimalSeparator();
    EXPECT_TRUE(own == '.' || own == ',') << own;
}

TEST(SizeText, DistinctSizesBelowTheLimitGiveDistinctTexts) {
    // Neighbours just below 10^11 kilobytes still differ.
    const std::uint64_t big = 99'999'999'999ull * 1024;
    EXPECT_NE(SizeText(big), SizeText(big + 1));
    EXPECT_NE(SizeText(big - 1), SizeText(big));
}

} // namespace
