#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quelvo {

// Whether the file system holding device (a stat st_dev) lies on a disk
// with moving heads, as the kernel tells it (queue/rotational of the block
// device, or of the disk a partition is on). False where it cannot tell:
// a file system on no block device of its own (tmpfs, overlay, Btrfs's
// anonymous devices, network file systems).
//
// sysRoot: where sysfs is mounted; tests point it at a tree of their own.
bool OnRotationalDisk(std::uint64_t device, const std::string& sysRoot = "/sys");

// Whether any of the folders lies on such a disk. A folder that cannot be
// looked at counts as not.
bool AnyOnRotationalDisk(const std::vector<std::string>& folders,
                         const std::string& sysRoot = "/sys");

} // namespace quelvo
