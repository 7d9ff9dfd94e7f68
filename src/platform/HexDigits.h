#pragma once

namespace platform {

// The value of a hexadecimal digit, either case; -1 when c is none.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte two hexadecimal digits spell ("4f" is 0x4F); -1 when either is
// not a digit.
constexpr int HexByteValue(char high, char low) {
    const int h = HexDigitValue(high);
    const int l = HexDigitValue(low);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

} // namespace platform
