/*
 * Turns a search result into text and brings it to a file descriptor. The list, group and JSON
 * writers push small pieces into an OutputSink, which masks control characters when the descriptor
 * is a terminal and gathers the rest in its buffer. Whoever owns the sink must call Flush at the
 * end, since that writes the last buffered text and tells whether an earlier write failed. The
 * group and JSON writers both walk the groups that ResultGroups works out from the records' keys,
 * so they agree on grouping and order.
 */
#include "cli/Output.h"

#include "cli/KeptCopy.h"
#include "search/GroupKey.h"
#include "search/JsonText.h"
#include "search/MediaTag.h"
#include "search/SavedList.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

using quelvo::FoundFiles;
using quelvo::GroupKey;
using quelvo::MediaKeyText;
using quelvo::RowFields;
using quelvo::SavedListLine;
using quelvo::Zoek_Rec;

namespace {

// "name": "text" (and "name_base64" when text is not valid UTF-8).
void JsonMember(OutputSink& out, const char* name, const std::string& text) {
    quelvo::jsontext::WriteMember([&out](std::string_view piece) { out << piece; }, name, text);
}

} // namespace

// Each short write cuts the written part off the front, so the loop ends when nothing is left.
// Empty text succeeds without any call to write.
bool WriteFully(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // Zero bytes taken for text that is not empty would make this loop spin forever. It counts
        // as a failure, and errno is set by hand because write sets none here.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

std::string Shown(std::string_view text, bool keepLines) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool lineControl = c == '\n' || c == '\r' || c == '\t';
        if ((c < 0x20 && !(keepLines && lineControl)) || c == 0x7f) {
            shown.push_back('?');
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            shown.push_back('?'); // a C1 control, as UTF-8 writes it
            // The second byte belongs to the same character: U+009B, the bytes c2 9b, gives one
            // '?', not two. A no-break space (c2 a0) lies past the range and is copied.
            ++i;
        } else {
            shown.push_back(static_cast<char>(c));
        }
    }
    return shown;
}

} // namespace

std::string ForTerminal(std::string_view text) {
    return Shown(text, true);
}

std::string NameForTerminal(std::string_view text) {
    return Shown(text, false);
}

bool WriteShown(int fd, std::string_view text) {
    return ::isatty(fd) ? WriteFully(fd, ForTerminal(text)) : WriteFully(fd, text);
}

// The line break is added after the masking, which would otherwise turn it into '?' as well.
bool WriteLineShown(int fd, std::string_view text) {
    std::string line = ::isatty(fd) ? NameForTerminal(text) : std::string(text);
    line.push_back('\n');
    return WriteFully(fd, line);
}

// The terminal question is asked once, here. The buffer never grows past kCapacity, so this
// reserve is its only allocation.
OutputSink::OutputSink(int fd) : fd_(fd), terminal_(::isatty(fd) != 0) {
    buffer_.reserve(kCapacity);
}

// Nothing is written here: text still in the buffer is lost unless Flush was called before, and a
// destructor could not report a failure anyway.
OutputSink::~OutputSink() = default;

OutputSink& OutputSink::operator<<(std::string_view text) {
    if (terminal_) {
        // Piece by piece, so that no character is split between two drains.
        const std::string shown = ForTerminal(text);
        // With the flag down, the nested call takes the plain path below; left up, it would mask
        // the text again and call itself without end.
        terminal_ = false;
        *this << std::string_view(shown);
        terminal_ = true;
        return *this;
    }
    // Draining first also keeps the order: a long text written straight must come after what was
    // buffered before it. With 60000 bytes held and 6000 coming, 66000 passes 65536, so the 60000
    // go out and the 6000 are buffered.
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
    if (terminal_)
        return *this << std::string_view(&c, 1);
    if (buffer_.size() == kCapacity)
        Drain();
    buffer_.push_back(c);
    return *this;
}

// On a terminal the text passes the mask twice, here and in operator<<; the second pass finds
// nothing left to change. A line break the caller sends afterwards is not part of the name and
// stays.
OutputSink& OutputSink::Name(std::string_view text) {
    if (terminal_)
        return *this << std::string_view(NameForTerminal(text));
    return *this << text;
}

// The buffer is emptied even after a failure, so a writer can run to its end with its text dropped
// and memory use still bounded.
void OutputSink::Drain() {
    if (error_ == 0 && !WriteFully(fd_, buffer_))
        error_ = errno;
    buffer_.clear();
}

bool OutputSink::Flush() {
    Drain();
    return error_ == 0;
}

