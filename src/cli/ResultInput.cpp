/*
 * Reads a JSON result back from a file and turns it into a store of the groups that still match
 * the disk. ReadResult loads the text, parses it strictly and checks every member; the helpers
 * refuse by throwing Malformed, which it turns into the caller's error text. StoreOfResult then
 * compares the checked result with the disk: first the identity of each location, then each file's
 * identity, size and modification time. It relies on those checks, so it must be given a result
 * that ReadResult returned. The first file of a group counts as its kept copy throughout.
 */
#include "cli/ResultInput.h"

#include "cli/KeptCopy.h"
#include "platform/SystemText.h"
#include "platform/UniqueFd.h"
#include "search/FolderTrail.h"
#include "search/JsonText.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
using quelvo::FolderTrail;
using quelvo::FolderTrailPtr;
using quelvo::FoundFiles;
using quelvo::OpenTrail;
using quelvo::TrailOpen;

namespace {

// Larger than any result this program writes for a disk's worth of files.
constexpr off_t kLargest = off_t{1} << 30;
constexpr int kDeepest = 8; // the format nests four levels

// Thrown by the helpers below on any refusal, with the whole message for the user. It is not a
// std::exception; ReadResult catches it by name.
struct Malformed {
    std::string what;
};

std::string ReadWhole(const std::string& path) {
    // Not blocked by a FIFO without a writer: it is refused below.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        throw Malformed{"cannot read " + path + ": " + platform::SystemText(errno)};
    struct stat st {};
    // Asked of the open descriptor, so the file examined here is the very one read below, even if
    // the path is given to another file meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Malformed{path + " is not a regular file"};
    if (st.st_size > kLargest)
        throw Malformed{path + " is too large for a result"};
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Malformed{"cannot read " + path + ": " + platform::SystemText(errno)};
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        // Checked again while reading, because the file may grow after fstat gave its size.
        if (static_cast<off_t>(text.size()) > kLargest)
            throw Malformed{path + " is too large for a result"};
    }
    return text;
}

// Parses strictly: a member named twice in one object, or nesting deeper
// than the format's, is an error (the parser itself would keep the last).
json ParseStrict(const std::string& text) {
    // The member names seen so far in each object still open, the innermost last. Objects side by
    // side each get a set of their own, so "path" may appear in every file entry but only once
    // within one.
    std::vector<std::set<std::string>> keys;
    std::string problem;
    const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth > kDeepest && problem.empty())
            problem = "it nests deeper than a result does";
        switch (event) {
        case json::parse_event_t::object_start:
            keys.emplace_back();
            break;
        case json::parse_event_t::object_end:
            if (!keys.empty())
                keys.pop_back();
            break;
        case json::parse_event_t::key:
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
                problem.empty())
                problem =
                    "the member \"" + parsed.get<std::string>() + "\" appears twice in one object";
            break;
        default:
            break;
        }
        // A false answer makes the parser drop the value but not stop, so the first problem is
        // remembered here and thrown once the parse is over.
        return problem.empty();
    };
    json doc;
    try {
        doc = json::parse(text, check);
    } catch (const json::parse_error& e) {
        // A problem the callback noted came earlier in the text than the syntax error, so it is
        // the one reported.
        if (!problem.empty())
            throw Malformed{problem};
        throw Malformed{std::string("it is not valid JSON (") + e.what() + ")"};
    }
    if (!problem.empty())
        throw Malformed{problem};
    return doc;
}

// The reference points into the document, so it is valid only as long as that is. where opens the
// message, as in: group 2, file 1 has no "path".
const json& Member(const json& object, const char* name, const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end())
        throw Malformed{where + " has no \"" + name + "\""};
    return *it;
}

const json& ArrayMember(const json& object, const char* name, const std::string& where) {
    const json& value = Member(object, name, where);
    if (!value.is_array())
        throw Malformed{where + ": \"" + name + "\" is not a list"};
    return value;
}

std::uint64_t Unsigned(const json& object, const char* name, const std::string& where) {
    const json& value = Member(object, name, where);
    // The parser keeps a whole number from 0 up as unsigned. So -1, 1.0 and "5" are refused, and
    // so is 18446744073709551616, which no longer fits 64 bits and is read as a floating-point
    // number.
    if (!value.is_number_unsigned())
        throw Malformed{where + ": \"" + name + "\" is not a whole number from 0 to " +
                        std::to_string(std::numeric_limits<std::uint64_t>::max())};
    return value.get<std::uint64_t>();
}

