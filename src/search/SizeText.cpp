#include "search/SizeText.h"

#include <algorithm>
#include <langinfo.h>
#include <locale.h>
#include <string_view>

namespace quelvo {

__extension__ typedef unsigned __int128 Uint128;

std::string SizeText(std::uint64_t bytes, char decimalSeparator) {
    // bytes / 1024 == bytes * 9765625 / 10^10 exactly, so the quotient is the
    // integer bytes * 9765625 with the decimal point ten places from the right.
    constexpr int kFractionDigits = 10;
    constexpr std::size_t kSignificant = 15;
    Uint128 scaled = static_cast<Uint128>(bytes) * 9765625u;

    std::string digits; // most significant first
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(scaled % 10)));
        scaled /= 10;
    } while (scaled != 0);
    std::reverse(digits.begin(), digits.end());
    // Place of the decimal point, counted from the left end of digits.
    long point = static_cast<long>(digits.size()) - kFractionDigits;

    // Leading zeros are not significant.
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos)
        return "0";
    if (digits.size() - firstNonZero > kSignificant) {
        const std::size_t cut = firstNonZero + kSignificant; // first dropped digit
        const bool roundUp = digits[cut] >= '5';             // exact value: >= half
        std::fill(digits.begin() + static_cast<long>(cut), digits.end(), '0');
        if (roundUp) {
            long i = static_cast<long>(cut) - 1;
            while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
                digits[static_cast<std::size_t>(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++digits[static_cast<std::size_t>(i)];
            } else {
                digits = '1' + digits;
                ++point;
            }
        }
    }

    const std::string_view all(digits);
    const std::size_t split = point <= 0 ? 0 : static_cast<std::size_t>(point);
    std::string integerPart(split == 0 ? std::string_view("0") : all.substr(0, split));
    std::string fraction(point < 0 ? static_cast<std::size_t>(-point) : 0, '0');
    fraction.append(all.substr(split));
    integerPart.erase(0, std::min(integerPart.find_first_not_of('0'), integerPart.size() - 1));
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (fraction.empty())
        return integerPart;
    integerPart.push_back(decimalSeparator);
    integerPart.append(fraction);
    return integerPart;
}

char DecimalSeparatorFromRadix(const char* radix) {
    if (radix == nullptr || radix[0] == '\0' || radix[1] != '\0')
        return '.';
    return radix[0];
}

char LocaleDecimalSeparator() {
    // A locale object of its own: the process's current locale stays as it is.
    const locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr))
        return '.';
    const char separator = DecimalSeparatorFromRadix(::nl_langinfo_l(RADIXCHAR, user));
    ::freelocale(user);
    return separator;
}

} // namespace quelvo
