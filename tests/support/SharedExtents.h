#pragma once
// Whether a file's extents are shared with another file, as FIEMAP tells
// (filefrag -v shows the same flag).
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace testsupport {

// All of the file's extents shared, or (any = true) at least one. False for
// a file without extents or one that cannot be asked.
inline bool ExtentsShared(const std::string& path, bool any = false) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<char> buffer(sizeof(fiemap) + 64 * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 64;
    if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
        return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (((map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) != 0) == any)
            return any;
    return !any;
}

} // namespace testsupport
