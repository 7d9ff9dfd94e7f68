/*
 * Turns raw bytes into text fit for the screen. DisplayTextOfBytes decodes the bytes and spells
 * out those that do not decode; OneLineText then replaces control characters and line separators,
 * and DisplayLineOfBytes runs the two in that order. PlainToolTip stands apart and keeps Qt from
 * reading markup in a text.
 */
#include "platform/gui/ByteText.h"

#include "platform/Utf8.h"

#include <QTextDocument>
#include <cstdint>

namespace platform {

namespace {

void AppendEscapedByte(QString& out, std::uint8_t b) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += QLatin1String("\\x");
    out += QLatin1Char(hex[b >> 4]);
    out += QLatin1Char(hex[b & 0x0Fu]);
}

} // namespace

QString DisplayTextOfBytes(std::string_view bytes) {
    QString out;
    // One UTF-16 unit per byte is enough for valid text; an escaped byte takes four, and the
    // string then grows.
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const std::size_t len = Utf8SequenceAt(bytes, i, &cp);
        if (len == 0) {
            AppendEscapedByte(out, static_cast<std::uint8_t>(bytes[i]));
            ++i;
            continue;
        }
        // Surrogates never arrive here, as Utf8SequenceAt refuses them. Code points from 0x10000
        // up need two UTF-16 units, which fromUcs4 makes.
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

QString OneLineText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20) {
            out += QChar(static_cast<char16_t>(0x2400 + c));
        } else if (c == 0x7F) {
            out += QChar(u'\u2421');
        } else if (c >= 0x80 && c <= 0x9F) {
            // No picture exists for these: their bytes, as an odd byte shows.
            AppendEscapedByte(out, static_cast<std::uint8_t>(0xC0 | (c >> 6)));
            // Second half of the character's two-byte UTF-8: 0x85 gives C2 above and 85 here.
            AppendEscapedByte(out, static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        } else if (c == 0x2028 || c == 0x2029) {
            AppendEscapedByte(out, 0xE2);
            AppendEscapedByte(out, 0x80);
            // Only the last byte differs between the two: 0x2028 ends in A8, 0x2029 in A9.
            AppendEscapedByte(out, static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        } else {
            out += ch;
        }
    }
    return out;
}

QString DisplayLineOfBytes(std::string_view bytes) {
    return OneLineText(DisplayTextOfBytes(bytes));
}

QString PlainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

} // namespace platform
