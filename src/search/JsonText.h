#pragma once
// JSON text for byte strings: paths and tags are raw bytes, JSON is UTF-8.
// A text that is not valid UTF-8 is written with every invalid byte as
// U+FFFD, and its exact bytes follow in a sibling member "<name>_base64".
#include "platform/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelvo {

namespace jsontext {

// Base64 (RFC 4648, with padding), handed to put a piece at a time.
template <typename Put> void WriteBase64(Put&& put, std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char quad[4];
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 0; k < 4; ++k)
            quad[k] = kAlphabet[(v >> (18 - 6 * k)) & 0x3F];
        put(std::string_view(quad, 4));
    }
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16);
        if (i + 1 < bytes.size())
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]) << 8);
        quad[0] = kAlphabet[(v >> 18) & 0x3F];
        quad[1] = kAlphabet[(v >> 12) & 0x3F];
        quad[2] = i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 0x3F] : '=';
        quad[3] = '=';
        put(std::string_view(quad, 4));
    }
}

// The bytes of a Base64 text; none when it is not one.
inline std::optional<std::string> FromBase64(std::string_view text) {
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=')
            return std::nullopt;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = k >= 4 - pad ? 0 : value(text[i + static_cast<std::size_t>(k)]);
            if (d < 0)
                return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<char>(v >> 16));
        if (pad < 2)
            out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (pad < 1)
            out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

// Writes "name": "text", and "name_base64" after it when text is not valid
// UTF-8. put takes a std::string_view.
template <typename Put> void WriteMember(Put&& put, std::string_view name, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    put("\"");
    put(name);
    put("\": \"");
    bool valid = true;
    // Runs of bytes that need no escape go out whole.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = platform::Utf8SequenceAt(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (n > 1 || (n == 1 && c >= 0x20 && c != '"' && c != '\\')) {
            i += n;
            continue;
        }
        put(text.substr(plain, i - plain));
        if (n == 0) {
            put("\xEF\xBF\xBD");
            valid = false;
        } else {
            switch (c) {
            case '"':
                put("\\\"");
                break;
            case '\\':
                put("\\\\");
                break;
            case '\n':
                put("\\n");
                break;
            case '\r':
                put("\\r");
                break;
            case '\t':
                put("\\t");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                put(std::string_view(escape, sizeof escape));
            }
            }
        }
        plain = ++i;
    }
    put(text.substr(plain));
    put("\"");
    if (!valid) {
        put(", \"");
        put(name);
        put("_base64\": \"");
        WriteBase64(put, text);
        put("\"");
    }
}

// The same appended to a string.
inline void AppendMember(std::string& out, std::string_view name, std::string_view text) {
    WriteMember([&out](std::string_view piece) { out.append(piece); }, name, text);
}

} // namespace jsontext

} // namespace quelvo
