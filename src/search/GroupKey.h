#pragma once
#include "search/Zoek_Rec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelvo {

// The twin rule, in one place. Two files are twins exactly when their group
// keys are equal:
//   files mode: equal size, equal CRC-32 and equal 128-bit content key;
//   media mode: equal media key (the ID3v1 texts the user chose), byte for
//               byte; an empty media key is nobody's twin.
// A file without a key (not hashed, no tag) has no group key at all.
class GroupKey {
public:
    enum class Kind : std::uint8_t { Content, Tags };

    static GroupKey Content(std::uint64_t size, std::uint32_t crc, const ContentKey& key) {
        GroupKey g;
        g.kind_ = Kind::Content;
        g.size_ = size;
        g.crc_ = crc;
        g.key_ = key;
        return g;
    }
    static std::optional<GroupKey> Tags(std::string_view mediaKey) {
        if (mediaKey.empty())
            return std::nullopt;
        GroupKey g;
        g.kind_ = Kind::Tags;
        g.tags_.assign(mediaKey);
        return g;
    }
    // The key of a record: by content in files mode, by tags in media mode.
    // None when the record has no key, or its checksum text is not one the
    // engine writes ("$" and eight upper-case hex digits).
    static std::optional<GroupKey> Of(const Zoek_Rec& rec, bool filesMode);

    Kind kind() const { return kind_; }
    std::uint64_t size() const { return size_; }
    std::uint32_t crc() const { return crc_; }
    const ContentKey& key() const { return key_; }
    const std::string& tags() const { return tags_; }

    // The key as a text that differs for every pair of different keys, byte
    // for byte (for sets that keep texts, such as the removal's seen set).
    std::string Text() const;

    friend bool operator==(const GroupKey&, const GroupKey&) = default;

    struct Hash {
        std::size_t operator()(const GroupKey& g) const;
    };

private:
    GroupKey() = default;
    Kind kind_ = Kind::Content;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
    ContentKey key_;
    std::string tags_;
};

// The reverse of CrcText: none unless text is "$" and exactly eight
// upper-case hex digits.
std::optional<std::uint32_t> ParseCrcText(std::string_view text);

// Whether two records are twins under the rule above.
inline bool SameGroup(const Zoek_Rec& a, const Zoek_Rec& b, bool filesMode) {
    const auto ka = GroupKey::Of(a, filesMode);
    return ka && ka == GroupKey::Of(b, filesMode);
}

} // namespace quelvo
