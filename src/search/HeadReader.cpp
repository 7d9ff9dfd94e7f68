#include "search/HeadReader.h"

#include "platform/FileRead.h"
#include "search/FileStamp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quelvo {

namespace {

// A ring read asks for no more than this; a longer want is read on by hand.
constexpr std::size_t kMaxRingRead = std::size_t{1} << 30;

// Reads from offset `from` on until `want` bytes are in or the file ends.
// Returns 0, or the errno of a failed read.
int ReadOn(int fd, HeadRead& r, std::size_t from) {
    r.Got = from;
    while (r.Got < r.Want) {
        const ssize_t n =
            platform::ReadSomeAt(fd, r.Buffer + r.Got, r.Want - r.Got, static_cast<off_t>(r.Got));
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

} // namespace

// statx on the descriptor, not fstat: the same answer, and a thread
// sanitizer, which never sees the ring close a descriptor, then does not
// take the next file given that number for one shared between threads.
bool StatusOf(int fd, struct statx& status) {
    return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kStampFields, &status) == 0;
}

namespace {

int OpenPlain(HeadRead& r) {
    const int fd = platform::OpenForReading(r.Dir, r.Path);
    if (fd < 0)
        r.Error = errno;
    return fd;
}

// Takes a ring read's answer; `staged` holds the bytes it brought.
void TakeRingRead(HeadRead& r, int fd, int res, const unsigned char* staged) {
    if (res > 0)
        std::memcpy(r.Buffer, staged, static_cast<std::size_t>(res));
    if (res >= 0 && (static_cast<std::size_t>(res) == r.Want ||
                     static_cast<std::size_t>(res) == r.Expected || res == 0)) {
        r.Got = static_cast<std::size_t>(res);
    } else if (res == -EAGAIN || res == -EINTR || res > 0) {
        // The queue does not wait for a page that is not in memory yet (the
        // file was opened non-blocking) and may stop short of the end: the
        // rest is read the plain way, which waits as it should.
        r.Error = ReadOn(fd, r, res > 0 ? static_cast<std::size_t>(res) : 0);
    } else {
        r.Error = -res;
    }
}

} // namespace

HeadReader::HeadReader(bool allowRing) : HeadReader(RingOptions{allowRing}) {}

HeadReader::HeadReader(const RingOptions& ring) {
    ring_ = IoRing::Open(kMaxBatch,
                         static_cast<unsigned>(RingOp::Open) | static_cast<unsigned>(RingOp::Read) |
                             static_cast<unsigned>(RingOp::Close),
                         ring);
}

HeadReader::~HeadReader() = default;

void HeadReader::Read(std::span<HeadRead> reads) {
    for (HeadRead& r : reads) {
        r.Opened = false;
        r.Error = 0;
        r.Got = 0;
        r.HasStatus = false;
    }
    for (std::size_t at = 0; at < reads.size(); at += kMaxBatch)
        ReadBatch(reads.subspan(at, std::min(kMaxBatch, reads.size() - at)));
}

// Every request that reached the kernel has been answered, unless the error
// says otherwise; the rest of the work goes by plain calls.
void HeadReader::RingFailed(const RingError& error) {
    if (error.Lost) {
        // Reads that could not be waited for may still land in the staging
        // buffer: it is given up, never freed or reused.
        (void)staging_.release();
        stagingBytes_ = 0;
    }
    ring_.reset();
}

unsigned char* HeadReader::Staging(std::size_t bytes) {
    if (stagingBytes_ < bytes) {
        // Nothing is in flight between rounds: the old buffer may go.
        staging_ = platform::MakeReadBuffer(bytes);
        stagingBytes_ = bytes;
    }
    return staging_.get();
}

void HeadReader::ReadBatch(std::span<HeadRead> reads) {
    const std::size_t n = reads.size();
    int fds[kMaxBatch];
    RingRequest requests[kMaxBatch];
    int results[kMaxBatch];
    char done[kMaxBatch];
    const std::span<const RingRequest> asked(requests, n);
    const std::span<int> answers(results, n);
    const std::span<char> answered(done, n);

    // Room for the ring's reads, before anything is opened: running out of
    // memory then leaves no descriptor behind.
    std::size_t offsets[kMaxBatch];
    std::size_t stagingBytes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        offsets[i] = stagingBytes;
        stagingBytes += platform::AlignedForReading(std::min(reads[i].Want, kMaxRingRead));
    }
    unsigned char* const staging = Uses(RingOp::Read) ? Staging(stagingBytes) : nullptr;

