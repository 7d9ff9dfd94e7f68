#pragma once
#include <cstdint>
#include <sys/stat.h>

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

inline FileStamp StampOf(const struct stat& st) {
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size),
                     st.st_mtim.tv_sec * std::int64_t{1000000000} + st.st_mtim.tv_nsec,
                     st.st_ctim.tv_sec * std::int64_t{1000000000} + st.st_ctim.tv_nsec};
}

} // namespace quelvo
