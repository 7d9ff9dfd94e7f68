#pragma once
// Reading the records getdents64 gives, for the walk and its readers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>

namespace quelvo {

inline bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The inode number of the record whose name ForEachRecord handed out.
inline std::uint64_t RecordInode(const char* name) {
    std::uint64_t inode = 0;
    std::memcpy(&inode, name - offsetof(struct dirent64, d_name) + offsetof(struct dirent64, d_ino),
                sizeof inode);
    return inode;
}

// Calls each(name, type) for the directory entries in a block of
// getdents64 records, in order, while it returns true. False when each()
// ended it.
template <class Each> bool ForEachRecord(const char* block, std::size_t size, Each&& each) {
    for (std::size_t at = 0; at < size;) {
        const char* record = block + at;
        std::uint16_t recordLength = 0;
        std::memcpy(&recordLength, record + offsetof(struct dirent64, d_reclen),
                    sizeof recordLength);
        unsigned char type = DT_UNKNOWN;
        std::memcpy(&type, record + offsetof(struct dirent64, d_type), sizeof type);
        if (recordLength == 0)
            break;
        at += recordLength;
        if (!each(record + offsetof(struct dirent64, d_name), type))
            return false;
    }
    return true;
}

} // namespace quelvo
