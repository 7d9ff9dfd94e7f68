#pragma once
#include <cstdint>
#include <string>

namespace quelvo {

// The size key: bytes / 1024 as decimal text, rounded to 15 significant digits
// (a half away from zero), plain notation, trailing zeros and a bare decimal
// separator dropped, no thousands separators. Exact for every 64-bit size.
std::string SizeText(std::uint64_t bytes, char decimalSeparator = '.');

// The decimal separator of the user's locale (LC_NUMERIC, as the environment
// sets it), or '.' where that is not a single byte.
char LocaleDecimalSeparator();
// The separator SizeText uses for a locale's radix character text.
char DecimalSeparatorFromRadix(const char* radix);

} // namespace quelvo
