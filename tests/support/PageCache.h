#pragma once
// Empties the kernel's page cache, dentries and inodes, so that the next
// walk of a tree reads it from its disk. Needs root and a tree on a file
// system with a disk behind it.
#include <cstdio>
#include <linux/magic.h>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>

namespace testsupport {

// True when done; otherwise false, with why it cannot be done here.
inline bool DropPageCache(const std::string& tree, std::string& why) {
    struct statfs fs {};
    if (::geteuid() != 0) {
        why = "dropping the page cache needs root";
        return false;
    }
    if (::statfs(tree.c_str(), &fs) != 0 || fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC) {
        why = "the temporary folder has no disk behind it (tmpfs)";
        return false;
    }
    ::sync();
    std::FILE* drop = std::fopen("/proc/sys/vm/drop_caches", "w");
    const bool done = drop && std::fputs("3\n", drop) >= 0;
    if (drop)
        std::fclose(drop);
    if (!done)
        why = "/proc/sys/vm/drop_caches cannot be written";
    return done;
}

} // namespace testsupport