// A path member: its exact bytes from "<name>_base64" when there is one,
// which must be what the text shows.
std::string PathMember(const json& object, const char* name, const std::string& where) {
    const json& value = Member(object, name, where);
    if (!value.is_string())
        throw Malformed{where + ": \"" + std::string(name) + "\" is not a text"};
    const std::string text = value.get<std::string>();
    std::string bytes = text;
    const std::string rawName = std::string(name) + "_base64";
    // Present when the path is not valid UTF-8; the text then shows U+FFFD where the real bytes
    // cannot be shown, so only this member can name the file.
    if (const auto raw = object.find(rawName); raw != object.end()) {
        const auto decoded =
            raw->is_string() ? quelvo::jsontext::FromBase64(raw->get<std::string>()) : std::nullopt;
        if (!decoded)
            throw Malformed{where + ": \"" + rawName + "\" is not Base64"};
        // The bytes, written as this program writes them, must give both
        // members as they stand.
        std::string shown, expected;
        quelvo::jsontext::AppendMember(shown, name, *decoded);
        quelvo::jsontext::AppendMember(expected, name, text);
        // The decoded bytes must produce the same text member, followed by a second one. If a user
        // edits the text and leaves the Base64 as it was, the two disagree and the path is refused
        // rather than one of them being picked.
        if (shown.rfind(expected + ", ", 0) != 0)
            throw Malformed{where + ": \"" + rawName + "\" does not match \"" + name + "\""};
        bytes = *decoded;
    }
    // System calls take a path up to its first zero byte, so one inside would make them act on a
    // shorter path than the one shown.
    if (bytes.empty() || bytes.find('\0') != std::string::npos)
        throw Malformed{where + ": \"" + std::string(name) + "\" is not a path"};
    return bytes;
}

// The location a path lies in, and the steps below it; none when it lies in
// none of them, or takes a step that is empty, "." or "..".
struct Placed {
    // Index into the result's locations, and so into the roots StoreOfResult builds in the same
    // order.
    std::size_t location = 0;
    std::vector<std::string> steps; // folders, then the file's name
};

// The longest location that fits wins. With locations /a and /a/b, the path /a/b/c/f.txt goes to
// /a/b with the steps "c" and "f.txt". Of two equal locations the first is taken.
std::optional<Placed> Place(const std::string& path, const std::vector<ResultLocation>& locations) {
    std::optional<Placed> best;
    std::size_t bestLength = 0;
    for (std::size_t l = 0; l < locations.size(); ++l) {
        std::string prefix = locations[l].path;
        // The slash keeps /a from matching /ab/f.txt; a location of "/" already has it. back()
        // needs a path that is not empty, which PathMember ensures.
        if (prefix.back() != '/')
            prefix.push_back('/');
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        Placed placed;
        placed.location = l;
        std::size_t at = prefix.size();
        bool clean = true;
        // The end itself is included so that a trailing slash is noticed: /a/x/ below /a gives "x"
        // and then an empty step, which rules the path out.
        while (at <= path.size()) {
            const std::size_t end = std::min(path.find('/', at), path.size());
            const std::string step = path.substr(at, end - at);
            if (step.empty() || step == "." || step == "..")
                clean = false;
            placed.steps.push_back(step);
            at = end + 1;
        }
        if (clean && prefix.size() > bestLength) {
            best = std::move(placed);
            bestLength = prefix.size();
        }
    }
    return best;
}

// Takes "$0A1B2C3D" but not "$0a1b2c3d": the digits A to F must be capitals.
bool IsCrcText(const std::string& crc) {
    if (crc.size() != 9 || crc[0] != '$')
        return false;
    for (std::size_t i = 1; i < crc.size(); ++i)
        if (!((crc[i] >= '0' && crc[i] <= '9') || (crc[i] >= 'A' && crc[i] <= 'F')))
            return false;
    return true;
}

