#include "search/HeadReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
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

// A submission and a completion queue shared with the kernel. Used by one
// thread; every round waits until all its requests are complete, so the
// queues never hold more than one batch.
struct HeadReader::Ring {
    int fd = -1;
    void* sqMap = nullptr;
    std::size_t sqMapSize = 0;
    void* cqMap = nullptr;
    std::size_t cqMapSize = 0;
    io_uring_sqe* sqes = nullptr;
    std::size_t sqesSize = 0;
    unsigned* sqTail = nullptr;
    unsigned sqMask = 0;
    unsigned* sqArray = nullptr;
    unsigned* cqHead = nullptr;
    unsigned* cqTail = nullptr;
    unsigned cqMask = 0;
    io_uring_cqe* cqes = nullptr;

    ~Ring() {
        if (sqes)
            ::munmap(sqes, sqesSize);
        if (cqMap && cqMap != sqMap)
            ::munmap(cqMap, cqMapSize);
        if (sqMap)
            ::munmap(sqMap, sqMapSize);
        if (fd >= 0)
            ::close(fd);
    }

    bool Open(unsigned entries) {
        // Newest settings first: completions are then handled only when this
        // thread asks for them, without interrupting it meanwhile.
        const unsigned tries[] = {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN |
                                      IORING_SETUP_COOP_TASKRUN,
                                  IORING_SETUP_COOP_TASKRUN, 0};
        io_uring_params p{};
        for (const unsigned flags : tries) {
            p = io_uring_params{};
            p.flags = flags;
            fd = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &p));
            if (fd >= 0 || errno != EINVAL)
                break;
        }
        if (fd < 0)
            return false; // ENOSYS, EPERM (a sandbox), ENOMEM: read one by one
        sqMapSize = p.sq_off.array + p.sq_entries * sizeof(unsigned);
        cqMapSize = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
        const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
        if (single)
            sqMapSize = cqMapSize = std::max(sqMapSize, cqMapSize);
        sqMap = Map(sqMapSize, IORING_OFF_SQ_RING);
        if (!sqMap)
            return false;
        cqMap = single ? sqMap : Map(cqMapSize, IORING_OFF_CQ_RING);
        sqesSize = p.sq_entries * sizeof(io_uring_sqe);
        sqes = static_cast<io_uring_sqe*>(Map(sqesSize, IORING_OFF_SQES));
        if (!cqMap || !sqes)
            return false;
        auto* sq = static_cast<char*>(sqMap);
        auto* cq = static_cast<char*>(cqMap);
        sqTail = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
        sqMask = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
        sqArray = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
        cqHead = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
        cqTail = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
        cqMask = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
        cqes = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
        return true;
    }

    void* Map(std::size_t size, off_t offset) const {
        void* at =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, offset);
        return at == MAP_FAILED ? nullptr : at;
    }

    // Queues count requests (fill(i, sqe) writes the i-th), hands them to the
    // kernel and waits for all of them; done(i, result) takes each answer.
    template <class Fill, class Done> void Round(std::size_t count, Fill fill, Done done) {
        if (count == 0)
            return;
        unsigned tail = *sqTail;
        for (std::size_t i = 0; i < count; ++i, ++tail) {
            const unsigned slot = tail & sqMask;
            io_uring_sqe& sqe = sqes[slot];
            std::memset(&sqe, 0, sizeof sqe);
            fill(i, sqe);
            sqe.user_data = i;
            sqArray[slot] = slot;
        }
        __atomic_store_n(sqTail, tail, __ATOMIC_RELEASE);

        auto unsent = static_cast<unsigned>(count);
        std::size_t completed = 0;
        while (completed < count) {
            const auto waitFor = static_cast<unsigned>(count - completed);
            const long rc = ::syscall(__NR_io_uring_enter, fd, unsent, waitFor,
                                      IORING_ENTER_GETEVENTS, nullptr, 0);
            if (rc < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY)
                throw std::system_error(errno, std::generic_category(), "io_uring_enter");
            if (rc > 0)
                unsent -= std::min(unsent, static_cast<unsigned>(rc));
            unsigned head = *cqHead;
            const unsigned last = __atomic_load_n(cqTail, __ATOMIC_ACQUIRE);
            for (; head != last; ++head) {
                const io_uring_cqe& cqe = cqes[head & cqMask];
                done(static_cast<std::size_t>(cqe.user_data), cqe.res);
                ++completed;
            }
            __atomic_store_n(cqHead, head, __ATOMIC_RELEASE);
        }
    }
};

HeadReader::HeadReader(bool allowRing) {
    if (!allowRing)
        return;
    auto* ring = new Ring;
    if (ring->Open(2 * kMaxBatch))
        ring_ = ring;
    else
        delete ring;
}

HeadReader::~HeadReader() {
    delete ring_;
}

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
            delete ring_;
            ring_ = nullptr;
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
