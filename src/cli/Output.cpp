#include "cli/Output.h"

#include "platform/Utf8.h"
#include "search/SavedList.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <tuple>
#include <unistd.h>
#include <unordered_map>

namespace {

void WriteBase64(OutputSink& out, const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out << kAlphabet[(v >> shift) & 0x3F];
    }
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16);
        if (i + 1 < bytes.size())
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]) << 8);
        out << kAlphabet[(v >> 18) & 0x3F];
        out << kAlphabet[(v >> 12) & 0x3F];
        out << (i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 0x3F] : '=');
        out << '=';
    }
}

// "name": "text" (and "name_base64" when text is not valid UTF-8).
void JsonMember(OutputSink& out, const char* name, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out << '"' << name << "\": \"";
    bool valid = true;
    // Runs of bytes that need no escape go out whole.
    std::size_t plain = 0;
    const auto flushPlain = [&](std::size_t upTo) {
        out << std::string_view(text).substr(plain, upTo - plain);
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = platform::Utf8SequenceAt(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (n > 1 || (n == 1 && c >= 0x20 && c != '"' && c != '\\')) {
            i += n;
            continue;
        }
        flushPlain(i);
        if (n == 0) {
            out << "\xEF\xBF\xBD";
            valid = false;
        } else {
            switch (c) {
            case '"':
                out << "\\\"";
                break;
            case '\\':
                out << "\\\\";
                break;
            case '\n':
                out << "\\n";
                break;
            case '\r':
                out << "\\r";
                break;
            case '\t':
                out << "\\t";
                break;
            default:
                out << "\\u00" << kHex[c >> 4] << kHex[c & 0xF];
            }
        }
        plain = ++i;
    }
    flushPlain(text.size());
    out << '"';
    if (!valid) {
        out << ", \"" << name << "_base64\": \"";
        WriteBase64(out, text);
        out << '"';
    }
}

} // namespace

bool WriteFully(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

OutputSink::OutputSink(int fd) : fd_(fd) {
    buffer_.reserve(kCapacity);
}

OutputSink::~OutputSink() = default;

OutputSink& OutputSink::operator<<(std::string_view text) {
    if (buffer_.size() + text.size() > kCapacity)
        Drain();
    if (text.size() >= kCapacity) {
        // Written straight: one long path need not pass through the buffer.
        if (error_ == 0 && !WriteFully(fd_, text))
            error_ = errno;
        return *this;
    }
    buffer_.append(text);
    return *this;
}

OutputSink& OutputSink::operator<<(char c) {
    if (buffer_.size() == kCapacity)
        Drain();
    buffer_.push_back(c);
    return *this;
}

void OutputSink::Drain() {
    if (error_ == 0 && !WriteFully(fd_, buffer_))
        error_ = errno;
    buffer_.clear();
}

bool OutputSink::Flush() {
    Drain();
    return error_ == 0;
}

std::vector<std::vector<std::size_t>> GroupsOf(const FoundFiles& store, bool filesMode) {
    std::vector<std::vector<std::size_t>> groups;
    if (filesMode) {
        using Key = std::tuple<std::uint64_t, std::string, ContentKey>;
        struct KeyHash {
            std::size_t operator()(const Key& key) const {
                const ContentKey& content = std::get<2>(key);
                return static_cast<std::size_t>(std::get<0>(key) * 0x9E3779B97F4A7C15ull ^
                                                content.low ^ (content.high >> 7));
            }
        };
        std::unordered_map<Key, std::size_t, KeyHash> index;
        index.reserve(store.Count());
        for (std::size_t i = 0; i < store.Count(); ++i) {
            const Zoek_Rec& rec = store.Get(i);
            auto [it, added] = index.try_emplace(Key{rec.Size, rec.Crc, rec.Key}, groups.size());
            if (added)
                groups.emplace_back();
            groups[it->second].push_back(i);
        }
    } else {
        std::map<std::string, std::size_t> index;
        for (std::size_t i = 0; i < store.Count(); ++i) {
            auto [it, added] = index.try_emplace(store.Get(i).MediaKey, groups.size());
            if (added)
                groups.emplace_back();
            groups[it->second].push_back(i);
        }
    }
    return groups;
}

void WriteList(OutputSink& out, const FoundFiles& store, bool filesMode) {
    for (const Zoek_Rec& rec : store)
        out << SavedListLine(RowFields(rec, filesMode));
}

void WriteGroups(OutputSink& out, const FoundFiles& store, bool filesMode) {
    bool firstGroup = true;
    for (const auto& group : GroupsOf(store, filesMode)) {
        if (!firstGroup)
            out << '\n';
        firstGroup = false;
        for (std::size_t i : group)
            out << store.Get(i).FileName << '\n';
    }
}

void WriteJson(OutputSink& out, const FoundFiles& store, bool filesMode) {
    out << "{\n  \"mode\": " << (filesMode ? "\"files\"" : "\"media\"") << ",\n  \"groups\": [";
    bool firstGroup = true;
    for (const auto& group : GroupsOf(store, filesMode)) {
        out << (firstGroup ? "\n    {" : ",\n    {");
        firstGroup = false;
        const Zoek_Rec& head = store.Get(group.front());
        if (filesMode) {
            out << "\"size\": " << std::to_string(head.Size) << ", ";
            JsonMember(out, "crc", head.Crc);
        } else {
            JsonMember(out, "key", head.MediaKey);
        }
        out << ", \"files\": [";
        bool firstFile = true;
        for (std::size_t i : group) {
            const Zoek_Rec& rec = store.Get(i);
            out << (firstFile ? "\n      {" : ",\n      {");
            firstFile = false;
            JsonMember(out, "path", rec.FileName);
            if (!filesMode) {
                out << ", ";
                JsonMember(out, "artist", rec.Artist);
                out << ", ";
                JsonMember(out, "song", rec.Song);
                out << ", ";
                JsonMember(out, "album", rec.Album);
                out << ", ";
                JsonMember(out, "year", rec.Year);
            }
            out << '}';
        }
        out << "\n    ]}";
    }
    out << (firstGroup ? "]\n}\n" : "\n  ]\n}\n");
}
