#include "search/FolderReaders.h"

#include "platform/FileTime.h"
#include "search/DirRecords.h"
#include "search/FileScanner.h"
#include "search/MaskRule.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvo {

namespace {

// Room for a few hundred directory entries per read.
constexpr std::size_t kReadBytes = std::size_t{64} * 1024;
// How often a reader in a long listing looks whether to give up.
constexpr std::size_t kAbandonCheckEvery = 64;

std::int64_t NanosecondsOf(const struct statx_timestamp& ts) {
    return platform::NanosecondsOf(ts.tv_sec, ts.tv_nsec);
}

// Spinning: kSpins rounds of kSpinStep pauses, a few tens of microseconds.
constexpr int kSpins = 8;
constexpr int kSpinStep = 256;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

bool IsTopTrashName(std::string_view name) {
    if (name.substr(0, 6) != ".Trash")
        return false;
    if (name.size() == 6)
        return true;
    if (name[6] != '-' || name.size() == 7)
        return false;
    return std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool EntryRules::NameMatches(std::string_view name) const {
    if (Masks == nullptr || Masks->empty())
        return true;
    return std::any_of(Masks->begin(), Masks->end(),
                       [name](const std::string& mask) { return MaskMatches(mask, name); });
}

bool EntryRules::Wanted(std::string_view relativeFolder, std::string_view name) const {
    if (!NameMatches(name))
        return false;
    if (Exclusions == nullptr || Exclusions->empty())
        return true;
    std::string relative;
    relative.reserve(relativeFolder.size() + name.size());
    relative.append(relativeFolder).append(name);
    return !AnyMatches(*Exclusions, relative);
}

EntryFacts EntryRules::LookAt(int dirFd, const char* name, std::size_t length, bool typeUnknown,
                              std::string_view relativeFolder) const {
    EntryFacts facts;
    // The cheap name test first: most entries of a large tree fail it when
    // masks are set, and then cost no query at all.
    if (!typeUnknown && !Wanted(relativeFolder, {name, length}))
        return facts;
    struct statx sx {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, QueryMask, &sx) != 0) {
        facts.What = errno == EACCES ? EntryFacts::State::Denied : EntryFacts::State::Gone;
        return facts;
    }
    if (typeUnknown && S_ISREG(sx.stx_mode) && !Wanted(relativeFolder, {name, length}))
        return facts;
    facts.What = EntryFacts::State::Known;
    facts.Mode = sx.stx_mode;
    facts.HasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    facts.HasMount = (sx.stx_mask & STATX_MNT_ID) != 0;
    facts.DevMajor = sx.stx_dev_major;
    facts.DevMinor = sx.stx_dev_minor;
    facts.Size = sx.stx_size;
    facts.Inode = sx.stx_ino;
    facts.Mount = facts.HasMount ? sx.stx_mnt_id : 0;
    facts.Created = CreatedTimeOf(sx);
    facts.ModifiedNs = NanosecondsOf(sx.stx_mtime);
    facts.ChangedNs = NanosecondsOf(sx.stx_ctime);
    return facts;
}

FolderReaders::FolderReaders(unsigned threads, const Setup& setup) : setup_(setup) {
    if (threads == 0)
        return;
    threads_.reserve(threads);
    threads_.emplace_back([this] { Run(); }); // none at all: the caller's to handle
    AddReaders(threads - 1);
}

void FolderReaders::AddReaders(unsigned count) noexcept {
    try {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] { Run(); });
    } catch (...) {
        // Fewer readers than asked still help.
    }
}

FolderReaders::~FolderReaders() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void FolderReaders::Post(std::vector<Job>& jobs) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
            if (it->state_ != Job::State::Idle)
                continue;
            it->state_ = Job::State::Pending;
            stack_.push_back(&*it);
        }
    }
    posted_.fetch_add(1, std::memory_order_release);
    work_.notify_all();
}

// The job is most likely near the top: the walk wants them in the order
// they were posted, the newest first.
void FolderReaders::Unqueue(Job& job) {
    const auto it = std::find(stack_.rbegin(), stack_.rend(), &job);
    if (it != stack_.rend())
        stack_.erase(std::next(it).base());
    job.state_ = Job::State::Taken;
}