    // Opens.
    std::fill_n(done, n, char{0});
    const int openFlags = platform::ReadOpenFlags();
    if (Uses(RingOp::Open)) {
        for (std::size_t i = 0; i < n; ++i)
            requests[i] = RingRequest{RingOp::Open, reads[i].Dir, reads[i].Path, openFlags};
        try {
            ring_->Round(asked, answers, answered);
        } catch (const RingError& e) {
            RingFailed(e);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        HeadRead& r = reads[i];
        // Opened plainly: a request that never reached the kernel (or, on a
        // lost ring, may have: the descriptor it gave is then out of reach),
        // and one refused the flag that keeps access times.
        if (!done[i] || (results[i] < 0 && platform::RetryWithoutNoAtime(openFlags, -results[i]))) {
            fds[i] = OpenPlain(r);
        } else if (results[i] >= 0) {
            fds[i] = results[i];
        } else {
            fds[i] = -1;
            r.Error = -results[i];
        }
        r.Opened = fds[i] >= 0;
    }
    std::size_t opened[kMaxBatch]; // positions in reads of the open files
    std::size_t openCount = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (fds[i] >= 0)
            opened[openCount++] = i;

    // Reads, into the staging buffer where the ring does them.
    std::fill_n(done, openCount, char{0});
    if (Uses(RingOp::Read)) {
        for (std::size_t k = 0; k < openCount; ++k) {
            const std::size_t i = opened[k];
            requests[k] = RingRequest{RingOp::Read,
                                      fds[i],
                                      nullptr,
                                      0,
                                      staging + offsets[i],
                                      static_cast<unsigned>(std::min(reads[i].Want, kMaxRingRead))};
        }
        try {
            ring_->Round(asked.first(openCount), answers.first(openCount),
                         answered.first(openCount));
        } catch (const RingError& e) {
            RingFailed(e);
        }
    }
    for (std::size_t k = 0; k < openCount; ++k) {
        const std::size_t i = opened[k];
        if (done[k])
            TakeRingRead(reads[i], fds[i], results[k], staging + offsets[i]);
        else
            reads[i].Error = ReadOn(fds[i], reads[i], 0);
    }

    // The status of what was read, from the open file: no path lookup, and
    // no doubt about which file it describes.
    for (std::size_t k = 0; k < openCount; ++k) {
        HeadRead& r = reads[opened[k]];
        if (r.WantStatus && r.Error == 0)
            r.HasStatus = StatusOf(fds[opened[k]], r.Status);
    }

    // Closes.
    std::size_t closeByHandFrom = 0;
    if (Uses(RingOp::Close)) {
        for (std::size_t k = 0; k < openCount; ++k)
            requests[k] = RingRequest{RingOp::Close, fds[opened[k]]};
        closeByHandFrom = openCount;
        try {
            ring_->Round(asked.first(openCount), answers.first(openCount),
                         answered.first(openCount));
        } catch (const RingError& e) {
            // What reached the kernel is closed (or, on a lost ring, may be):
            // closing a number twice could close a file opened since.
            closeByHandFrom = e.Sent;
            RingFailed(e);
        }
    }
    for (std::size_t k = closeByHandFrom; k < openCount; ++k)
        ::close(fds[opened[k]]);
}

} // namespace quelvo
