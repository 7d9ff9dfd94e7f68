#include "search/Crc32.h"

#include "ResStrings.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xxhash.h>
#if defined(__x86_64__)
// The library's dispatcher picks the widest vector unit the processor has
// (AVX-512, AVX2 or SSE2) at run time; the plain update is SSE2 only.
#include <xxh_x86dispatch.h>
#define QUELVO_XXH3_UPDATE XXH3_128bits_update_dispatch
#else
#define QUELVO_XXH3_UPDATE XXH3_128bits_update
#endif

namespace {

// Large sequential reads: the kernel's read-ahead does the rest.
constexpr std::size_t kBlockSize = 256 * 1024;
// From this size on, the CRC runs on a second thread (see HashPipelined).
constexpr std::uint64_t kPipelineThreshold = 8 * 1024 * 1024;
constexpr std::size_t kPipelineBlock = 256 * 1024;
constexpr auto kPumpInterval = std::chrono::milliseconds(15);

using FileHandle = platform::UniqueFd;

struct StateDeleter {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

void Warn(const ChecksumHooks& hooks, const std::string& fileName, const std::string& reason) {
    if (hooks.warn)
        hooks.warn(ResStrings::OpenFailedPrefix + fileName + ResStrings::OpenFailedMiddle + reason);
}

// Calls the caller's pump between blocks, no more often than kPumpInterval.
struct Pump {
    explicit Pump(const ChecksumHooks& h) : hooks(h), last(std::chrono::steady_clock::now()) {}
    void Fed(std::size_t bytes) {
        total += bytes;
        if (!hooks.pump)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last >= kPumpInterval) {
            hooks.pump();
            last = now;
        }
    }
    const ChecksumHooks& hooks;
    std::chrono::steady_clock::time_point last;
    std::uint64_t total = 0;
};

// read() that retries on EINTR and turns a failure into ReadError.
std::size_t ReadBlock(int fd, unsigned char* buf, std::size_t size, const std::string& fileName) {
    for (;;) {
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw ReadError("Read error in " + fileName + ": " + std::strerror(errno));
    }
}

// Small files: one thread reads and feeds both sums.
std::uint32_t HashInline(int fd, const std::string& fileName, XXH3_state_t& state, Pump& pump) {
    thread_local std::vector<unsigned char> buffer(kBlockSize);
    std::uint32_t crc = 0; // libdeflate presets and complements internally
    while (const std::size_t got = ReadBlock(fd, buffer.data(), buffer.size(), fileName)) {
        crc = libdeflate_crc32(crc, buffer.data(), got);
        QUELVO_XXH3_UPDATE(&state, buffer.data(), got);
        pump.Fed(got);
    }
    return crc;
}

// Waits until ready() holds: spins briefly (the other side is usually a
// block away), then yields the processor.
template <class Ready> void WaitFor(Ready ready) {
    for (int spins = 0; !ready(); ++spins) {
        if (spins > 64)
            std::this_thread::yield();
    }
}

// Large files: the CRC is the slowest of the three steps (read, CRC, XXH3),
// so a second thread computes it while this one reads the next block and
// feeds the content key. Blocks travel through a small ring; a slot is
// refilled only after the CRC thread has finished with it. Hand-over is by
// two counters, without locks: a sleeping wait per block would cost more
// than the CRC of the block.
std::uint32_t HashPipelined(int fd, const std::string& fileName, XXH3_state_t& state, Pump& pump) {
    constexpr std::size_t kSlots = 4;
    struct Slot {
        std::vector<unsigned char> data = std::vector<unsigned char>(kPipelineBlock);
        std::size_t size = 0;
    };
    std::vector<Slot> ring(kSlots);
    std::atomic<std::size_t> produced{0}; // blocks handed to the CRC thread
    std::atomic<std::size_t> consumed{0}; // blocks the CRC thread is done with
    std::atomic<bool> finished{false};    // no more blocks will come
    std::uint32_t crc = 0;

    std::thread crcThread([&] {
        std::uint32_t local = 0;
        for (std::size_t next = 0;; ++next) {
            WaitFor([&] {
                return produced.load(std::memory_order_acquire) > next ||
                       finished.load(std::memory_order_acquire);
            });
            if (produced.load(std::memory_order_acquire) <= next)
                break;
            const Slot& slot = ring[next % kSlots];
            local = libdeflate_crc32(local, slot.data.data(), slot.size);
            consumed.store(next + 1, std::memory_order_release);
        }
        crc = local;
    });

    auto finish = [&] {
        finished.store(true, std::memory_order_release);
        crcThread.join();
    };

    try {
        for (std::size_t block = 0;; ++block) {
            WaitFor([&] { return block - consumed.load(std::memory_order_acquire) < kSlots; });
            Slot& slot = ring[block % kSlots];
            slot.size = ReadBlock(fd, slot.data.data(), slot.data.size(), fileName);
            if (slot.size == 0)
                break;
            produced.store(block + 1, std::memory_order_release);
            QUELVO_XXH3_UPDATE(&state, slot.data.data(), slot.size);
            pump.Fed(slot.size);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return crc;
}

} // namespace

std::string CrcText(std::uint32_t crc) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(9, '$');
    for (int i = 8; i >= 1; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[crc & 0xF];
        crc >>= 4;
    }
    return text;
}

std::optional<FileDigest> FileDigestOf(const std::string& fileName, const ChecksumHooks& hooks) {
    // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; O_NOFOLLOW
    // keeps a name swapped for a link from making a file the twin of another.
    const int fd =
        ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        Warn(hooks, fileName, std::strerror(errno));
        return std::nullopt;
    }
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Warn(hooks, fileName, std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        Warn(hooks, fileName, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
    if (!state)
        throw std::bad_alloc();
    XXH3_128bits_reset(state.get());

    Pump pump(hooks);
    const std::uint32_t crc = static_cast<std::uint64_t>(st.st_size) >= kPipelineThreshold
                                  ? HashPipelined(fd, fileName, *state, pump)
                                  : HashInline(fd, fileName, *state, pump);
    const std::uint64_t total = pump.total;

    const XXH128_hash_t h = XXH3_128bits_digest(state.get());
    FileDigest digest;
    digest.Crc32 = crc;
    digest.CrcText = CrcText(crc);
    digest.Key = ContentKey{h.low64, h.high64};
    digest.Size = total;
    digest.Device = static_cast<std::uint64_t>(st.st_dev);
    digest.Inode = static_cast<std::uint64_t>(st.st_ino);
    return digest;
}

std::optional<std::string> FileCrcText(const std::string& fileName, const ChecksumHooks& hooks) {
    auto digest = FileDigestOf(fileName, hooks);
    if (!digest)
        return std::nullopt;
    return std::move(digest->CrcText);
}