bool FolderReaders::Take(Job& job, FolderRead& out) {
    return Take(job, out, true);
}

bool FolderReaders::Take(Job& job, FolderRead& out, bool help) {
    std::unique_lock<std::mutex> lock(mutex_);
    switch (job.state_) {
    case Job::State::Idle:
    case Job::State::Taken:
        return false;
    case Job::State::Pending:
        Unqueue(job);
        return false;
    case Job::State::Running:
    case Job::State::Done:
        break;
    }
    // While a reader has it, the walk reads other folders in the meantime,
    // or spins a little: a folder takes some microseconds, and a sleep and
    // a wake-up cost about as much again.
    int spins = 0;
    while (job.state_ != Job::State::Done) {
        const bool canHelp = help && !stack_.empty() && !full_;
        if (canHelp) {
            ReadNext(lock, helperBuffer_);
        } else if (spins++ < kSpins) {
            const unsigned seen = completed_.load(std::memory_order_acquire);
            lock.unlock();
            for (int i = 0; i < kSpinStep && completed_.load(std::memory_order_acquire) == seen;
                 ++i)
                Pause();
            lock.lock();
        } else {
            ready_.wait(lock, [&] {
                return job.state_ == Job::State::Done || (help && !stack_.empty() && !full_);
            });
        }
    }
    if (job.gaveUp_) {
        job.state_ = Job::State::Taken;
        --held_;
        full_ = false;
        lock.unlock();
        work_.notify_all();
        return false;
    }
    out = std::move(job.result_);
    job.result_ = FolderRead{};
    job.state_ = Job::State::Taken;
    --held_;
    heldBytes_ -= std::min(heldBytes_, out.Bytes());
    if (full_ && held_ + kResumeAfter <= kMaxHeld && heldBytes_ < kMaxHeldBytes / 2) {
        full_ = false;
        lock.unlock();
        work_.notify_all();
    }
    return true;
}

void FolderReaders::Drop(Job& job) noexcept {
    FolderRead unwanted;
    if (!Take(job, unwanted, false))
        return;
    Drop(unwanted.Children);
    if (unwanted.Fd >= 0)
        ::close(unwanted.Fd);
}

void FolderReaders::Drop(std::vector<Job>& jobs) noexcept {
    for (Job& job : jobs)
        Drop(job);
}

void FolderReaders::Run() {
    std::unique_ptr<char[]> buffer; // each reader's own, for every folder it reads
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stack_.empty() && !stopping_) {
            // A reader out of work spins a little too: more comes soon.
            const unsigned seen = posted_.load(std::memory_order_acquire);
            lock.unlock();
            for (int i = 0;
                 i < kSpins * kSpinStep && posted_.load(std::memory_order_acquire) == seen; ++i)
                Pause();
            lock.lock();
        }
        work_.wait(lock, [this] { return stopping_ || (!stack_.empty() && !full_); });
        if (stopping_)
            return;
        ReadNext(lock, buffer);
    }
}

// With the lock held: reads the folder on top of the stack, the lock
// released meanwhile, and puts its subfolders on top.
void FolderReaders::ReadNext(std::unique_lock<std::mutex>& lock, std::unique_ptr<char[]>& buffer) {
    Job& job = *stack_.back();
    stack_.pop_back();
    job.state_ = Job::State::Running;
    if (++held_ >= kMaxHeld || heldBytes_ >= kMaxHeldBytes)
        full_ = true;
    lock.unlock();
    bool whole = false;
    try {
        if (!buffer)
            buffer = std::make_unique<char[]>(kReadBytes);
        whole = Read(job, buffer.get());
    } catch (const std::bad_alloc&) {
    }
    if (!whole) { // the walk reads it itself, if it still wants it
        if (job.result_.Fd >= 0)
            ::close(job.result_.Fd);
        job.result_ = FolderRead{};
        job.gaveUp_ = true;
    }
    lock.lock();
    job.state_ = Job::State::Done;
    heldBytes_ += job.result_.Bytes();
    if (heldBytes_ >= kMaxHeldBytes)
        full_ = true;
    // Its subfolders come next, before the rest: the walk's order.
    // One that finds no room stays unposted: the walk reads it itself.
    std::vector<Job>& children = job.result_.Children;
    try {
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (it->state_ != Job::State::Idle)
                continue;
            it->state_ = Job::State::Pending;
            stack_.push_back(&*it);
        }
    } catch (const std::bad_alloc&) {
    }
    completed_.fetch_add(1, std::memory_order_release);
    if (!children.empty()) {
        posted_.fetch_add(1, std::memory_order_release);
        work_.notify_all();
    }
    ready_.notify_all();
}

