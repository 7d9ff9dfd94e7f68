#pragma once
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <span>

struct io_uring;

namespace quelvo {

// The operations callers hand to the ring. A kernel may offer the ring but
// not all of them (io_uring came in 5.1; open, read and close only in 5.6).
enum class RingOp : unsigned { Open = 1u << 0, Read = 1u << 1, Close = 1u << 2 };

// How a ring is to be made; the defaults are what a program wants. The
// other settings let a test show the paths that only an older or a failing
// kernel takes.
struct RingOptions {
    bool Allow = true; // false: no ring, the callers make plain calls
    // RingOp bits to take as missing, as if the kernel did not offer them.
    unsigned Hidden = 0;
    // After this many requests (counted over the ring's life) have reached
    // the kernel, the next submission fails hard, as a broken ring would.
    std::size_t FailAfter = std::numeric_limits<std::size_t>::max();
};

// One request of a round.
struct RingRequest {
    RingOp Op = RingOp::Close;
    int Fd = -1;                // Read, Close; Open: the folder Path is in (AT_FDCWD:
                                // relative to the working folder)
    const char* Path = nullptr; // Open
    int Flags = 0;              // Open
    void* Buffer = nullptr;     // Read: Length bytes from offset 0
    unsigned Length = 0;
};

// The ring failed during a round. Every request that reached the kernel has
// been answered (its done flag is set), unless Lost: then some of them may
// still be running, and their buffers and descriptors must be left alone.
// The requests from Sent on never reached the kernel.
class RingError : public std::exception {
public:
    RingError(int error, std::size_t sent, bool lost) : Error(error), Sent(sent), Lost(lost) {}
    const char* what() const noexcept override { return "io_uring failed"; }
    int Error;
    std::size_t Sent;
    bool Lost;
};

// A submission and a completion queue shared with the kernel (liburing),
// used by one thread. Every round waits until all its requests are answered,
// so nothing is ever in flight between rounds: a buffer or a descriptor a
// round used is the caller's again once Round() returns, or throws.
class IoRing {
public:
    // A ring for rounds of up to `entries` requests, or null where the
    // kernel offers none (too old, or a sandbox forbids it) or offers none
    // of the `wanted` operations (RingOp bits).
    static std::unique_ptr<IoRing> Open(unsigned entries, unsigned wanted,
                                        const RingOptions& options = {});
    ~IoRing();
    IoRing(const IoRing&) = delete;
    IoRing& operator=(const IoRing&) = delete;

    // Whether the kernel carries out op here; the callers make the plain
    // call for one it does not.
    bool Supports(RingOp op) const { return (supported_ & static_cast<unsigned>(op)) != 0; }

    // Hands the requests to the kernel and waits for every answer: results[i]
    // gets the i-th request's result (a count, a descriptor, or -errno) and
    // done[i] becomes 1. Throws RingError when the ring fails; once that has
    // happened every later round throws at once.
    void Round(std::span<const RingRequest> requests, std::span<int> results, std::span<char> done);

private:
    IoRing() = default;
    void Chunk(std::span<const RingRequest> requests, std::size_t first, std::span<int> results,
               std::span<char> done);
    std::size_t Reap(std::size_t first, std::span<int> results, std::span<char> done);

    std::unique_ptr<io_uring> ring_;
    unsigned entries_ = 0;
    unsigned supported_ = 0;
    std::size_t sentTotal_ = 0;
    std::size_t failAfter_ = std::numeric_limits<std::size_t>::max();
    bool broken_ = false;
};

} // namespace quelvo
