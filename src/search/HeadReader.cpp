#include "search/HeadReader.h"

#include "search/IoRing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace {

// O_NONBLOCK: opening a FIFO swapped in for a file must not wait for a
// writer; for a regular file the flag changes nothing a read() does.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Reads from offset `from` on until `want` bytes are in or the file ends.
// Returns 0, or the errno of a failed read.
int ReadOn(int fd, HeadRead& r, std::size_t from) {
    r.Got = from;
    while (r.Got < r.Want) {
        const ssize_t n = ::pread(fd, r.Buffer + r.Got, r.Want - r.Got, static_cast<off_t>(r.Got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        r.Got += static_cast<std::size_t>(n);
        // A regular file reads short only at its end: no second call to
        // learn what the first already told.
        if (n == 0 || r.Got < r.Want)
            break;
    }
    return 0;
}

void ReadOne(HeadRead& r) {
    const int fd = ::open(r.Path, kOpenFlags);
    r.Opened = fd >= 0;
    if (!r.Opened) {
        r.Error = errno;
        return;
    }
    r.Error = ReadOn(fd, r, 0);
    ::close(fd);
}

} // namespace

HeadReader::HeadReader(bool allowRing) {
    if (!allowRing)
        return;
    auto ring = std::make_unique<IoRing>();
    if (ring->Open(2 * kMaxBatch))
        ring_ = std::move(ring);
}

HeadReader::~HeadReader() = default;

void HeadReader::Read(std::span<HeadRead> reads) {
    for (HeadRead& r : reads) {
        r.Opened = false;
        r.Error = 0;
        r.Got = 0;
    }
    if (!ring_) {
        for (HeadRead& r : reads)
            ReadOne(r);
        return;
    }
    for (std::size_t at = 0; at < reads.size(); at += kMaxBatch) {
        const std::span<HeadRead> batch = reads.subspan(at, std::min(kMaxBatch, reads.size() - at));
        try {
            ReadBatch(batch);
        } catch (const std::system_error&) {
            // The kernel refused the queue midway: leave it and go on one
            // file at a time, this batch included.
            ring_.reset();
            for (HeadRead& r : reads.subspan(at)) {
                r = HeadRead{r.Path, r.Want, r.Buffer, r.Expected};
                ReadOne(r);
            }
            return;
        }
    }
}

void HeadReader::ReadBatch(std::span<HeadRead> reads) {
    int fds[kMaxBatch];
    int results[kMaxBatch];
    std::size_t opened[kMaxBatch]; // positions in reads of the open files
    std::size_t openCount = 0;

    ring_->Round(
        reads.size(),
        [&](std::size_t i, io_uring_sqe& sqe) {
            sqe.opcode = IORING_OP_OPENAT;
            sqe.fd = AT_FDCWD;
            sqe.addr = reinterpret_cast<std::uintptr_t>(reads[i].Path);
            sqe.open_flags = kOpenFlags;
        },
        [&](std::size_t i, int res) { fds[i] = res; });
    for (std::size_t i = 0; i < reads.size(); ++i) {
        reads[i].Opened = fds[i] >= 0;
        if (reads[i].Opened)
            opened[openCount++] = i;
        else
            reads[i].Error = -fds[i];
    }

    try {
        ring_->Round(
            openCount,
            [&](std::size_t k, io_uring_sqe& sqe) {
                const HeadRead& r = reads[opened[k]];
                sqe.opcode = IORING_OP_READ;
                sqe.fd = fds[opened[k]];
                sqe.addr = reinterpret_cast<std::uintptr_t>(r.Buffer);
                sqe.len = static_cast<unsigned>(r.Want);
                sqe.off = 0;
            },
            [&](std::size_t k, int res) { results[k] = res; });
    } catch (...) {
        // The descriptors are still ours alone: none was handed over for
        // closing yet.
        for (std::size_t k = 0; k < openCount; ++k)
            ::close(fds[opened[k]]);
        throw;
    }
    for (std::size_t k = 0; k < openCount; ++k) {
        HeadRead& r = reads[opened[k]];
        const int res = results[k];
        if (res >= 0 && (static_cast<std::size_t>(res) == r.Want ||
                         static_cast<std::size_t>(res) == r.Expected)) {
            r.Got = static_cast<std::size_t>(res);
        } else if (res == -EAGAIN || res == -EINTR || res > 0) {
            // The queue does not wait for a page that is not in memory yet
            // (the file was opened non-blocking) and may stop short of the
            // end: the rest is read the plain way, which waits as it should.
            r.Error = ReadOn(fds[opened[k]], r, res > 0 ? static_cast<std::size_t>(res) : 0);
        } else if (res == 0) {
            r.Got = 0;
        } else {
            r.Error = -res;
        }
    }

    ring_->Round(
        openCount,
        [&](std::size_t k, io_uring_sqe& sqe) {
            sqe.opcode = IORING_OP_CLOSE;
            sqe.fd = fds[opened[k]];
        },
        [](std::size_t, int) {});
}
