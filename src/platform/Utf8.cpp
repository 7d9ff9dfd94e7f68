/*
 * Decodes UTF-8 by hand and compares two byte strings without regard to case. SameIgnoringCase
 * walks both texts in step, has Utf8SequenceAt check and decode one sequence on each side, and
 * compares what Capital makes of the two code points. Bytes that do not decode are compared raw.
 * No locale is consulted and no state is kept, so the answer depends on the bytes alone.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace platform {

namespace {

// The capital of a letter, one code point for one, or the code point
// itself. Letters whose capital is another length or needs the language
// (dotless i, long s, final forms with no capital of their own) stay.
char32_t Capital(char32_t c) {
    // For runs where the capital is the even one of two neighbours: clearing the lowest bit takes
    // 0x101 to 0x100 and leaves 0x100 alone. pairOddUpper serves runs with odd capitals, so 0x13A
    // gives 0x139.
    const auto pairEvenUpper = [](char32_t x) { return x & ~char32_t{1}; };
    const auto pairOddUpper = [](char32_t x) { return x % 2 == 0 ? x - 1 : x; };
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) // Latin-1
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;
    if (c == 0xB5) // micro sign
        return 0x39C;
    if (c >= 0x100 && c <= 0x17F) { // Latin Extended-A
        // Must come before the pair rules, which would turn 0x131 into 0x130, 0x149 into 0x148 and
        // 0x17F into 0x17E.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return pairOddUpper(c);
        return pairEvenUpper(c);
    }
    // Final sigma cannot take the plain offset: 0x3C2 - 0x20 is 0x3A2, which is no letter.
    if (c >= 0x3B1 && c <= 0x3CB) // Greek, final sigma to sigma
        return c == 0x3C2 ? 0x3A3 : c - 0x20;
    if (c == 0x3AC)
        return 0x386;
    if (c >= 0x3AD && c <= 0x3AF)
        return c - 0x25;
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F) // Cyrillic
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return pairEvenUpper(c);
    if (c >= 0x4C1 && c <= 0x4CE)
        return pairOddUpper(c);
    if (c == 0x4CF)
        return 0x4C0;
    if (c >= 0x561 && c <= 0x586) // Armenian
        return c - 0x30;
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) // Vietnamese and others
        return pairEvenUpper(c);
    if (c >= 0xFF41 && c <= 0xFF5A) // full-width Latin
        return c - 0x20;
    return c;
}

} // namespace

// i must be below text.size(), since the lead byte is read before any length test. *codePoint is
// written only on success.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t* codePoint) {
    const auto byte = [text](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        length = 1;
        cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        // Continuation bytes, 0xC0 and 0xC1 (which could only begin overlong forms) and 0xF5
        // upwards cannot lead a sequence.
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Two-byte forms need no test, as a lead of 0xC2 or more already gives at least 0x80.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF)
        return 0;
    if (codePoint)
        *codePoint = cp;
    return length;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = 0, y = 0;
        const std::size_t n = Utf8SequenceAt(a, i, &x);
        const std::size_t m = Utf8SequenceAt(b, j, &y);
        if (n == 0 || m == 0) {
            // One malformed side is enough to compare single bytes. A valid sequence on the other
            // side is then taken byte by byte too, because its continuation bytes do not decode
            // alone.
            if (a[i] != b[j])
                return false;
            ++i;
            ++j;
            continue;
        }
        if (Capital(x) != Capital(y))
            return false;
        i += n;
        j += m;
    }
    // Both must end together; otherwise one text is only the beginning of the other.
    return i == a.size() && j == b.size();
}

} // namespace platform
