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

// The flags a read of a listed file is opened with now: kReadOpenFlags, and
// O_NOATIME for as long as the kernel takes it. A search reads nearly every
// file it lists; without the flag each read of a file not read for a day
// writes its access time (relatime), which marks every file as "used" to
// the user, to backup tools and to cleaners that go by it, and costs the
// kernel a journalled inode update per file (a search of 250 000 files not
// read for a day: 0.3 s more system time). Only the file's owner or a
// process with CAP_FOWNER may pass the flag; the first refusal (EPERM)
// drops it until AskForNoAtimeAgain(), which each search calls as it
// starts. (Process-wide: a stale answer costs one refused open, or one
// access time written, never a file.)
int ReadOpenFlags();
void AskForNoAtimeAgain();

// Call when an open with `flags` failed with `error`: true when the flags
// held O_NOATIME and the refusal was that flag's (EPERM); the flag is then
// dropped and the open should be made again with ReadOpenFlags().
bool RetryWithoutNoAtime(int flags, int error);

// openat(dirFd, name) with ReadOpenFlags(), made once more without
// O_NOATIME where the kernel refused it: a descriptor, or -1 with errno set.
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
