#include "search/IoRing.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <liburing.h>

namespace quelvo {

namespace {

// Answers of a round taken from the completion queue in one go.
constexpr unsigned kReapBatch = 64;
// io_uring_enter may answer EINTR, EAGAIN or EBUSY for a while (a signal,
// short kernel memory, a full completion queue); that many in a row without
// any progress is taken as a broken ring.
constexpr unsigned kMaxStalls = 1000;

bool Transient(int rc) {
    return rc == -EINTR || rc == -EAGAIN || rc == -EBUSY;
}

void Prepare(io_uring_sqe* sqe, const RingRequest& r) {
    switch (r.Op) {
    case RingOp::Open:
        io_uring_prep_openat(sqe, r.Fd, r.Path, r.Flags, 0);
        break;
    case RingOp::Read:
        io_uring_prep_read(sqe, r.Fd, r.Buffer, r.Length, 0);
        break;
    case RingOp::Close:
        io_uring_prep_close(sqe, r.Fd);
        break;
    }
}

unsigned Probe(io_uring& ring) {
    // Kernels before 5.6 have no probe, and none of these operations either.
    io_uring_probe* probe = io_uring_get_probe_ring(&ring);
    if (!probe)
        return 0;
    unsigned supported = 0;
    if (io_uring_opcode_supported(probe, IORING_OP_OPENAT))
        supported |= static_cast<unsigned>(RingOp::Open);
    if (io_uring_opcode_supported(probe, IORING_OP_READ))
        supported |= static_cast<unsigned>(RingOp::Read);
    if (io_uring_opcode_supported(probe, IORING_OP_CLOSE))
        supported |= static_cast<unsigned>(RingOp::Close);
    io_uring_free_probe(probe);
    return supported;
}

} // namespace

std::unique_ptr<IoRing> IoRing::Open(unsigned entries, unsigned wanted,
                                     const RingOptions& options) {
    if (!options.Allow || entries == 0)
        return nullptr;
    auto ring = std::make_unique<io_uring>();
    // Newest settings first: completions are then handled only when this
    // thread asks for them, without interrupting it meanwhile.
    const unsigned tries[] = {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN |
                                  IORING_SETUP_COOP_TASKRUN,
                              IORING_SETUP_COOP_TASKRUN, 0};
    int rc = -EINVAL;
    for (const unsigned flags : tries) {
        io_uring_params params{};
        params.flags = flags;
        rc = io_uring_queue_init_params(entries, ring.get(), &params);
        if (rc != -EINVAL)
            break;
    }
    if (rc < 0)
        return nullptr; // ENOSYS, EPERM (a sandbox), ENOMEM
    std::unique_ptr<IoRing> out(new IoRing);
    out->ring_ = std::move(ring);
    out->entries_ = entries;
    out->supported_ = Probe(*out->ring_) & ~options.Hidden;
    out->failAfter_ = options.FailAfter;
    if ((out->supported_ & wanted) == 0)
        return nullptr;
    return out;
}

IoRing::~IoRing() {
    if (ring_)
        io_uring_queue_exit(ring_.get());
}

void IoRing::Round(std::span<const RingRequest> requests, std::span<int> results,
                   std::span<char> done) {
    std::fill(done.begin(), done.end(), char{0});
    if (broken_)
        throw RingError(EIO, 0, false);
    for (std::size_t first = 0; first < requests.size(); first += entries_)
        Chunk(requests.subspan(first, std::min<std::size_t>(entries_, requests.size() - first)),
              first, results, done);
}

// One round of at most entries_ requests. requests[i] is request first + i
// of the caller's round; results and done are the whole round's.
void IoRing::Chunk(std::span<const RingRequest> requests, std::size_t first, std::span<int> results,
                   std::span<char> done) {
    const std::size_t count = requests.size();
    // A test's failure: only the requests before it are queued.
    const std::size_t budget = failAfter_ > sentTotal_ ? failAfter_ - sentTotal_ : 0;
    const std::size_t queued = std::min(count, budget);
    for (std::size_t i = 0; i < queued; ++i) {
        io_uring_sqe* sqe = io_uring_get_sqe(ring_.get());
        Prepare(sqe, requests[i]);
        io_uring_sqe_set_data64(sqe, first + i);
    }

    std::size_t sent = 0, answered = 0;
    unsigned stalls = 0;
    int error = 0;
    while (answered < count) {
        if (sent == queued && queued < count) {
            error = EIO;
            break;
        }
        // Submits what the kernel has not taken yet, then waits for an answer
        // (a partial submission returns without waiting).
        const int rc = io_uring_submit_and_wait(ring_.get(), 1);
        if (rc > 0) {
            sent += static_cast<std::size_t>(rc);
            sentTotal_ += static_cast<std::size_t>(rc);
        }
        const std::size_t got = Reap(first, results, done);
        answered += got;
        if (rc > 0 || got > 0) {
            stalls = 0;
            continue;
        }
        if ((rc == 0 || Transient(rc)) && ++stalls < kMaxStalls)
            continue;
        error = rc < 0 ? -rc : EIO;
        break;
    }
    if (error == 0)
        return;

    // The ring is of no further use, but what reached the kernel may still be
    // reading into a caller's buffer or opening a file: every such request is
    // waited for before the caller gets its buffers back. Requests still in
    // the submission queue are never submitted now.
    broken_ = true;
    bool lost = false;
    stalls = 0;
    while (answered < sent) {
        io_uring_cqe* cqe = nullptr;
        const int rc = io_uring_wait_cqe(ring_.get(), &cqe);
        if (rc == 0) {
            answered += Reap(first, results, done);
            stalls = 0;
        } else if (!Transient(rc) || ++stalls >= kMaxStalls) {
            lost = true;
            break;
        }
    }
    throw RingError(error, first + sent, lost);
}

std::size_t IoRing::Reap(std::size_t first, std::span<int> results, std::span<char> done) {
    std::size_t total = 0;
    io_uring_cqe* cqes[kReapBatch];
    for (;;) {
        const unsigned n = io_uring_peek_batch_cqe(ring_.get(), cqes, kReapBatch);
        if (n == 0)
            return total;
        for (unsigned i = 0; i < n; ++i) {
            const auto index = static_cast<std::size_t>(io_uring_cqe_get_data64(cqes[i]));
            if (index >= first && index < results.size()) {
                results[index] = cqes[i]->res;
                done[index] = 1;
            }
        }
        io_uring_cq_advance(ring_.get(), n);
        total += n;
    }
}

} // namespace quelvo
