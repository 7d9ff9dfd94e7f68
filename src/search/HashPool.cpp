#include "search/HashPool.h"

#include "ResStrings.h"
#include "platform/FileRead.h"
#include "platform/SystemText.h"
#include "platform/UniqueFd.h"
#include "search/Cancellation.h"
#include "search/Descriptors.h"
#include "search/HeadReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace quelvo {

namespace {

// Results travel in batches: one wake-up of the collecting thread per batch.
constexpr std::size_t kBatch = HeadReader::kMaxBatch;

std::string OpenFailed(const std::string& path, const std::string& reason) {
    return ResStrings::OpenFailedPrefix + path + ResStrings::OpenFailedMiddle + reason;
}

std::string Changed(const std::string& path) {
    return OpenFailed(path, ResStrings::FileChangedReason);
}

std::function<int(const std::string&)>& ReadFault() {
    static std::function<int(const std::string&)> fault;
    return fault;
}

int FaultFor(const char* path) {
    const auto& fault = ReadFault();
    return fault ? fault(path) : 0;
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

// What a small or prefix read asks for: one byte more than expected (up to
// PrefixBytes), so that a file that grew since the walk shows it.
std::size_t WantOf(const HashJob& job) {
    const std::uint64_t want = job.PrefixOnly ? std::min(job.Size + 1, PrefixBytes)
                                              : std::min(job.Size, SmallFileBytes) + 1;
    return static_cast<std::size_t>(want);
}

std::size_t ExpectedOf(const HashJob& job) {
    return static_cast<std::size_t>(job.PrefixOnly ? std::min(job.Size, PrefixBytes) : job.Size);
}

bool ReadByHead(const HashJob& job) {
    return job.PrefixOnly || job.Size <= SmallFileBytes;
}

// Turns what the reader brought of a small file (its whole content) or a
// large one's first PrefixBytes into the job's result. path: the full path.
// A path that turned into something else (a FIFO, a folder) has changed; a
// file that cannot be read is unreadable. Either way only this file fails.
HashResult FromHead(const HashJob& job, const HeadRead& read, const char* path) {
    HashResult result;
    result.Index = job.Index;
    result.PrefixOnly = job.PrefixOnly;
    if (!read.Opened) {
        // Tried again already (RetryForDescriptors): left out, the file
        // would take its twins out of the result with it.
        if (OutOfDescriptors(read.Error))
            result.Error = std::make_exception_ptr(DescriptorsExhausted(path, read.Error));
        else
            result.Warning = OpenFailed(path, platform::SystemText(read.Error));
        return result;
    }
    const int fault = FaultFor(path);
    switch (fault != 0 ? fault : read.Error) {
    case 0:
        break;
    case ESPIPE:
    case EISDIR:
    case EINVAL:
    case EAGAIN:
    case ENXIO:
        result.Warning = Changed(path);
        return result;
    default:
        result.Warning = OpenFailed(path, platform::SystemText(fault != 0 ? fault : read.Error));
        return result;
    }
    const std::size_t expected = ExpectedOf(job);
    if (read.Got != expected) {
        result.Warning = Changed(path);
        return result;
    }
    if (job.PrefixOnly) {
        result.Prefix = XXH3_64bits(read.Buffer, expected);
    } else {
        const ContentSum sum = ContentSumOf(read.Buffer, expected);
        result.Digest.Crc32 = sum.Crc32;
        result.Digest.CrcText = CrcText(sum.Crc32);
        result.Digest.Key = sum.Key;
        result.Digest.Size = expected;
        result.Digest.Device = job.Device;
        result.Digest.Inode = job.Inode;
    }
    if (read.HasStatus) {
        result.Stamped = true;
        result.ReadStamp = StampOf(read.Status);
    }
    result.Ok = true;
    return result;
}

// A large file, read whole by the checksum routine, which checks the open
// file's identity itself. dirFd: the folder to open its name in (AT_FDCWD:
// the path is opened as it is).
HashResult FullHashOfLarge(const HashJob& job, const ChecksumHooks& hooks, int dirFd = AT_FDCWD) {
    std::string storage;
    const HashJob full = WithFullPath(job, storage);
    HashResult result;
    result.Index = job.Index;
    ChecksumHooks own = hooks;
    own.warn = [&result](const std::string& text) { result.Warning = text; };
    std::optional<FileDigest> digest;
    for (unsigned attempt = 0;; ++attempt) {
        try {
            if (const int fault = FaultFor(full.Path))
                throw ReadError(full.Path, fault);
            digest = dirFd == AT_FDCWD ? FileDigestOf(full.Path, own)
                                       : FileDigestAt(dirFd, job.Path, full.Path, own);
            break;
        } catch (const ReadError& e) {
            // Out of descriptors: the other threads give theirs back soon.
            if (OutOfDescriptors(e.Error()) && WaitForDescriptors(attempt))
                continue;
            if (OutOfDescriptors(e.Error()))
                result.Error = std::make_exception_ptr(DescriptorsExhausted(full.Path, e.Error()));
            else
                result.Warning = OpenFailed(full.Path, platform::SystemText(e.Error()));
            return result;
        }
    }
    if (!digest)
        return result;
    if (digest->Device != job.Device || digest->Inode != job.Inode || digest->Size != job.Size) {
        result.Warning = Changed(full.Path);
        return result;
    }
    result.Digest = std::move(*digest);
    result.Ok = true;
    return result;
}

// The folders of recent jobs, held open: a file is then opened by its name
// in its folder, one step of path lookup instead of one for each folder
// above it. A job's folder text is kept by the caller, unchanged and one
// for each folder, while the pool runs, so its address names the folder.
//
// A descriptor handed out during a batch stays open until the batch is
// read: only folders no read of the batch uses are closed to make room,
// and with none such the file is opened by its full path instead.
class FolderFds {
public:
    FolderFds() = default;
    FolderFds(const FolderFds&) = delete;
    FolderFds& operator=(const FolderFds&) = delete;
    ~FolderFds() {
        for (const Held& h : held_)
            ::close(h.Fd);
    }
    void BeginBatch() { batchStart_ = ++clock_; }
    // Gives every held folder back, between batches: their descriptors are
    // wanted for files.
    void Release() {
        for (const Held& h : held_)
            ::close(h.Fd);
        held_.clear();
    }
    // Whether the folder is held now (no descriptor is opened for it).
    bool Holds(const char* folder) const {
        return std::any_of(held_.begin(), held_.end(),
                           [folder](const Held& h) { return h.Folder == folder; });
    }
    // The folder's descriptor, or AT_FDCWD: open by the full path then (a
    // folder that cannot be opened fails its files as their paths do).
    int Of(const char* folder) {
        Held* spare = nullptr;
        for (Held& h : held_) {
            if (h.Folder == folder) {
                h.Used = ++clock_;
                return h.Fd;
            }
            if (h.Used < batchStart_ && (spare == nullptr || h.Used < spare->Used))
                spare = &h;
        }
        if (held_.size() == kHeld && spare == nullptr)
            return AT_FDCWD;
        std::string path(folder);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back(); // a trailing separator would follow a link
        const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return AT_FDCWD;
        if (held_.size() < kHeld) {
            held_.push_back({folder, fd, ++clock_});
        } else {
            ::close(spare->Fd);
            *spare = {folder, fd, ++clock_};
        }
        return fd;
    }

private:
    static constexpr std::size_t kHeld = 16;
    struct Held {
        const char* Folder;
        int Fd;
        std::uint64_t Used;
    };
    std::vector<Held> held_;
    std::uint64_t clock_ = 0;
    std::uint64_t batchStart_ = 0;
};

// Reads like the head reader does, from a file opened by name in dirFd.
// The results of a read that came before are dropped first: a read refused
// for want of descriptors is made again with the same HeadRead.
void ReadHeadAt(int dirFd, const char* name, HeadRead& r) {
    r.Opened = false;
    r.Error = 0;
    r.Got = 0;
    r.HasStatus = false;
    const int fd = platform::OpenForReading(dirFd, name);
    r.Opened = fd >= 0;
    if (!r.Opened) {
        r.Error = errno;
        return;
    }
    while (r.Got < r.Want) {
        const ssize_t n =
            platform::ReadSomeAt(fd, r.Buffer + r.Got, r.Want - r.Got, static_cast<off_t>(r.Got));
        if (n < 0) {
            r.Error = errno;
            break;
        }
        r.Got += static_cast<std::size_t>(n);
        if (n == 0 || r.Got == r.Expected)
            break;
    }
    if (r.WantStatus && r.Error == 0)
        r.HasStatus = StatusOf(fd, r.Status);
    ::close(fd);
}

// Whether a read refused for want of descriptors is to be made again: after
// a wait, while other threads give theirs back.
bool ReadAgain(const HeadRead& r, unsigned attempt) {
    return !r.Opened && OutOfDescriptors(r.Error) && WaitForDescriptors(attempt);
}

// Small reads of one batch, their full paths and buffers packed together.
class HeadBatch {
public:
    // The buffers of one batch stay under this (a few dozen typical files).
    static constexpr std::size_t kBufferBytes = std::size_t{256} * 1024;

    bool Fits(const HashJob& job) const {
        return jobs_.size() < HeadReader::kMaxBatch &&
               (jobs_.empty() ||
                bufferBytes_ + platform::AlignedForReading(WantOf(job)) <= kBufferBytes);
    }
    void Add(const HashJob& job) {
        jobs_.push_back(job);
        bufferBytes_ += platform::AlignedForReading(WantOf(job));
    }
    bool Empty() const { return jobs_.empty(); }

    // Reads every file added and appends the results; leaves the batch empty.
    // A read error on one file is that file's result; the others still count.
    template <class Emit> void Run(HeadReader& reader, FolderFds& folders, Emit emit) {
        // In inode order: files made together mostly lie together on the
        // disk as well, and read in that order the kernel joins neighbours
        // into one request. From a cold cache that made a fifth fewer
        // requests on /usr; a warm one does not care.
        std::sort(jobs_.begin(), jobs_.end(), [](const HashJob& a, const HashJob& b) {
            return a.Device != b.Device ? a.Device < b.Device : a.Inode < b.Inode;
        });
        paths_.clear();
        std::vector<std::size_t> pathAt;
        for (const HashJob& job : jobs_) {
            pathAt.push_back(paths_.size());
            if (job.Folder)
                paths_.append(job.Folder);
            paths_.append(job.Path);
            paths_.push_back('\0');
        }
        if (bufferCapacity_ < bufferBytes_) {
            buffer_ = platform::MakeReadBuffer(bufferBytes_);
            bufferCapacity_ = bufferBytes_;
        }
        reads_.clear();
        folders.BeginBatch();
        // A folder is worth a descriptor of its own when several reads of
        // the batch use it, or when it is held already. Most folders come
        // once a batch (the first file of a size comes back only when a
        // second one is found, from anywhere in the tree): their file is
        // opened by its full path, one lookup instead of two.
        shared_.assign(jobs_.size(), false);
        for (std::size_t i = 0; i < jobs_.size(); ++i)
            for (std::size_t k = i + 1; k < jobs_.size() && !shared_[i]; ++k)
                if (jobs_[k].Folder == jobs_[i].Folder)
                    shared_[i] = shared_[k] = true;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            const HashJob& job = jobs_[i];
            const std::size_t want = WantOf(job);
            HeadRead read{paths_.data() + pathAt[i], want, buffer_.get() + offset, ExpectedOf(job)};
            read.WantStatus = job.WantStamp;
            if (job.Folder != nullptr && (shared_[i] || folders.Holds(job.Folder))) {
                read.Dir = folders.Of(job.Folder);
                if (read.Dir != AT_FDCWD)
                    read.Path = job.Path;
            }
            reads_.push_back(read);
            offset += platform::AlignedForReading(want); // each read on a cache line
        }
        reader.Read(reads_);
        RetryForDescriptors(folders, pathAt);
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            try {
                emit(FromHead(jobs_[i], reads_[i], paths_.data() + pathAt[i]));
            } catch (...) {
                HashResult failed;
                failed.Index = jobs_[i].Index;
                failed.Error = std::current_exception();
                emit(std::move(failed));
            }
        }
        jobs_.clear();
        bufferBytes_ = 0;
    }

private:
    // The batch opened as many files as the limit on open files let it;
    // the rest were refused (EMFILE) and are read now, one at a time, by
    // their full paths, with the batch's files and this thread's held
    // folders closed, waiting a little while other threads hold what is
    // left. A low hard limit (prlimit, a service's LimitNOFILE) so makes
    // the search slower, not its result poorer.
    void RetryForDescriptors(FolderFds& folders, const std::vector<std::size_t>& pathAt) {
        bool released = false;
        for (std::size_t i = 0; i < reads_.size(); ++i) {
            HeadRead& r = reads_[i];
            if (r.Opened || !OutOfDescriptors(r.Error))
                continue;
            if (!released) {
                folders.Release();
                released = true;
            }
            r.Path = paths_.data() + pathAt[i];
            r.Dir = AT_FDCWD;
            for (unsigned attempt = 0;; ++attempt) {
                ReadHeadAt(AT_FDCWD, r.Path, r);
                if (!ReadAgain(r, attempt))
                    break;
            }
        }
    }

