#include "search/IoRing.h"

#include <sys/mman.h>

IoRing::~IoRing() {
    if (sqes_)
        ::munmap(sqes_, sqesSize_);
    if (cqMap_ && cqMap_ != sqMap_)
        ::munmap(cqMap_, cqMapSize_);
    if (sqMap_)
        ::munmap(sqMap_, sqMapSize_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool IoRing::Open(unsigned entries) {
    // Newest settings first: completions are then handled only when this
    // thread asks for them, without interrupting it meanwhile.
    const unsigned tries[] = {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN |
                                  IORING_SETUP_COOP_TASKRUN,
                              IORING_SETUP_COOP_TASKRUN, 0};
    io_uring_params p{};
    for (const unsigned flags : tries) {
        p = io_uring_params{};
        p.flags = flags;
        fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &p));
        if (fd_ >= 0 || errno != EINVAL)
            break;
    }
    if (fd_ < 0)
        return false; // ENOSYS, EPERM (a sandbox), ENOMEM
    sqMapSize_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    cqMapSize_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single)
        sqMapSize_ = cqMapSize_ = std::max(sqMapSize_, cqMapSize_);
    sqMap_ = Map(sqMapSize_, IORING_OFF_SQ_RING);
    if (!sqMap_)
        return false;
    cqMap_ = single ? sqMap_ : Map(cqMapSize_, IORING_OFF_CQ_RING);
    sqesSize_ = p.sq_entries * sizeof(io_uring_sqe);
    sqes_ = static_cast<io_uring_sqe*>(Map(sqesSize_, IORING_OFF_SQES));
    if (!cqMap_ || !sqes_)
        return false;
    auto* sq = static_cast<char*>(sqMap_);
    auto* cq = static_cast<char*>(cqMap_);
    sqTail_ = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    sqMask_ = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    sqArray_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    cqHead_ = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    cqTail_ = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    cqMask_ = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
    return true;
}

void* IoRing::Map(std::size_t size, off_t offset) const {
    void* at =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, offset);
    return at == MAP_FAILED ? nullptr : at;
}