// Judges the document by itself, without looking at the disk. Locations come first because every
// file must be placed in one of them. The first fault ends the check, so a returned result has
// passed as a whole.
ReviewedResult Check(const json& doc) {
    if (!doc.is_object())
        throw Malformed{"it is not a result (no JSON object)"};
    const json& mode = Member(doc, "mode", "the result");
    if (!mode.is_string() || mode.get<std::string>() != "files")
        throw Malformed{"only the result of a search by content (\"mode\": \"files\") can be "
                        "acted on"};
    ReviewedResult result;
    const json& locations = ArrayMember(doc, "locations", "the result");
    for (std::size_t l = 0; l < locations.size(); ++l) {
        const std::string where = "location " + std::to_string(l + 1);
        if (!locations[l].is_object())
            throw Malformed{where + " is not an object"};
        ResultLocation location;
        location.path = PathMember(locations[l], "path", where);
        location.device = Unsigned(locations[l], "dev", where);
        location.inode = Unsigned(locations[l], "ino", where);
        // No folder has inode 0; without an identity the folder would go
        // unchecked.
        if (location.inode == 0)
            throw Malformed{where + ": \"ino\" is 0, which no folder has"};
        result.locations.push_back(std::move(location));
    }
    // Both sets span all groups, so a file cannot stand in two groups either, where it might be
    // the kept copy of one and a spare copy in the other.
    std::set<std::string> paths;
    // Device and inode together name one file. Hard links share both, and they are one file's data
    // under two names, not two copies.
    std::set<std::pair<std::uint64_t, std::uint64_t>> identities;
    const json& groups = ArrayMember(doc, "groups", "the result");
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::string where = "group " + std::to_string(g + 1);
        const json& object = groups[g];
        if (!object.is_object())
            throw Malformed{where + " is not an object"};
        ResultGroup group;
        group.size = Unsigned(object, "size", where);
        const json& crc = Member(object, "crc", where);
        if (!crc.is_string() || !IsCrcText(crc.get<std::string>()))
            throw Malformed{where + ": \"crc\" is not a checksum (\"$\" and eight hex digits)"};
        group.crc = crc.get<std::string>();
        const json& files = ArrayMember(object, "files", where);
        if (files.size() < 2)
            throw Malformed{where + " has fewer than two files (take the group out instead)"};
        for (std::size_t f = 0; f < files.size(); ++f) {
            const std::string at = where + ", file " + std::to_string(f + 1);
            if (!files[f].is_object())
                throw Malformed{at + " is not an object"};
            ResultEntry entry;
            entry.path = PathMember(files[f], "path", at);
            entry.device = Unsigned(files[f], "dev", at);
            entry.inode = Unsigned(files[f], "ino", at);
            entry.size = Unsigned(files[f], "size", at);
            const json& mtime = Member(files[f], "mtime_ns", at);
            // Times before 1970 are negative and pass as signed numbers. An unsigned one must fit
            // the signed type: 9223372036854775808 is one too many and would turn negative. A null
            // leaves the time empty, and StoreOfResult then leaves that file out.
            if (mtime.is_number_integer() &&
                (!mtime.is_number_unsigned() ||
                 mtime.get<std::uint64_t>() <=
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
                entry.modifiedNs = mtime.get<std::int64_t>();
            else if (!mtime.is_null())
                throw Malformed{at + ": \"mtime_ns\" is not a time in nanoseconds"};
            // The member may be missing, and its value is not carried over: the order of the files
            // decides, the first being the kept copy.
            if (const auto kept = files[f].find("kept");
                kept != files[f].end() && !kept->is_boolean())
                throw Malformed{at + ": \"kept\" is not true or false"};
            if (entry.size != group.size || entry.size == 0)
                throw Malformed{at + ": its size is not its group's"};
            // StoreOfResult places each path again and uses the answer without testing it, which
            // this check makes possible.
            if (!Place(entry.path, result.locations))
                throw Malformed{at + ": " + entry.path + " does not lie in the result's locations"};
            if (!paths.insert(entry.path).second)
                throw Malformed{at + ": " + entry.path + " is listed twice"};
            if (!identities.emplace(entry.device, entry.inode).second)
                throw Malformed{at + ": " + entry.path +
                                " is a file listed before under another name"};
            group.files.push_back(std::move(entry));
        }
        result.groups.push_back(std::move(group));
    }
    return result;
}

} // namespace

// The second handler takes what the JSON library throws outside ParseStrict's own handler, such as
// a number out of range. Either way error is set and nothing is returned.
std::optional<ReviewedResult> ReadResult(const std::string& path, std::string& error) {
    try {
        return Check(ParseStrict(ReadWhole(path)));
    } catch (const Malformed& m) {
        error = m.what;
    } catch (const json::exception& e) {
        error = std::string("it is not a result (") + e.what() + ")";
    }
    return std::nullopt;
}

