#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// A size as the user writes it: digits, then optionally K, M or G (either
// case; powers of 1024). None for anything else, or past 2^64 - 1.
inline std::optional<std::uint64_t> ParseByteSize(std::string_view text) {
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (i == 0)
        return std::nullopt;
    unsigned shift = 0;
    if (i + 1 == text.size()) {
        switch (text[i]) {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            return std::nullopt;
        }
    } else if (i != text.size()) {
        return std::nullopt;
    }
    if (shift != 0 && value > (std::numeric_limits<std::uint64_t>::max() >> shift))
        return std::nullopt;
    return value << shift;
}
