#pragma once
#include <cstddef>
#include <fcntl.h>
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

// What the symbolic link name in dirFd points to, whatever its length;
// none when it cannot be read (no link there, no right to read it).
std::optional<std::string> ReadLinkAt(int dirFd, const std::string& name);

} // namespace platform
