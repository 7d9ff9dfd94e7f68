#include "platform/gui/ByteText.h"

#include <cstdint>

namespace platform {

namespace {

// Length of the valid UTF-8 sequence at bytes[i] and its code point, or 0
// when the sequence is malformed, overlong, a surrogate or past U+10FFFF.
int ValidSequence(std::string_view bytes, std::size_t i, char32_t& cp) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    int len = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + static_cast<std::size_t>(len) > bytes.size())
        return 0;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0u) != 0x80u)
            return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString DisplayTextOfBytes(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const int len = ValidSequence(bytes, i, cp);
        if (len == 0) {
            const auto b = static_cast<std::uint8_t>(bytes[i]);
            static constexpr char hex[] = "0123456789ABCDEF";
            out += QLatin1String("\\x");
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0Fu]);
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            out += QChar(static_cast<char16_t>(cp));
        } else {
            const char32_t one = cp;
            out += QString::fromUcs4(&one, 1);
        }
        i += static_cast<std::size_t>(len);
    }
    return out;
}

} // namespace platform
