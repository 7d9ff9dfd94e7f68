#pragma once
#include "platform/FileRead.h"
#include "search/IoRing.h"

#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <span>
#include <sys/stat.h>

namespace quelvo {

// One file whose first bytes are wanted.
struct HeadRead {
    const char* Path = nullptr;      // zero-ended, valid during Read()
    std::size_t Want = 0;            // bytes asked for, read from offset 0
    unsigned char* Buffer = nullptr; // room for Want bytes
    // The count the caller expects (Want, or one less to see a file that
    // grew): a read that brings it is not continued to prove the end.
    std::size_t Expected = 0;
    int Dir = AT_FDCWD; // the folder a relative Path is in
    // Also wanted: the status of the file read (at least its inode, size,
    // modification and change times), taken from its descriptor once the
    // read is done.
    bool WantStatus = false;
    // Results.
    bool Opened = false; // false: Error is the open's errno
    int Error = 0;       // the open's or the read's errno; 0 when the read went well
    // Bytes read: fewer than Want at the end of the file, or when Expected
    // came in one go.
    std::size_t Got = 0;
    // With WantStatus, after a read that went well: whether Status holds the
    // file's status as it was read.
    bool HasStatus = false;
    struct statx Status {};
};

// The status a read asks for (WantStatus), of an open descriptor.
bool StatusOf(int fd, struct statx& status);

// Reads the start of many files: open (never following a symbolic link, never
// waiting on a FIFO), one read, close. Small files are most of a large tree,
// and for them the system calls cost far more than the bytes: where the
// kernel offers an io_uring, a whole batch is opened with one call, read with
// the next and closed with a third. Where it lacks the ring or one of those
// operations (an old kernel, a sandbox), or the ring breaks down, the same
// work is done one call at a time, with the same results.
//
// A path that is not a regular file reads short or fails with an errno
// (ESPIPE, EISDIR, EAGAIN...); callers compare Got with the size they expect.
// One reader per thread.
class HeadReader {
public:
    explicit HeadReader(bool allowRing = true);
    explicit HeadReader(const RingOptions& ring);
    ~HeadReader();
    HeadReader(const HeadReader&) = delete;
    HeadReader& operator=(const HeadReader&) = delete;

    // Largest batch Read() takes in one go; longer spans are read in pieces.
    static constexpr std::size_t kMaxBatch = 64;

    void Read(std::span<HeadRead> reads);
    bool Batched() const { return ring_ != nullptr; }

private:
    void ReadBatch(std::span<HeadRead> reads);
    bool Uses(RingOp op) const { return ring_ && ring_->Supports(op); }
    void RingFailed(const RingError& error);
    unsigned char* Staging(std::size_t bytes);

    std::unique_ptr<IoRing> ring_;
    // The ring reads into this, never into the caller's buffers: should the
    // ring break down with reads that cannot be waited for, they land here,
    // and this is then given up, not reused.
    platform::ReadBuffer staging_;
    std::size_t stagingBytes_ = 0;
};

} // namespace quelvo
