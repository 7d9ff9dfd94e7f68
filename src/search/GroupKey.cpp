/*
 * Builds the key that decides whether two records are twins, and gives it as text or as a hash. Of
 * picks the fields by mode and yields nothing when a needed one is missing or malformed; Text and
 * Hash then read only the fields that the key's kind uses.
 */
#include "search/GroupKey.h"

#include "search/Crc32.h"

namespace quelvo {

namespace {

// Lowest byte first: 0x0102 with a count of 4 gives 02 01 00 00.
void AppendBytes(std::string& out, std::uint64_t value, int count = 8) {
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<char>(value & 0xFF));
        value >>= 8;
    }
}

} // namespace

std::optional<std::uint32_t> ParseCrcText(std::string_view text) {
    if (text.size() != 9 || text[0] != '$')
        return std::nullopt;
    std::uint32_t crc = 0;
    for (const char c : text.substr(1)) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        // Each digit moves the earlier ones up four bits: "$0000001F" goes through 1 to 1 * 16 +
        // 15 = 31.
        crc = (crc << 4) | digit;
    }
    return crc;
}

std::optional<GroupKey> GroupKey::Of(const Zoek_Rec& rec, bool filesMode) {
    if (!filesMode)
        return Tags(rec.MediaKey);
    if (!rec.HasKey)
        return std::nullopt;
    const auto crc = ParseCrcText(rec.Crc);
    if (!crc)
        return std::nullopt;
    return Content(rec.Size, *crc, rec.Key);
}

std::string GroupKey::Text() const {
    std::string text;
    if (kind_ == Kind::Tags) {
        text.reserve(1 + tags_.size());
        text.push_back('m');
        text += tags_;
        return text;
    }
    // Fixed width after the kind letter, so no two keys give one text.
    text.reserve(1 + 8 + 4 + 16);
    text.push_back('f');
    AppendBytes(text, size_);
    AppendBytes(text, crc_, 4);
    AppendBytes(text, key_.low);
    AppendBytes(text, key_.high);
    return text;
}

std::size_t GroupKey::Hash::operator()(const GroupKey& g) const {
    if (g.kind_ == Kind::Tags)
        return std::hash<std::string>{}(g.tags_);
    // Different keys may share a hash; equality over all fields settles it.
    std::uint64_t h = g.size_ * 0x9E3779B97F4A7C15ull;
    h ^= g.key_.low + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= g.key_.high + (h << 6) + (h >> 2);
    h ^= g.crc_;
    return static_cast<std::size_t>(h);
}

} // namespace quelvo
