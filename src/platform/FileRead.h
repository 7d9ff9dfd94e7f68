#pragma once
#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// How a file the search listed is opened to be read. O_NOFOLLOW: a link
// swapped in for the file is not followed. O_NONBLOCK: opening a FIFO
// swapped in for it does not wait for a writer (for a regular file the flag
// changes nothing a read does). O_NOCTTY: a terminal device never becomes
// the process's controlling terminal. O_CLOEXEC: no child inherits it.
inline constexpr int kReadOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// openat(dirFd, name) with kReadOpenFlags: a descriptor, or -1 with errno set.
int OpenForReading(int dirFd, const char* name);

// One read() or pread(), retried when a signal interrupts it: the bytes
// read (0 at the end of the file), or -1 with errno set.
ssize_t ReadSome(int fd, void* buffer, std::size_t size);
ssize_t ReadSomeAt(int fd, void* buffer, std::size_t size, off_t offset);

// Reads until size bytes are in or the file ends: the bytes read (fewer
// than size only at the end), or -1 with errno set.
ssize_t ReadFull(int fd, void* buffer, std::size_t size);
ssize_t ReadFullAt(int fd, void* buffer, std::size_t size, off_t offset);

// Memory that file bytes are read into. The kernel copies from its page
// cache several times faster to a destination aligned like the cache than
// to one a few bytes off (measured on AMD EPYC: 4 KiB reads 2 times, 64 KiB
// reads 3.6 times as fast), so read buffers start on a page, and reads
// packed into one buffer each start on a cache line (AlignedForReading).
inline constexpr std::size_t kReadAlignment = 64;

inline constexpr std::size_t AlignedForReading(std::size_t bytes) {
    return (bytes + kReadAlignment - 1) & ~(kReadAlignment - 1);
}

struct ReadBufferDelete {
    void operator()(unsigned char* bytes) const {
        ::operator delete[](bytes, std::align_val_t{4096});
    }
};
using ReadBuffer = std::unique_ptr<unsigned char[], ReadBufferDelete>;

// size bytes, uninitialised, starting on a page.
inline ReadBuffer MakeReadBuffer(std::size_t size) {
    return ReadBuffer(static_cast<unsigned char*>(::operator new[](size, std::align_val_t{4096})));
}

// What the symbolic link name in dirFd points to, whatever its length;
// none when it cannot be read (no link there, no right to read it).
std::optional<std::string> ReadLinkAt(int dirFd, const std::string& name);

} // namespace platform
