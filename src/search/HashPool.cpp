#include "search/HashPool.h"

#include "ResStrings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace {

// Thrown through the checksum routine's pump to abandon a file at once.
struct Cancelled {};

std::string OpenFailed(const std::string& path, const char* reason) {
    return ResStrings::OpenFailedPrefix + path + ResStrings::OpenFailedMiddle + reason;
}

std::string Changed(const std::string& path) {
    return OpenFailed(path, "the file changed while the search was running");
}

} // namespace

HashResult PrefixHashOf(const HashJob& job) {
    HashResult result;
    result.Index = job.Index;
    result.PrefixOnly = true;
    const int fd =
        ::open(job.Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.Warning = OpenFailed(job.Path, std::strerror(errno));
        return result;
    }
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<std::uint64_t>(st.st_dev) == job.Device &&
                      static_cast<std::uint64_t>(st.st_ino) == job.Inode &&
                      static_cast<std::uint64_t>(st.st_size) == job.Size;
    if (!same) {
        ::close(fd);
        result.Warning = Changed(job.Path);
        return result;
    }
    unsigned char buffer[PrefixBytes];
    std::size_t got = 0;
    const std::size_t want =
        job.Size < PrefixBytes ? static_cast<std::size_t>(job.Size) : PrefixBytes;
    while (got < want) {
        const ssize_t n = ::pread(fd, buffer + got, want - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw ReadError("Read error in " + job.Path + ": " + std::strerror(err));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != want) {
        result.Warning = Changed(job.Path);
        return result;
    }
    result.Prefix = XXH3_64bits(buffer, got);
    result.Ok = true;
    return result;
}

HashResult FullHashOf(const HashJob& job, const ChecksumHooks& hooks) {
    HashResult result;
    result.Index = job.Index;
    ChecksumHooks own = hooks;
    own.warn = [&result](const std::string& text) { result.Warning = text; };
    auto digest = FileDigestOf(job.Path, own);
    if (!digest)
        return result;
    if (digest->Device != job.Device || digest->Inode != job.Inode || digest->Size != job.Size) {
        result.Warning = Changed(job.Path);
        return result;
    }
    result.Digest = std::move(*digest);
    result.Ok = true;
    return result;
}

HashPool::HashPool(std::vector<HashJob> jobs, unsigned threads) : jobs_(std::move(jobs)) {
    if (threads == 0)
        threads = 1;
    if (threads > jobs_.size())
        threads = static_cast<unsigned>(jobs_.size());
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

HashPool::~HashPool() {
    Cancel();
    for (std::thread& t : threads_)
        t.join();
}

void HashPool::Cancel() {
    cancelled_.store(true);
}

void HashPool::Work() {
    ChecksumHooks hooks;
    hooks.pump = [this] {
        if (cancelled_.load(std::memory_order_relaxed))
            throw Cancelled{};
    };
    for (;;) {
        const std::size_t i = next_.fetch_add(1);
        if (i >= jobs_.size() || cancelled_.load())
            break;
        const HashJob& job = jobs_[i];
        HashResult result;
        try {
            result = job.PrefixOnly ? PrefixHashOf(job) : FullHashOf(job, hooks);
        } catch (const Cancelled&) {
            break;
        } catch (...) {
            result = HashResult{};
            result.Index = job.Index;
            result.Error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.push_back(std::move(result));
        }
        ready_.notify_one();
    }
}

bool HashPool::Collect(std::vector<HashResult>& out, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_.empty() && delivered_ < jobs_.size())
        ready_.wait_for(lock, timeout, [this] { return !done_.empty(); });
    for (HashResult& r : done_)
        out.push_back(std::move(r));
    delivered_ += done_.size();
    done_.clear();
    return delivered_ < jobs_.size();
}