    std::vector<HashJob> jobs_;
    std::vector<HeadRead> reads_;
    std::vector<bool> shared_; // by job: its folder serves another job too
    std::string paths_;
    platform::ReadBuffer buffer_;
    std::size_t bufferCapacity_ = 0;
    std::size_t bufferBytes_ = 0;
};

// The folder of jobs whose paths are too long to open by, reached through
// its trail; kept open while the next jobs are in the same folder.
class DeepFolder {
public:
    // The folder's descriptor, or -1 with the reason in `reason`.
    int Open(const FolderTrail& trail, std::string& reason) {
        if (&trail != trail_) {
            trail_ = &trail;
            TrailOpen opened = OpenTrail(trail);
            fd_ = std::move(opened.Fd);
            error_ = opened.Changed ? 0 : opened.Error;
            reason_ =
                opened.Changed ? ResStrings::FileChangedReason : platform::SystemText(opened.Error);
        }
        reason = reason_;
        return fd_.get();
    }
    // Why the folder could not be opened (0: it changed, or it is open).
    int Error() const { return fd_.get() < 0 ? error_ : 0; }
    // Opened anew at the next Open.
    void Forget() {
        trail_ = nullptr;
        fd_.reset();
    }

private:
    const FolderTrail* trail_ = nullptr;
    int error_ = 0;
    platform::UniqueFd fd_;
    std::string reason_;
};

