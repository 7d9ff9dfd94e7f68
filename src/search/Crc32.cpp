#include "search/Crc32.h"

#include "ResStrings.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace {

// Large sequential reads: the kernel's read-ahead does the rest.
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr auto kPumpInterval = std::chrono::milliseconds(15);

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

struct StateDeleter {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

void Warn(const ChecksumHooks& hooks, const std::string& fileName, const std::string& reason) {
    if (hooks.warn)
        hooks.warn(ResStrings::OpenFailedPrefix + fileName + ResStrings::OpenFailedMiddle + reason);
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
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

    thread_local std::vector<unsigned char> buffer(kBlockSize);
    std::uint32_t crc = 0; // libdeflate presets and complements internally
    std::uint64_t total = 0;
    auto lastPump = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ReadError("Read error in " + fileName + ": " + std::strerror(errno));
        }
        if (n == 0)
            break;
        const auto got = static_cast<std::size_t>(n);
        crc = libdeflate_crc32(crc, buffer.data(), got);
        XXH3_128bits_update(state.get(), buffer.data(), got);
        total += got;
        if (hooks.pump) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastPump >= kPumpInterval) {
                hooks.pump();
                lastPump = now;
            }
        }
    }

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
