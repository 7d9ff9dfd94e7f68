#include "search/HashPool.h"

#include "ResStrings.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace {

// Thrown through the checksum routine's pump to abandon a file at once.
struct Cancelled {};

// Results travel in batches: one wake-up of the collecting thread per batch.
constexpr std::size_t kBatch = 16;

using Fd = platform::UniqueFd;

std::string OpenFailed(const std::string& path, const char* reason) {
    return ResStrings::OpenFailedPrefix + path + ResStrings::OpenFailedMiddle + reason;
}

std::string Changed(const std::string& path) {
    return OpenFailed(path, "the file changed while the search was running");
}

// The job with its full path; storage holds the path while the job is used.
HashJob WithFullPath(const HashJob& job, std::string& storage) {
    if (job.Folder == nullptr)
        return job;
    storage.assign(job.Folder).append(job.Path);
    HashJob full = job;
    full.Folder = nullptr;
    full.Path = storage.c_str();
    return full;
}

} // namespace

namespace {

// Opens the file the walk saw and reads up to want bytes from its start into
// buffer (want + 1 bytes of room: one byte more than expected shows growth).
// Returns the count read, or -1 with result.Warning set.
long ReadHead(const HashJob& job, unsigned char* buffer, std::size_t want, HashResult& result) {
    // O_NONBLOCK: opening a FIFO swapped in for the file must not wait.
    Fd fd(::open(job.Path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        result.Warning = OpenFailed(job.Path, std::strerror(errno));
        return -1;
    }
    struct stat st {};
    const bool same = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<std::uint64_t>(st.st_dev) == job.Device &&
                      static_cast<std::uint64_t>(st.st_ino) == job.Inode &&
                      static_cast<std::uint64_t>(st.st_size) == job.Size;
    if (!same) {
        result.Warning = Changed(job.Path);
        return -1;
    }
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd.get(), buffer + got, want - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ReadError(std::string("Read error in ") + job.Path + ": " + std::strerror(errno));
        got += static_cast<std::size_t>(n);
        // A regular file reads short only at its end: no second call to
        // learn what the first already told.
        if (n == 0 || got < want)
            break;
    }
    return static_cast<long>(got);
}

} // namespace

HashResult PrefixHashOf(const HashJob& given) {
    std::string storage;
    const HashJob job = WithFullPath(given, storage);
    HashResult result;
    result.Index = job.Index;
    result.PrefixOnly = true;
    unsigned char buffer[PrefixBytes];
    const std::size_t want =
        job.Size < PrefixBytes ? static_cast<std::size_t>(job.Size) : PrefixBytes;
    const long got = ReadHead(job, buffer, want, result);
    if (got < 0)
        return result;
    if (static_cast<std::size_t>(got) != want) {
        result.Warning = Changed(job.Path);
        return result;
    }
    result.Prefix = XXH3_64bits(buffer, want);
    result.Ok = true;
    return result;
}

HashResult FullHashOf(const HashJob& given, const ChecksumHooks& hooks) {
    std::string storage;
    const HashJob job = WithFullPath(given, storage);
    HashResult result;
    result.Index = job.Index;
    if (job.Size <= PrefixBytes) {
        // Most files are small: open, check, one read, close.
        unsigned char buffer[PrefixBytes + 1];
        const std::size_t want = static_cast<std::size_t>(job.Size);
        const long got = ReadHead(job, buffer, want + 1, result);
        if (got < 0)
            return result;
        if (static_cast<std::size_t>(got) != want) {
            result.Warning = Changed(job.Path);
            return result;
        }
        const std::uint32_t crc = libdeflate_crc32(0, buffer, want);
        const XXH128_hash_t key = XXH3_128bits(buffer, want);
        result.Digest.Crc32 = crc;
        result.Digest.CrcText = CrcText(crc);
        result.Digest.Key = ContentKey{key.low64, key.high64};
        result.Digest.Size = want;
        result.Digest.Device = job.Device;
        result.Digest.Inode = job.Inode;
        result.Ok = true;
        return result;
    }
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

HashPool::HashPool(unsigned threads) {
    if (threads == 0)
        threads = 1;
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

HashPool::~HashPool() {
    Cancel();
    for (std::thread& t : threads_)
        t.join();
}

void HashPool::Add(std::vector<HashJob>& jobs) {
    if (jobs.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.insert(jobs_.end(), jobs.begin(), jobs.end());
        added_ += jobs.size();
    }
    jobs.clear();
    jobsReady_.notify_all();
}

void HashPool::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    jobsReady_.notify_all();
}

void HashPool::Cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_.store(true);
    }
    jobsReady_.notify_all();
}

void HashPool::Work() {
    ChecksumHooks hooks;
    hooks.pump = [this] {
        if (cancelled_.load(std::memory_order_relaxed))
            throw Cancelled{};
    };
    std::vector<HashJob> mine;
    std::vector<HashResult> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            jobsReady_.wait(lock,
                            [this] { return cancelled_.load() || finished_ || !jobs_.empty(); });
            if (cancelled_.load() || jobs_.empty())
                return; // cancelled, or finished with nothing left
            const auto n = static_cast<std::ptrdiff_t>(std::min(kBatch, jobs_.size()));
            mine.assign(jobs_.begin(), jobs_.begin() + n);
            jobs_.erase(jobs_.begin(), jobs_.begin() + n);
        }
        for (const HashJob& job : mine) {
            if (cancelled_.load())
                return;
            try {
                batch.push_back(job.PrefixOnly ? PrefixHashOf(job) : FullHashOf(job, hooks));
            } catch (const Cancelled&) {
                return;
            } catch (...) {
                HashResult failed;
                failed.Index = job.Index;
                failed.Error = std::current_exception();
                batch.push_back(std::move(failed));
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (HashResult& r : batch)
                done_.push_back(std::move(r));
        }
        batch.clear();
        resultsReady_.notify_one();
    }
}

bool HashPool::Collect(std::vector<HashResult>& out, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_.empty() && timeout.count() > 0 && !(finished_ && delivered_ == added_))
        resultsReady_.wait_for(lock, timeout, [this] { return !done_.empty(); });
    for (HashResult& r : done_)
        out.push_back(std::move(r));
    delivered_ += done_.size();
    done_.clear();
    return !(finished_ && delivered_ == added_);
}
