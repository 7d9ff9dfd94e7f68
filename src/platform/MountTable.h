#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform {

// One mount as the kernel's mount table gives it: the device, the folder of
// that device's file system it shows, and where it shows it.
struct MountEntry {
    std::string Device; // "major:minor"
    std::string Root;
    std::string Point;
};

// The mount a path lies on, by its kernel id; 0 when the kernel tells none.
std::uint64_t MountIdOf(const std::string& path);

// The process's mount table (/proc/self/mountinfo) by mount id; empty when
// it cannot be read.
std::unordered_map<std::uint64_t, MountEntry> ReadMountTable();

// One mount of the table; none for id 0 or an id the table lacks.
std::optional<MountEntry> MountOf(std::uint64_t id);

// Where a folder lies within its file system, whichever mount shows it: the
// device, then the folder's path from that file system's top ("8:1/data/A",
// "8:1" for the top itself). A folder and its bind mount give the same
// text, and a folder below either gives that text with its own names
// added. resolved is a whole path without links; empty when its mount is
// not in the table.
std::string FileSystemPlaceOf(const std::string& resolved,
                              const std::unordered_map<std::uint64_t, MountEntry>& table);

} // namespace platform