HashResult HashDeep(const HashJob& job, DeepFolder& folder, const ChecksumHooks& hooks) {
    std::string storage;
    const HashJob full = WithFullPath(job, storage);
    std::string reason;
    const platform::ReadBuffer buffer =
        ReadByHead(job) ? platform::MakeReadBuffer(WantOf(job)) : platform::ReadBuffer{};
    HeadRead read{job.Path, WantOf(job), buffer.get(), ExpectedOf(job)};
    read.WantStatus = job.WantStamp;
    // Out of descriptors, the folder or the file is tried again after a
    // wait, as in a batch.
    for (unsigned attempt = 0;; ++attempt) {
        const int dirFd = folder.Open(*job.Trail, reason);
        if (dirFd < 0) {
            if (OutOfDescriptors(folder.Error()) && WaitForDescriptors(attempt)) {
                folder.Forget();
                continue;
            }
            HashResult result;
            result.Index = job.Index;
            result.PrefixOnly = job.PrefixOnly;
            if (OutOfDescriptors(folder.Error()))
                result.Error =
                    std::make_exception_ptr(DescriptorsExhausted(full.Path, folder.Error()));
            else
                result.Warning = OpenFailed(full.Path, reason.c_str());
            return result;
        }
        if (!ReadByHead(job))
            return FullHashOfLarge(job, hooks, dirFd);
        ReadHeadAt(dirFd, job.Path, read);
        if (!ReadAgain(read, attempt))
            break;
    }
    return FromHead(job, read, full.Path);
}

