#pragma once
#include "search/Zoek_Rec.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace quelvo {

// A second reader's share of a large file, for whichever thread is free to
// take it on. The thread reading the file takes it back when it is done: a
// share not begun by then is never begun, one under way is waited for. So a
// share that no thread takes costs nothing but the offer.
class ReadShare {
public:
    explicit ReadShare(std::function<void()> work) : work_(std::move(work)) {}
    // On the lent thread.
    void Run();
    // On the reading thread, before anything the work uses goes.
    void Withdraw();

private:
    enum class State { Offered, Running, Done, Withdrawn };
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Offered;
    std::function<void()> work_;
};

// What the checksum routine needs from its caller.
struct ChecksumHooks {
    // Receives the warning when a file cannot be opened:
    // "Openen van " + path + " is mislukt: " + the system's reason.
    std::function<void(const std::string&)> warn;
    // Called between blocks, no more often than about every 15 ms, so that a
    // window can service its events while a large file is read.
    std::function<void()> pump;
    // Offers the second reader's share of a large file to another thread,
    // which calls ReadShare::Run() when it gets to it. Unset: a thread is
    // started for it. Whoever lends decides how many threads read at once;
    // the key is the same however the blocks were shared out.
    std::function<void(const std::shared_ptr<ReadShare>&)> lend;
};

// A read that failed in the middle of a file. The search takes the file for
// unreadable: nobody's twin, with a warning.
class ReadError : public std::runtime_error {
public:
    ReadError(const std::string& fileName, int error);
    int Error() const { return error_; } // the read's errno

private:
    int error_;
};

// Everything one pass over a file yields.
struct FileDigest {
    std::uint32_t Crc32 = 0;
    std::string CrcText; // "$" + eight upper-case hex digits
    // XXH3 128-bit of the same bytes; from 8 MiB on, of the XXH3 128-bit
    // digests of its 256 KiB blocks in order (so that two threads can share
    // a large file). Files are only ever compared with files of their size.
    ContentKey Key;
    std::uint64_t Size = 0;   // bytes fed, i.e. the file's size when read
    std::uint64_t Device = 0; // identity of the file that was read
    std::uint64_t Inode = 0;
};

// The two sums every byte of a file goes through: the standard CRC-32
// (IEEE 802.3, as zip and PNG) and XXH3 128-bit as the content key. Every
// reader of file content gets them here, so a file's sums are the same
// whichever way it was read.
struct ContentSum {
    std::uint32_t Crc32 = 0;
    ContentKey Key;
};

// The sums of bytes held at once.
ContentSum ContentSumOf(const void* data, std::size_t size);

// The sums of bytes fed in pieces, in order: the same as ContentSumOf() of
// all of them.
class ContentSummer {
public:
    ContentSummer();
    ~ContentSummer();
    ContentSummer(const ContentSummer&) = delete;
    ContentSummer& operator=(const ContentSummer&) = delete;
    void Update(const void* data, std::size_t size);
    // Feeds the content key only (a large file's block keys, see Crc32.cpp).
    void UpdateKey(const void* data, std::size_t size);
    ContentSum Sum() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint32_t crc_ = 0;
};

// "$" and the eight upper-case hexadecimal digits of a CRC-32.
std::string CrcText(std::uint32_t crc);

// One pass over the whole file, every byte read once (from 8 MiB on with
// the help of a second reader, when one is lent): the standard CRC-32
// (IEEE 802.3, as zip and PNG) and the 128-bit content key. Opens
// read-only, never follows a symbolic link, and refuses anything but a
// regular file (a FIFO or device is a failure, not a hang). A file that
// cannot be opened gives the warning and no digest; a read error in the
// middle throws ReadError, and so does an open refused for want of
// descriptors (which says nothing of the file).
std::optional<FileDigest> FileDigestOf(const std::string& fileName,
                                       const ChecksumHooks& hooks = {});
// The same for the file `name` in the open folder dirFd; shownName is the
// path the warning and the error give (a path that may be too long to open).
std::optional<FileDigest> FileDigestAt(int dirFd, const std::string& name,
                                       const std::string& shownName,
                                       const ChecksumHooks& hooks = {});

// The checksum text of a whole file, or none when it cannot be opened.
std::optional<std::string> FileCrcText(const std::string& fileName,
                                       const ChecksumHooks& hooks = {});

} // namespace quelvo
