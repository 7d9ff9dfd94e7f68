#pragma once
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/io_uring.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

// A submission and a completion queue shared with the kernel, through the
// raw system calls. Used by one thread; every round waits until all its
// requests are complete, so the queues never hold more than one batch.
class IoRing {
public:
    IoRing() = default;
    ~IoRing();
    IoRing(const IoRing&) = delete;
    IoRing& operator=(const IoRing&) = delete;

    // Sets up room for `entries` requests a round. False where the kernel
    // offers no ring (too old, or a sandbox forbids it): callers then make
    // the calls one by one.
    bool Open(unsigned entries);

    // Queues count requests (fill(i, sqe) writes the i-th), hands them to the
    // kernel and waits for all of them; done(i, result) takes each answer.
    template <class Fill, class Done> void Round(std::size_t count, Fill fill, Done done) {
        if (count == 0)
            return;
        unsigned tail = *sqTail_;
        for (std::size_t i = 0; i < count; ++i, ++tail) {
            const unsigned slot = tail & sqMask_;
            io_uring_sqe& sqe = sqes_[slot];
            std::memset(&sqe, 0, sizeof sqe);
            fill(i, sqe);
            sqe.user_data = i;
            sqArray_[slot] = slot;
        }
        __atomic_store_n(sqTail_, tail, __ATOMIC_RELEASE);

        auto unsent = static_cast<unsigned>(count);
        std::size_t completed = 0;
        while (completed < count) {
            const auto waitFor = static_cast<unsigned>(count - completed);
            const long rc = ::syscall(__NR_io_uring_enter, fd_, unsent, waitFor,
                                      IORING_ENTER_GETEVENTS, nullptr, 0);
            if (rc < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY)
                throw std::system_error(errno, std::generic_category(), "io_uring_enter");
            if (rc > 0)
                unsent -= std::min(unsent, static_cast<unsigned>(rc));
            unsigned head = *cqHead_;
            const unsigned last = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
            for (; head != last; ++head) {
                const io_uring_cqe& cqe = cqes_[head & cqMask_];
                done(static_cast<std::size_t>(cqe.user_data), cqe.res);
                ++completed;
            }
            __atomic_store_n(cqHead_, head, __ATOMIC_RELEASE);
        }
    }

private:
    void* Map(std::size_t size, off_t offset) const;

    int fd_ = -1;
    void* sqMap_ = nullptr;
    std::size_t sqMapSize_ = 0;
    void* cqMap_ = nullptr;
    std::size_t cqMapSize_ = 0;
    io_uring_sqe* sqes_ = nullptr;
    std::size_t sqesSize_ = 0;
    unsigned* sqTail_ = nullptr;
    unsigned sqMask_ = 0;
    unsigned* sqArray_ = nullptr;
    unsigned* cqHead_ = nullptr;
    unsigned* cqTail_ = nullptr;
    unsigned cqMask_ = 0;
    io_uring_cqe* cqes_ = nullptr;
};