HashResult HashOne(const HashJob& job, const ChecksumHooks& hooks) {
    if (job.Trail) {
        DeepFolder folder;
        return HashDeep(job, folder, hooks);
    }
    if (!ReadByHead(job))
        return FullHashOfLarge(job, hooks);
    HeadReader reader(false);
    HeadBatch batch;
    FolderFds folders;
    batch.Add(job);
    HashResult result;
    batch.Run(reader, folders, [&](HashResult r) { result = std::move(r); });
    if (result.Error)
        std::rethrow_exception(result.Error);
    return result;
}

} // namespace

void SetReadFaultForTesting(std::function<int(const std::string& path)> fault) {
    ReadFault() = std::move(fault);
}

HashResult PrefixHashOf(const HashJob& given) {
    HashJob job = given;
    job.PrefixOnly = true;
    return HashOne(job, {});
}

HashResult FullHashOf(const HashJob& given, const ChecksumHooks& hooks) {
    HashJob job = given;
    job.PrefixOnly = false;
    return HashOne(job, hooks);
}

HashPool::HashPool(unsigned threads) {
    AddWorkers(std::max(threads, 1u));
}

void HashPool::AddWorkers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads_.emplace_back([this] { Work(false); });
        } catch (const std::system_error&) {
            // The system grants no more threads (a service's TasksMax, the
            // user's process limit): fewer workers do the work, and with
            // none at all the owner's thread does it in Collect().
            return;
        }
    }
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
    }
    jobs.clear();
    jobsReady_.notify_all();
}

