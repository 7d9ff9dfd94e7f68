/*
 * Opens files and reads them through loops over the POSIX calls that absorb signal interruptions
 * and short reads. One process-wide flag decides whether opens ask for O_NOATIME: a refusal clears
 * it, and AskForNoAtimeAgain sets it again. The ReadFull pair is built on the ReadSome pair, so
 * its callers do not see EINTR either.
 */
#include "platform/FileRead.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace platform {

namespace {
// Guards no other data, so relaxed loads and stores are enough.
std::atomic<bool> noAtimeTaken{true};
}

int ReadOpenFlags() {
    return kReadOpenFlags | (noAtimeTaken.load(std::memory_order_relaxed) ? O_NOATIME : 0);
}

void AskForNoAtimeAgain() {
    noAtimeTaken.store(true, std::memory_order_relaxed);
}

bool RetryWithoutNoAtime(int flags, int error) {
    if (error != EPERM || (flags & O_NOATIME) == 0)
        return false;
    noAtimeTaken.store(false, std::memory_order_relaxed);
    return true;
}

int OpenForReading(int dirFd, const char* name) {
    const int flags = ReadOpenFlags();
    const int fd = ::openat(dirFd, name, flags);
    if (fd >= 0 || !RetryWithoutNoAtime(flags, errno))
        return fd;
    // Passes the plain flags instead of asking ReadOpenFlags() again, since another thread may
    // have set the flag back in between.
    return ::openat(dirFd, name, kReadOpenFlags);
}

ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t ReadSomeAt(int fd, void* buffer, std::size_t size, off_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t ReadFull(int fd, void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ReadSome(fd, bytes + got, size - got);
        // An error discards the count of bytes already read, though they stay in the buffer.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

ssize_t ReadFullAt(int fd, void* buffer, std::size_t size, off_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        // pread leaves the descriptor's position alone, so the offset moves on here: from 4096,
        // with 1000 bytes in, the next read starts at 5096.
        const ssize_t n = ReadSomeAt(fd, bytes + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

std::optional<std::string> ReadLinkAt(int dirFd, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
        if (n < 0)
            return std::nullopt;
        // readlinkat cuts a long target without an error, so a full buffer may be a cut one: 255
        // bytes of 256 are complete, 256 are read again with 512.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace platform
