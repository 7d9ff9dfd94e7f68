#include "search/Crc32.h"

#include "ResStrings.h"
#include "platform/FileRead.h"
#include "platform/SystemText.h"
#include "platform/UniqueFd.h"
#include "search/Descriptors.h"
#include "search/Throttle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xxhash.h>
#include <zlib.h>
#if defined(__x86_64__)
// The library's dispatcher picks the widest vector unit the processor has
// (AVX-512, AVX2 or SSE2) at run time; the plain update is SSE2 only.
#include <xxh_x86dispatch.h>
#define QUELVO_XXH3_UPDATE XXH3_128bits_update_dispatch
#define QUELVO_XXH3_ONCE XXH3_128bits_dispatch
#else
#define QUELVO_XXH3_UPDATE XXH3_128bits_update
#define QUELVO_XXH3_ONCE XXH3_128bits
#endif

namespace quelvo {

namespace {

// Large sequential reads: the kernel's read-ahead does the rest.
constexpr std::size_t kBlockSize = std::size_t{256} * 1024;
// From this size on, a second reader may share the reading (see HashStriped).
constexpr std::uint64_t kStripedThreshold = std::uint64_t{8} * 1024 * 1024;
constexpr std::size_t kStripeBlock = std::size_t{256} * 1024;

using FileHandle = platform::UniqueFd;

void Warn(const ChecksumHooks& hooks, const std::string& fileName, const std::string& reason) {
    if (hooks.warn)
        hooks.warn(ResStrings::OpenFailedPrefix + fileName + ResStrings::OpenFailedMiddle + reason);
}

// Calls the caller's pump between blocks, no more often than kPumpInterval;
// the first call waits a whole interval.
struct Pump {
    explicit Pump(const ChecksumHooks& h) : hooks(h) { throttle.Restart(); }
    void Fed(std::size_t bytes) {
        total += bytes;
        if (hooks.pump && throttle.Due())
            hooks.pump();
    }
    const ChecksumHooks& hooks;
    Throttle throttle;
    std::uint64_t total = 0;
};

// One read(), retried on EINTR; a failure becomes ReadError.
std::size_t ReadBlock(int fd, unsigned char* buf, std::size_t size, const std::string& fileName) {
    const ssize_t n = platform::ReadSome(fd, buf, size);
    if (n < 0)
        throw ReadError(fileName, errno);
    return static_cast<std::size_t>(n);
}

// Small files: one thread reads and feeds both sums.
void HashInline(int fd, const std::string& fileName, ContentSummer& summer, Pump& pump) {
    thread_local const platform::ReadBuffer buffer = platform::MakeReadBuffer(kBlockSize);
    while (const std::size_t got = ReadBlock(fd, buffer.get(), kBlockSize, fileName)) {
        summer.Update(buffer.get(), got);
        pump.Fed(got);
    }
}

// Large files: a second reader, where one is lent, shares the work. Each
// reader takes the next block not yet taken and reads it with its own
// buffer, so that neither waits for the other; alone, the caller reads every
// block in turn, front to back. Each block gets its own CRC and XXH3; the
// CRCs are then joined in file order (zlib's CRC combination), and the
// content key is the XXH3 of the blocks' XXH3 digests in file order. Only
// files of one size are ever compared, and every file of a size takes the
// same way, whoever read which block, so the key is as good a content key
// as the XXH3 of the whole.
struct Block {
    std::uint64_t index = 0;
    std::uint32_t crc = 0;
    std::size_t size = 0;
    XXH128_canonical_t key{};
};

struct Striper {
    int fd;
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> atEnd{false};
    std::atomic<bool> stop{false};

    // Reads the next free block until the end of the file, a read error
    // (returned as errno, and the other reader told to stop) or a stop. A
    // block taken is always read, so no block before the end is left out.
    int Run(std::vector<Block>& out, Pump* pump) {
        const platform::ReadBuffer buffer = platform::MakeReadBuffer(kStripeBlock);
        while (!stop.load(std::memory_order_relaxed) && !atEnd.load(std::memory_order_relaxed)) {
            const std::uint64_t index = next.fetch_add(1, std::memory_order_relaxed);
            const ssize_t n = platform::ReadFullAt(fd, buffer.get(), kStripeBlock,
                                                   static_cast<off_t>(index * kStripeBlock));
            if (n < 0) {
                const int error = errno;
                stop = true;
                return error;
            }
            const auto got = static_cast<std::size_t>(n);
            if (got < kStripeBlock)
                atEnd = true; // the end of the file
            if (got == 0)
                return 0;
            Block block;
            block.index = index;
            block.size = got;
            const ContentSum sum = ContentSumOf(buffer.get(), got);
            block.crc = sum.Crc32;
            XXH128_canonicalFromHash(&block.key, XXH128_hash_t{sum.Key.low, sum.Key.high});
            out.push_back(block);
            if (pump)
                pump->Fed(got);
        }
        return 0;
    }
};

std::uint32_t HashStriped(int fd, const std::string& fileName, std::uint64_t expected,
                          ContentSummer& summer, Pump& pump, const ChecksumHooks& hooks) {
    Striper striper{fd};
    const auto blockCount = static_cast<std::size_t>(expected / kStripeBlock + 2);
    std::vector<Block> mine, lent;
    mine.reserve(blockCount);
    int lentError = 0;
    std::exception_ptr lentFailure;
    const auto share = std::make_shared<ReadShare>([&] {
        try {
            lent.reserve(blockCount / 2);
            lentError = striper.Run(lent, nullptr);
        } catch (...) {
            lentFailure = std::current_exception(); // out of memory, say
            striper.stop = true;
        }
    });
    std::thread helper;
    if (hooks.lend) {
        hooks.lend(share);
    } else {
        try {
            helper = std::thread([share] { share->Run(); });
        } catch (const std::system_error&) {
            // No thread to spare: this one reads every block.
        }
    }
    const auto takeBack = [&] {
        share->Withdraw();
        if (helper.joinable())
            helper.join();
    };
    int ownError = 0;
    try {
        ownError = striper.Run(mine, &pump);
    } catch (...) {
        striper.stop = true; // the caller's pump called the reading off
        takeBack();
        throw;
    }
    takeBack();
    if (lentFailure)
        std::rethrow_exception(lentFailure);
    if (ownError != 0 || lentError != 0)
        throw ReadError(fileName, ownError != 0 ? ownError : lentError);

    // File order, up to the first short block: a file that grows meanwhile
    // gives what it held up to there, every byte exactly once.
    std::vector<Block> blocks(mine.size() + lent.size());
    std::merge(mine.begin(), mine.end(), lent.begin(), lent.end(), blocks.begin(),
               [](const Block& a, const Block& b) { return a.index < b.index; });
    std::uint32_t crc = 0;
    std::uint64_t total = 0;
    const uLong fullBlock = crc32_combine_gen(static_cast<z_off_t>(kStripeBlock));
    for (std::size_t i = 0; i < blocks.size() && blocks[i].index == i; ++i) {
        const Block& block = blocks[i];
        crc = block.size == kStripeBlock
                  ? static_cast<std::uint32_t>(crc32_combine_op(crc, block.crc, fullBlock))
                  : static_cast<std::uint32_t>(
                        crc32_combine(crc, block.crc, static_cast<z_off_t>(block.size)));
        summer.UpdateKey(&block.key, sizeof block.key);
        total += block.size;
        if (block.size < kStripeBlock)
            break;
    }
    pump.total = total;
    return crc;
}

} // namespace

void ReadShare::Run() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Offered)
            return;
        state_ = State::Running;
    }
    work_();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::Done;
    }
    done_.notify_all();
}