void HashPool::Cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_.store(true);
    }
    jobsReady_.notify_all();
}

void HashPool::Work(bool owner) {
    ChecksumHooks hooks;
    // Cancelled, thrown through the checksum routine's pump, abandons a file
    // at once.
    hooks.pump = [this] {
        if (cancelled_.load(std::memory_order_relaxed))
            throw Cancelled{};
    };
    // The owner's thread, standing in for workers that could not be had,
    // lends nobody a share: nobody would take it.
    if (!owner)
        hooks.lend = [this](const std::shared_ptr<ReadShare>& share) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                shares_.push_back(share);
            }
            jobsReady_.notify_one();
        };
    std::vector<HashJob> mine;
    std::vector<HashResult> batch;
    HeadReader reader;
    HeadBatch heads;
    FolderFds folders;
    DeepFolder deep;
    const auto emit = [&batch](HashResult r) { batch.push_back(std::move(r)); };
    for (;;) {
        std::shared_ptr<ReadShare> share;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (owner && jobs_.empty() && shares_.empty())
                return; // all done
            jobsReady_.wait(
                lock, [this] { return cancelled_.load() || !jobs_.empty() || !shares_.empty(); });
            if (cancelled_.load())
                return;
            if (!shares_.empty()) {
                share = std::move(shares_.front());
                shares_.pop_front();
            } else {
                const auto n = static_cast<std::ptrdiff_t>(std::min(kBatch, jobs_.size()));
                mine.assign(jobs_.begin(), jobs_.begin() + n);
                jobs_.erase(jobs_.begin(), jobs_.begin() + n);
            }
        }
        if (share) {
            share->Run(); // nothing, when its reader has finished meanwhile
            continue;
        }
        // Small files and prefixes first, in batches; then the large files.
        for (const HashJob& job : mine) {
            if (!ReadByHead(job) || job.Trail)
                continue;
            if (!heads.Fits(job)) {
                if (cancelled_.load())
                    return;
                heads.Run(reader, folders, emit);
            }
            heads.Add(job);
        }
        if (!heads.Empty() && !cancelled_.load())
            heads.Run(reader, folders, emit);
        for (const HashJob& job : mine) {
            if (ReadByHead(job) && !job.Trail)
                continue;
            if (cancelled_.load())
                return;
            try {
                if (job.Trail) {
                    batch.push_back(HashDeep(job, deep, hooks));
                } else {
                    folders.BeginBatch();
                    const int dirFd = job.Folder ? folders.Of(job.Folder) : AT_FDCWD;
                    batch.push_back(FullHashOfLarge(job, hooks, dirFd));
                }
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

void HashPool::Collect(std::vector<HashResult>& out, std::chrono::milliseconds timeout) {
    if (threads_.empty())
        Work(true);
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_.empty() && timeout.count() > 0)
        resultsReady_.wait_for(lock, timeout, [this] { return !done_.empty(); });
    for (HashResult& r : done_)
        out.push_back(std::move(r));
    done_.clear();
}

} // namespace quelvo
