#include "platform/gui/ByteText.h"

#include "platform/Utf8.h"

#include <cstdint>

namespace platform {

QString DisplayTextOfBytes(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const std::size_t len = Utf8SequenceAt(bytes, i, &cp);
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
        i += len;
    }
    return out;
}

} // namespace platform