// Finds the runs, adds up the group sizes, then deals the positions out into one array. Keys A A B
// A give the runs (0, 2, group 0), (2, 1, group 1) and (3, 1, group 0), the sizes 3 and 1, and the
// members 0 1 3 2, read as {0 1 3} and {2}.
ResultGroups::ResultGroups(const FoundFiles& store, bool filesMode) {
    // A search hands over its records group by group, so twins are mostly
    // runs of neighbours: only each run's key is looked up, and the map
    // holds one key a group, not one a record. A store in any other order
    // (sorted by a column, or by tags in media mode) comes out the same.
    struct Run {
        std::size_t First = 0;
        std::size_t Count = 0;
        std::size_t Group = 0;
    };
    std::vector<Run> runs;
    std::vector<std::size_t> sizes; // members of each group
    {
        std::unordered_map<GroupKey, std::size_t, GroupKey::Hash> groupOf;
        std::optional<GroupKey> previous;
        for (std::size_t i = 0; i < store.Count(); ++i) {
            std::optional<GroupKey> key = GroupKey::Of(store.Get(i), filesMode);
            // Both keys must exist: two neighbours without a key are not twins of each other.
            if (key && previous && *key == *previous) {
                ++runs.back().Count;
                continue;
            }
            std::size_t group = sizes.size();
            // The number proposed is the next free one; try_emplace keeps the old number when the
            // key was seen in an earlier run.
            if (key) // a record without a key is nobody's twin: a group of its own
                group = groupOf.try_emplace(*key, group).first->second;
            // Holds only for a new group. Its size starts at 0 because the run may still grow; the
            // runs are added up after the loop.
            if (group == sizes.size())
                sizes.push_back(0);
            runs.push_back({i, 1, group});
            previous = std::move(key);
        }
    }
    for (const Run& r : runs)
        sizes[r.Group] += r.Count;
    std::vector<std::size_t> next(sizes.size()); // where each group's next member goes
    std::size_t at = 0;
    for (std::size_t g = 0; g < sizes.size(); ++g) {
        next[g] = at;
        at += sizes[g];
    }
    // Sized once, before any span is taken: the spans point into this array, and a later
    // reallocation would leave them dangling.
    members_.resize(at);
    for (const Run& r : runs)
        for (std::size_t k = 0; k < r.Count; ++k)
            members_[next[r.Group]++] = r.First + k;
    groups_.reserve(sizes.size());
    at = 0;
    for (const std::size_t n : sizes) {
        groups_.emplace_back(members_.data() + at, n);
        at += n;
    }
}

void WriteList(OutputSink& out, const FoundFiles& store, bool filesMode) {
    for (const Zoek_Rec& rec : store) {
        // Masked field by field, before the line is built: the sink's own mask lets tabs and line
        // breaks through.
        std::vector<std::string> fields = RowFields(rec, filesMode);
        if (out.Terminal()) // a name's (or tag's) line break would split its row
            for (std::string& field : fields)
                field = NameForTerminal(field);
        out << SavedListLine(fields);
    }
}

void WriteGroups(OutputSink& out, const FoundFiles& store, bool filesMode) {
    bool firstGroup = true;
    for (const auto& group : GroupsOf(store, filesMode)) {
        if (!firstGroup)
            out << '\n';
        firstGroup = false;
        for (std::size_t i : group)
            out.Name(store.Get(i).FileName) << '\n';
    }
}

void WriteJson(OutputSink& out, const FoundFiles& store, bool filesMode,
               const std::vector<std::string>& locations) {
    out << "{\n  \"mode\": " << (filesMode ? "\"files\"" : "\"media\"") << ",\n  \"locations\": [";
    bool firstLocation = true;
    for (const std::string& location : locations) {
        struct stat st {};
        // stat follows links, so a location given as a link is written with the identity of the
        // folder it leads to.
        if (::stat(location.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue; // skipped by the search too
        out << (firstLocation ? "{" : ", {");
        firstLocation = false;
        JsonMember(out, "path", location);
        out << ", \"dev\": " << std::to_string(st.st_dev)
            << ", \"ino\": " << std::to_string(st.st_ino) << '}';
    }
    out << "],\n  \"groups\": [";
    bool firstGroup = true;
    for (const auto& group : GroupsOf(store, filesMode)) {
        out << (firstGroup ? "\n    {" : ",\n    {");
        firstGroup = false;
        // A group has at least one member, so front() is valid; its values stand for the whole
        // group.
        const Zoek_Rec& head = store.Get(group.front());
        if (filesMode) {
            out << "\"size\": " << std::to_string(head.Size) << ", ";
            JsonMember(out, "crc", head.Crc);
        } else {
            JsonMember(out, "key", MediaKeyText(head.MediaKey));
        }
        out << ", \"files\": [";
        bool firstFile = true;
        for (std::size_t i : group) {
            const Zoek_Rec& rec = store.Get(i);
            out << (firstFile ? "\n      {" : ",\n      {");
            JsonMember(out, "path", rec.FileName);
            // Only the modification time is read from the disk now; device, inode and size are
            // those the search recorded. "kept" needs a twin: a group of three gives true, false,
            // false, a lone file gives false.
            const std::optional<FileFacts> facts = FactsOf(rec);
            out << ", \"dev\": " << std::to_string(rec.Device)
                << ", \"ino\": " << std::to_string(rec.Inode)
                << ", \"size\": " << std::to_string(rec.Size)
                << ", \"mtime_ns\": " << (facts ? std::to_string(facts->modifiedNs) : "null")
                << ", \"kept\": " << (firstFile && group.size() > 1 ? "true" : "false");
            firstFile = false;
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
    // Without groups the list closes on its own line, as "groups": [].
    out << (firstGroup ? "]\n}\n" : "\n  ]\n}\n");
}