// The system calls of one folder; the rules that leave a folder out are the
// walk's, applied when it takes the folder.
// False when it gave up part way.
bool FolderReaders::Read(Job& job, char* buffer) {
    FolderRead& r = job.result_;
    if (abandon_.load(std::memory_order_relaxed))
        return false;
    // Never a link: the same open the walk makes of a name in a held folder.
    r.Fd = ::openat(job.parentFd_, job.name_.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (r.Fd < 0)
        r.Error = errno;
    if (r.Fd < 0 || ::fstat(r.Fd, &r.Status) != 0 || !S_ISDIR(r.Status.st_mode))
        return true;
    r.IsFolder = true;
    const auto device = static_cast<std::uint64_t>(r.Status.st_dev);
    const auto inode = static_cast<std::uint64_t>(r.Status.st_ino);
    if (device != job.parentDevice_ || IsTopTrashName(job.name_) ||
        (setup_.HaveTrash && device == setup_.TrashDevice && inode == setup_.TrashInode))
        return true;
    std::size_t looked = 0;
    for (;;) {
        const ssize_t got = ::getdents64(r.Fd, buffer, kReadBytes);
        if (got <= 0)
            break; // end, or a folder that cannot be read further
        const std::size_t at = r.Listing.size();
        r.Listing.insert(r.Listing.end(), buffer, buffer + got);
        const bool goOn = ForEachRecord(
            r.Listing.data() + at, r.Listing.size() - at,
            [&](const char* name, unsigned char type) {
                if ((type != DT_REG && type != DT_UNKNOWN) || IsDotOrDotDot(name))
                    return true;
                if (++looked % kAbandonCheckEvery == 0 && abandon_.load(std::memory_order_relaxed))
                    return false;
                r.Facts.push_back(setup_.Rules.LookAt(r.Fd, name, std::strlen(name),
                                                      type == DT_UNKNOWN, job.relative_));
                return true;
            });
        if (!goOn)
            return false;
    }
    r.Listed = true;
    if (setup_.HeldAt && setup_.HeldAt(job.depth_))
        AddChildren(job);
    return true;
}

// The subfolders as the walk will see them: folders by their type, and
// entries of unknown type that the query found to be folders.
void FolderReaders::AddChildren(Job& job) {
    FolderRead& r = job.result_;
    const std::vector<PathGlob>* exclusions = setup_.Rules.Exclusions;
    const bool excluding = exclusions != nullptr && !exclusions->empty();
    std::size_t next = 0;
    std::string relative;
    ForEachRecord(r.Listing.data(), r.Listing.size(), [&](const char* name, unsigned char type) {
        if (IsDotOrDotDot(name))
            return true;
        bool folder = type == DT_DIR;
        if (type == DT_REG || type == DT_UNKNOWN) {
            if (next >= r.Facts.size())
                return false;
            const EntryFacts& f = r.Facts[next++];
            folder = type == DT_UNKNOWN && f.What == EntryFacts::State::Known && S_ISDIR(f.Mode);
        }
        if (!folder)
            return true;
        if (excluding) {
            relative.assign(job.relative_).append(name);
            if (AnyMatches(*exclusions, relative)) {
                r.Children.emplace_back();
                return true;
            }
            relative.push_back('/');
        }
        r.Children.emplace_back(r.Fd, name, static_cast<std::uint64_t>(r.Status.st_dev), relative,
                                job.depth_ + 1);
        return true;
    });
}

} // namespace quelvo