void ReadShare::Withdraw() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State::Offered) {
        state_ = State::Withdrawn;
        return;
    }
    done_.wait(lock, [this] { return state_ != State::Running; });
}

namespace {

// The standard CRC-32 of data, continued from crc (0 to start). ISA-L
// presets and complements the register itself, as zlib does, and picks its
// carry-less-multiply path (up to VPCLMULQDQ on AVX-512) at run time; on
// this machine it runs about four times as fast as libdeflate 1.14's, which
// gives the same values (bench/crc_bench).
std::uint32_t CrcUpdate(std::uint32_t crc, const void* data, std::size_t size) {
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

} // namespace

ContentSum ContentSumOf(const void* data, std::size_t size) {
    const XXH128_hash_t key = QUELVO_XXH3_ONCE(data, size);
    return ContentSum{CrcUpdate(0, data, size), ContentKey{key.low64, key.high64}};
}

struct ContentSummer::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

ContentSummer::ContentSummer() : state_(std::make_unique<State>()) {
    if (!state_->xxh)
        throw std::bad_alloc();
    XXH3_128bits_reset(state_->xxh);
}

ContentSummer::~ContentSummer() = default;

void ContentSummer::Update(const void* data, std::size_t size) {
    crc_ = CrcUpdate(crc_, data, size);
    QUELVO_XXH3_UPDATE(state_->xxh, data, size);
}

void ContentSummer::UpdateKey(const void* data, std::size_t size) {
    QUELVO_XXH3_UPDATE(state_->xxh, data, size);
}

ContentSum ContentSummer::Sum() const {
    const XXH128_hash_t key = XXH3_128bits_digest(state_->xxh);
    return ContentSum{crc_, ContentKey{key.low64, key.high64}};
}

std::string CrcText(std::uint32_t crc) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(9, '$');
    for (int i = 8; i >= 1; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[crc & 0xF];
        crc >>= 4;
    }
    return text;
}

ReadError::ReadError(const std::string& fileName, int error)
    : std::runtime_error("Read error in " + fileName + ": " + platform::SystemText(error)),
      error_(error) {}

std::optional<FileDigest> FileDigestOf(const std::string& fileName, const ChecksumHooks& hooks) {
    return FileDigestAt(AT_FDCWD, fileName, fileName, hooks);
}

std::optional<FileDigest> FileDigestAt(int dirFd, const std::string& name,
                                       const std::string& fileName, const ChecksumHooks& hooks) {
    // No following a name swapped for a link (it would make a file the twin
    // of another), no waiting on a FIFO for a writer.
    const int fd = platform::OpenForReading(dirFd, name.c_str());
    if (fd < 0) {
        // Says nothing of the file: the caller may wait and try again.
        if (OutOfDescriptors(errno))
            throw ReadError(fileName, errno);
        Warn(hooks, fileName, platform::SystemText(errno));
        return std::nullopt;
    }
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Warn(hooks, fileName, platform::SystemText(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        Warn(hooks, fileName,
             S_ISDIR(st.st_mode) ? platform::SystemText(EISDIR) : "Not a regular file");
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    ContentSummer summer;
    Pump pump(hooks);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    ContentSum sum;
    if (size >= kStripedThreshold) {
        const std::uint32_t crc = HashStriped(fd, fileName, size, summer, pump, hooks);
        sum = summer.Sum();
        sum.Crc32 = crc;
    } else {
        HashInline(fd, fileName, summer, pump);
        sum = summer.Sum();
    }
    const std::uint64_t total = pump.total;

    FileDigest digest;
    digest.Crc32 = sum.Crc32;
    digest.CrcText = CrcText(sum.Crc32);
    digest.Key = sum.Key;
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

} // namespace quelvo
