#include "search/DiskKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quelvo {

namespace {

// The first character of a small sysfs file, or 0.
char FirstCharOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    char c = 0;
    if (::read(fd, &c, 1) != 1)
        c = 0;
    ::close(fd);
    return c;
}

} // namespace

bool OnRotationalDisk(std::uint64_t device, const std::string& sysRoot) {
    const std::string block = sysRoot + "/dev/block/" + std::to_string(major(device)) + ":" +
                              std::to_string(minor(device));
    // A whole disk (or a device mapper, md or loop device) has a queue of
    // its own; a partition's queue is its disk's, one folder up.
    char c = FirstCharOf(block + "/queue/rotational");
    if (c == 0)
        c = FirstCharOf(block + "/../queue/rotational");
    return c == '1';
}

bool AnyOnRotationalDisk(const std::vector<std::string>& folders, const std::string& sysRoot) {
    for (const std::string& folder : folders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 &&
            OnRotationalDisk(static_cast<std::uint64_t>(st.st_dev), sysRoot))
            return true;
    }
    return false;
}

} // namespace quelvo