// True means the comparison was carried out, even if no group is left and the store is empty. On
// false the store is empty too, since records go into it only after the last group has passed.
bool StoreOfResult(const ReviewedResult& result, FoundFiles& store,
                   const std::function<void(const std::string&)>& changed, std::string& error) {
    store.Clear();
    // Each location must still be the folder the result was written for.
    std::vector<FolderTrailPtr> roots;
    for (const ResultLocation& location : result.locations) {
        auto root = std::make_shared<FolderTrail>();
        root->Name = location.path;
        // The identity comes from the result, not from the disk, so that OpenTrail can tell when
        // another folder now stands at this path.
        root->Device = location.device;
        root->Inode = location.inode;
        const TrailOpen opened = OpenTrail(*root);
        if (!opened.Fd.valid()) {
            error = opened.Changed ? location.path + " is no longer the folder the result was "
                                                     "written for"
                                   : opened.Reason;
            return false;
        }
        roots.push_back(std::move(root));
    }

    // Files of one folder share one trail, and a folder's trail hangs on its parent's.
    std::map<std::string, FolderTrailPtr> trails; // by folder path
    // Whether each folder could be opened, kept so that the check below opens it once and not for
    // every file in it.
    std::map<std::string, bool> reachable;
    const auto trailOf = [&](const Placed& placed) -> FolderTrailPtr {
        FolderTrailPtr trail = roots[placed.location];
        std::string folder = result.locations[placed.location].path;
        // Stops before the last step, which is the file's name. For location /a/b and the steps c,
        // d, f.txt it makes or finds the trails of /a/b/c and /a/b/c/d; a file right in the
        // location gets the root's trail.
        for (std::size_t s = 0; s + 1 < placed.steps.size(); ++s) {
            folder += (folder.back() == '/' ? "" : "/") + placed.steps[s];
            auto& known = trails[folder];
            if (!known) {
                auto step = std::make_shared<FolderTrail>();
                step->Parent = trail;
                step->Name = placed.steps[s];
                known = step;
            }
            trail = known;
        }
        return trail;
    };

    std::vector<quelvo::Zoek_Rec> records;
    for (std::size_t g = 0; g < result.groups.size(); ++g) {
        const ResultGroup& group = result.groups[g];
        std::vector<quelvo::Zoek_Rec> members;
        bool keptChanged = false;
        for (std::size_t f = 0; f < group.files.size(); ++f) {
            const ResultEntry& entry = group.files[f];
            const std::optional<Placed> placed = Place(entry.path, result.locations);
            quelvo::Zoek_Rec rec;
            rec.FileName = entry.path;
            rec.Folder = trailOf(*placed);
            rec.Size = entry.size;
            rec.Device = entry.device;
            rec.Inode = entry.inode;
            rec.Crc = group.crc;
            // The group as the user left it is the group: its number is its
            // key, so that no two groups of the file merge.
            rec.HasKey = true;
            // The first group gets {1, 0}, the second {2, 0}, even if both have the same size and
            // checksum.
            rec.Key = {static_cast<std::uint64_t>(g) + 1, 0};
            // A folder reached only through a link was never walked: a
            // result that leads there was not written by a search.
            const std::string folder = rec.Folder->Path();
            auto seen = reachable.find(folder);
            if (seen == reachable.end()) {
                const TrailOpen opened = OpenTrail(*rec.Folder);
                // Two kinds of failure part here. A changed folder refuses the whole result; a
                // folder that merely cannot be opened is noted as unreachable, and its files are
                // reported as gone.
                if (!opened.Fd.valid() && opened.Changed) {
                    error = entry.path + ": its folder is reached only through a symbolic link "
                                         "or is no folder";
                    return false;
                }
                seen = reachable.emplace(folder, opened.Fd.valid()).first;
            }
            // The first test that fails gives the reason. Identity comes before size and time,
            // since those of another file would say nothing, and a missing time is caught before
            // it is compared.
            const std::optional<FileFacts> now = FactsOf(rec);
            std::string why;
            if (!seen->second || !now)
                why = "it is no longer there";
            else if (now->device != entry.device || now->inode != entry.inode)
                why = "it is another file now";
            else if (now->size != entry.size)
                why = "its size changed since the result was written";
            else if (!entry.modifiedNs)
                why = "the result has no modification time for it";
            else if (now->modifiedNs != *entry.modifiedNs)
                why = "its modification time changed since the result was written";
            // The loop goes on even when the kept copy has changed, so that every changed member
            // of the group is reported.
            if (!why.empty()) {
                changed(entry.path + " stays: " + why +
                        (f == 0 ? " (so does its group: it is the group's kept copy)" : ""));
                if (f == 0)
                    keptChanged = true;
                continue;
            }
            members.push_back(std::move(rec));
        }
        // Of three files with the last one changed, two remain and the group goes on. Of two with
        // the second changed, only the kept copy remains and there is nothing left to act on.
        // Without its kept copy a group is dropped whole, since another file would otherwise move
        // into first place.
        if (keptChanged || members.size() < 2)
            continue;
        // Moved in order, so the kept copy stays first in its group and the groups keep the order
        // of the result.
        for (quelvo::Zoek_Rec& rec : members)
            records.push_back(std::move(rec));
    }
    store.Reserve(records.size());
    for (quelvo::Zoek_Rec& rec : records)
        store.Append(std::move(rec));
    return true;
}
