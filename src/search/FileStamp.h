#pragma once
#include "platform/FileTime.h"

#include <cstdint>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quelvo {

// What makes a cached digest still true of a file: any change to one of
// these, to the nanosecond, makes the entry stale.
struct FileStamp {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The statx fields a stamp needs.
inline constexpr unsigned kStampFields = STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;

inline FileStamp StampOf(const struct statx& sx) {
    return FileStamp{static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                     sx.stx_ino, sx.stx_size,
                     platform::NanosecondsOf(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec),
                     platform::NanosecondsOf(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec)};
}

} // namespace quelvo
