/*
 * Turns a path into its place on a file system: the device, then the path inside that device.
 * statx gives the ID of the mount a path lies on, and /proc/self/mountinfo gives the device, root
 * and mount point for that ID. ForEachMount parses that file both for ReadMountTable, which
 * collects its entries, and for MountOf, which stops at one ID. FileSystemPlaceOf joins the two
 * sources, using a table its caller has read beforehand.
 */
#include "platform/MountTable.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace platform {
namespace {

// A field of the mount table, its escapes (\040 for a space) undone.
std::string MountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within a byte (\377 is 255). \040 gives 0 *
        // 64 + 4 * 8 + 0 = 32, a space; a backslash without three such digits is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// Reads the table's lines; stops once found returns true.
template <class Found> void ForEachMount(Found found) {
    std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (!table)
        return;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, table) > 0) {
        std::vector<std::string> fields;
        std::string field;
        for (const char* c = line; *c != '\0' && *c != '\n'; ++c) {
            if (*c == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field.push_back(*c);
            }
        }
        fields.push_back(field);
        // Fields 0, 2, 3 and 4 are used below. The line is split before escapes are undone, so a
        // space inside a path cannot shift them.
        if (fields.size() < 5)
            continue;
        char* end = nullptr;
        const std::uint64_t id = std::strtoull(fields[0].c_str(), &end, 10);
        if (end == fields[0].c_str() || *end != '\0')
            continue;
        if (found(id, MountEntry{fields[2], MountField(fields[3]), MountField(fields[4])}))
            break;
    }
    std::free(line);
    std::fclose(table);
}

// Whether path is folder or lies below it.
bool Within(const std::string& path, const std::string& folder) {
    // The slash check keeps /mnt/ab from counting as below /mnt/a.
    return folder == "/" || path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

} // namespace

std::uint64_t MountIdOf(const std::string& path) {
    struct statx sx {};
    // A kernel that does not know the mount ID can still succeed, so the mask is checked too. 0
    // stands for no known mount, and MountOf finds nothing for it.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) != 0 ||
        (sx.stx_mask & STATX_MNT_ID) == 0)
        return 0;
    return sx.stx_mnt_id;
}

std::unordered_map<std::uint64_t, MountEntry> ReadMountTable() {
    std::unordered_map<std::uint64_t, MountEntry> table;
    ForEachMount([&](std::uint64_t id, MountEntry entry) {
        table.emplace(id, std::move(entry));
        return false;
    });
    return table;
}

std::optional<MountEntry> MountOf(std::uint64_t id) {
    std::optional<MountEntry> found;
    if (id == 0)
        return found;
    ForEachMount([&](std::uint64_t each, MountEntry entry) {
        if (each != id)
            return false;
        found = std::move(entry);
        return true;
    });
    return found;
}

std::string FileSystemPlaceOf(const std::string& resolved,
                              const std::unordered_map<std::uint64_t, MountEntry>& table) {
    const auto mount = table.find(MountIdOf(resolved));
    // The table may be older than the mount ID, so the mount point must also contain the path.
    if (mount == table.end() || !Within(resolved, mount->second.Point))
        return {};
    const MountEntry& m = mount->second;
    // With device 8:1, root /sub and point /mnt/data, /mnt/data/x becomes 8:1/sub/x. A lone "/" is
    // dropped on either side, so the root of a whole file system is just 8:1.
    std::string below = m.Point == "/" ? resolved : resolved.substr(m.Point.size());
    if (below == "/")
        below.clear();
    return m.Device + (m.Root == "/" ? "" : m.Root) + below;
}

} // namespace platform
