#include "search/DuplicateSearch.h"

#include "ResStrings.h"
#include "platform/FileRead.h"
#include "platform/SystemText.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8.h"
#include "search/Crc32.h"
#include "search/Descriptors.h"
#include "search/SizeText.h"
#include "search/WalkCheck.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <linux/magic.h>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace quelvo {

namespace {

using Clock = std::chrono::steady_clock;
// Nobody reads more than about 30 status texts a second.
constexpr auto kStatusInterval = std::chrono::milliseconds(33);
// How far ahead of a cache lookup it is announced (see DigestCache::Expect).
constexpr std::size_t kExpectFar = 16;
constexpr std::size_t kExpectNear = 8;
constexpr std::size_t kLookupBatch = 256;
// Walk entries between two looks at the pump's clock: a few microseconds.
constexpr unsigned kEntriesPerPumpCheck = 8;
// From this many records on, two threads build the result.
constexpr std::size_t kSharedBuildFrom = 4096;
// Jobs go to the workers in batches: one wake-up per batch, not per file.
constexpr std::size_t kQueueBatch = 64;
// Jobs handed to the workers and not yet taken back: enough to keep them busy
// from one pump to the next.
constexpr std::size_t kBacklog = 16384;

// A file whose status changed this close before the run began may change
// again within the same tick of the file system's clock, leaving its times
// as they were: what was read of it is not kept for later runs. Files
// written through a shared mapping need longer (CacheSettleFromKernel).
constexpr std::chrono::seconds kClockTick{2};
// Beyond the kernel's own intervals: a busy disk writes back late.
constexpr std::chrono::seconds kWritebackMargin{10};
// Files read and waiting to be looked at again before their digests go into
// the cache. Many at once, stored in the cache's order, fill its table a
// run of neighbours at a time; 1024 at a time touched pages all over it
// (a first --cache run of /usr: 2.86 s then, 2.25 s now, 1.17 s without
// the cache). About 3 MiB while they wait; a stopped run still stores them.
constexpr std::size_t kLearnedBatch = 65536;

// A whole number from a file of /proc/sys, or fallback.
long SysctlNumber(const char* path, long fallback) {
    std::FILE* in = std::fopen(path, "re");
    if (!in)
        return fallback;
    long value = fallback;
    if (std::fscanf(in, "%ld", &value) != 1 || value < 0)
        value = fallback;
    std::fclose(in);
    return value;
}

// Each hashing thread opens a whole batch of files at once (up to
// HeadReader::kMaxBatch), besides the folders it and the walk hold open:
// sixteen threads alone reach the usual soft limit of 1024 descriptors, and
// every open refused with EMFILE left a file, and its twins, out of the
// result. While a search runs the soft limit is the hard one (as far as the
// kernel takes it); afterwards it is as it was, so that programs started
// later get the limit they expect.
class DescriptorLimit {
public:
    DescriptorLimit() {
        if (::getrlimit(RLIMIT_NOFILE, &old_) != 0 || old_.rlim_cur >= old_.rlim_max)
            return;
        struct rlimit raised = old_;
        raised.rlim_cur = old_.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            raised_ = true;
            return;
        }
        // An unlimited hard limit is more than the kernel's own ceiling.
        const long ceiling = SysctlNumber("/proc/sys/fs/nr_open", 0);
        if (ceiling <= 0 || static_cast<rlim_t>(ceiling) <= old_.rlim_cur)
            return;
        raised.rlim_cur = std::min(old_.rlim_max, static_cast<rlim_t>(ceiling));
        raised_ = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }
    ~DescriptorLimit() {
        if (raised_)
            ::setrlimit(RLIMIT_NOFILE, &old_);
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    struct rlimit old_ {};
    bool raised_ = false;
};

std::int64_t NowNs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * std::int64_t{1000000000} + ts.tv_nsec;
}

unsigned Cores() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 2;
}

// Hashing threads: as asked, or one per processor - less the one the walk
// keeps busy while it goes on. A third thread on two cores only makes the
// walk wait for its turn.
unsigned WorkerCount(unsigned wanted, bool walking) {
    if (wanted > 0)
        return wanted;
    return walking ? std::max(1u, Cores() - 1) : Cores();
}

// Threads that read folders ahead of the walk. A number of threads the user
// asked for bounds every thread that reads, and the hashing workers take
// all of it: the walk then reads each folder itself. So it does on fewer
// than four processors, unless a cache answers for the files: otherwise
// the hashing worker keeps the walk's second processor busy for the whole
// walk, and a reader only takes its turns; with a cache little is read,
// and the walk is all that is left to do.
unsigned ReaderCount(unsigned wanted, bool cached) {
    constexpr unsigned kReadersFrom = 4; // processors
    if (wanted > 0 || Cores() < (cached ? 2u : kReadersFrom))
        return 0;
    return 1;
}

// Readers once the walk waits on the disk: whatever the processors, since
// it then waits far more than it works. Measured cold on /usr (2
// processors, interleaved runs): the whole search took 4.2 s without
// readers and 3.5 s with them, one, two or three alike; the walk alone went
// from 3.0 s to 2.5 s with two and no further with more. A number of
// threads the user asked for still bounds every thread that reads.
unsigned DiskReaderCount(unsigned wanted) {
    return wanted > 0 ? 0 : 2;
}

// Folder readers hold up to 256 folders open ahead of the walk: under a
// lower limit on open files they would take the descriptors the walk and
// the hashing need (see Descriptors.h), so the walk reads every folder
// itself.
bool RoomForReaders() {
    constexpr rlim_t kReadersNeed = 1024;
    const rlim_t limit = OpenFileLimit();
    return limit == 0 || limit >= kReadersNeed;
}

} // namespace

// A location as the file system lists it. exfat-fuse and fusefat number a
// file by the name it was looked up by, so on their case-insensitive
// sticks "STICK/Q" beside "STICK" (which lists "q") would be walked as a
// folder of its own and each file in it reported twice, as its own twin.
// On FUSE, each step that its folder does not list, where one entry equal
// but for case (platform::SameIgnoringCase) is, takes that entry's
// spelling. Elsewhere, and where nothing can be told, the location stays
// as given.
std::string ListedSpelling(const std::string& location) {
    struct statfs fs {};
    if (::statfs(location.c_str(), &fs) != 0 ||
        (static_cast<std::uint64_t>(fs.f_type) & 0xFFFFFFFFu) != FUSE_SUPER_MAGIC)
        return location;
    std::string spelled = location.front() == '/' ? "/" : "";
    std::size_t at = 0;
    while (at < location.size()) {
        const std::size_t end = std::min(location.find('/', at), location.size());
        std::string step = location.substr(at, end - at);
        at = end + 1;
        if (!step.empty() && step != "." && step != "..") {
            if (DIR* dir = ::opendir(spelled.empty() ? "." : spelled.c_str())) {
                std::string match;
                int matches = 0;
                bool listed = false;
                while (const dirent* e = ::readdir(dir)) {
                    const std::string_view name(e->d_name);
                    if (name == step) {
                        listed = true;
                        break;
                    }
                    if (platform::SameIgnoringCase(name, step)) {
                        match.assign(name);
                        ++matches;
                    }
                }
                ::closedir(dir);
                if (!listed && matches == 1)
                    step = match;
            }
        }
        if (!step.empty()) {
            if (!spelled.empty() && spelled.back() != '/')
                spelled.push_back('/');
            spelled += step;
        }
    }
    return spelled.empty() ? location : spelled;
}

class DuplicateSearch::Events final : public ScanEvents {
public:
    explicit Events(DuplicateSearch& search) : s_(search) {}

    void BeginScanDir(const std::string& folder) override {
        s_.Offer(folder);
        s_.observer_->BeginFolder(folder);
    }

    void FindFile(const std::string& path, const ScannedFile& file) override {
        if (s_.Stopped())
            return;
        s_.Record(path, file);
        ++s_.progress_.FilesFound;
        s_.observer_->FoundFile(path);
        s_.Offer(path);
    }

    void Progress() override {
        s_.observer_->Progress();
        // The clock is read every few entries: on a large tree, reading it
        // at each cost a good part of the entry's own work. Set to pump at
        // every chance, the search still does.
        if (++s_.entriesUnpumped_ >= kEntriesPerPumpCheck ||
            s_.settings_->PumpInterval.count() == 0) {
            s_.entriesUnpumped_ = 0;
            s_.MaybePump();
        }
        // Checked at every entry, so a Stop takes effect at the next one.
        if (s_.Stopped())
            s_.scanner_.Abort();
    }

    void Aborted() override { s_.observer_->Aborted(); }

    void FolderUnreadable(const std::string& folder, int err) override {
        s_.observer_->FolderUnreadable(folder, err);
    }

    void FolderEntriesUnreadable(const std::string& folder, int err) override {
        s_.observer_->FolderEntriesUnreadable(folder, err);
    }

private:
    DuplicateSearch& s_;
};

void DuplicateSearch::Record(const std::string& path, const ScannedFile& file) {
    if (!settings_->FilesMode) {
        RecordMedia(path, file);
        return;
    }
    const std::uint32_t index = walked_.Add(path, file);
    walkChanged_.push_back(file.ChangedNs);
    if (settings_->Cache)
        times_.push_back({file.ModifiedNs, file.ChangedNs});
    // The second file of a size makes both worth reading.
    bySize_.Offer(file.Size, index, [this](std::uint32_t i) { Queue(i); });
}

void DuplicateSearch::RecordMedia(const std::string& path, const ScannedFile& file) {
    const SearchSettings& settings = *settings_;
    Zoek_Rec rec;
    rec.FileName = path;
    rec.SizeText = SizeText(file.Size, settings.DecimalSeparator);
    rec.Size = file.Size;
    rec.Device = file.Device;
    rec.Inode = file.Inode;
    rec.ModifiedNs = file.ModifiedNs;
    rec.ChangedNs = file.ChangedNs;
    rec.Folder = TrailOf(file.Folder);
    // By its name in the folder the walk holds open: the full path may be
    // longer than the system takes. An open refused for want of descriptors
    // says nothing of the tag: taken as "no tag", the file and its twins
    // went out of the result without a word. It is tried again with the
    // walk's left folders closed and after waits, as the walk does for a
    // folder; failing that, the search stops and says why.
    int err = 0;
    Id3v1Tag tag = ReadId3v1At(file.FolderFd, BaseNameOf(path), &err);
    for (unsigned attempt = 0; OutOfDescriptors(err); ++attempt) {
        scanner_.CloseLeftFolders();
        if (attempt > 0 && !WaitForDescriptors(attempt - 1))
            throw DescriptorsExhausted(path, err);
        tag = ReadId3v1At(file.FolderFd, BaseNameOf(path), &err);
    }
    // Unreadable for any other reason (no permission, a disk error), the
    // file is nobody's twin, as in a content search, and the user is told,
    // in the same words: in silence it would simply be missing.
    if (err != 0)
        observer_->Warning(ResStrings::OpenFailedPrefix + path + ResStrings::OpenFailedMiddle +
                           platform::SystemText(err));
    const MediaCriteria criteria = settings.Criteria ? settings.Criteria() : MediaCriteria{};
    const bool skipEmpty = settings.SkipEmptyTexts ? settings.SkipEmptyTexts() : true;
    rec.MediaKey = BuildMediaKey(tag, criteria, skipEmpty);
    rec.Artist = tag.Artist;
    rec.Album = tag.Album;
    rec.Song = tag.Title;
    rec.Year = tag.Year;
    store_->Append(std::move(rec));
}

void DuplicateSearch::Queue(std::uint32_t index) {
    waiting_.push_back(index);
    ++progress_.FilesToHash;
    Dispatch();
}

// The walk finds files faster than the workers read them: jobs are handed
// over only while the workers' backlog is short, and the rest wait as bare
// indices, a fraction of a job's size.
void DuplicateSearch::Dispatch(bool all) {
    // While the cache is being read in, files wait for it: looked up one by
    // one meanwhile, they would cost more than the wait. Once it is in,
    // they are looked up in batches, each lookup announced ahead.
    const bool hold =
        !all && settings_->Cache && (!settings_->Cache->Ready() || waiting_.size() < kLookupBatch);
    while (!hold && !waiting_.empty() && (all || sent_ - taken_ < kBacklog)) {
        if (settings_->Cache) {
            // Lookups in a large cache wait on memory: the ones a few files
            // on are announced, so that their waits overlap this one.
            if (waiting_.size() > kExpectFar)
                settings_->Cache->Expect(StampOf(waiting_[kExpectFar]), false);
            if (waiting_.size() > kExpectNear)
                settings_->Cache->Expect(StampOf(waiting_[kExpectNear]), true);
        }
        const std::uint32_t index = waiting_.front();
        waiting_.pop_front();
        const bool large = walked_[index].Size > SmallFileBytes;
        if (FromCache(index, large))
            continue;
        queued_.push_back(JobOf(index, large));
        ++sent_;
    }
    if (queued_.size() >= kQueueBatch) {
        if (!pool_)
            pool_ = std::make_unique<HashPool>(WorkerCount(settings_->Threads, true));
        pool_->Add(queued_);
    }
}

SearchOutcome DuplicateSearch::Run(const SearchSettings& settings, FoundFiles& store, KeyList& keys,
                                   SearchObserver& observer) {
    settings_ = &settings;
    store_ = &store;
    observer_ = &observer;
    progress_ = SearchProgress{};
    statusPending_ = false;
    pendingEntry_ = nullptr;
    // The first pump waits a whole interval, as each one after it does.
    pump_ = Throttle(settings.PumpInterval);
    pump_.Restart();
    lastStatus_ = Clock::now();
    // A run before, of someone else's files, may have been refused the
    // flag that keeps access times; this run's files may be the user's own.
    platform::AskForNoAtimeAgain();
    const DescriptorLimit descriptors;

    SearchOutcome outcome;
    outcome.FilesLayout = settings.FilesMode;
    store.Clear();
    keys.Clear();
    Release();

    Events events(*this);
    scanner_.SetEvents(&events);
    scanner_.ClearMasks();
    for (const std::string& mask : settings.Masks)
        scanner_.AddMask(mask);
    scanner_.SetMinimumSize(std::max<std::uint64_t>(settings.MinimumSize, 1));
    scanner_.SetMaximumSize(settings.MaximumSize);
    scanner_.SetExclusions(settings.Exclusions);
    scanner_.SetOneFileSystem(settings.OneFileSystem);
    const bool readers = RoomForReaders();
    scanner_.SetReaders(readers ? ReaderCount(settings.Threads, settings.Cache != nullptr) : 0);
    scanner_.SetDiskReaders(readers ? DiskReaderCount(settings.Threads) : 0);
    runStartNs_ = NowNs();
    cacheTrusted_.clear();
    // Never under the clock's tick, whatever the caller asked.
    settleNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    settings.CacheSettle.count() > 0 ? std::max(kClockTick, settings.CacheSettle)
                                                     : CacheSettleFromKernel())
                    .count();
    cwd_.clear();
    if (settings.Cache) {
        std::vector<char> buffer(PATH_MAX + 1);
        if (::getcwd(buffer.data(), buffer.size()))
            cwd_.assign(buffer.data()).push_back('/');
    }
    scanner_.SetRecursive(settings.Recursive);
    scanner_.ForgetVisited();

    try {
        bool finished = true;
        progress_.Phase = SearchPhase::Walk;
        for (const std::string& location : settings.Locations) {
            if (Stopped()) {
                finished = false;
                break;
            }
            scanner_.SetRootDirectory(ListedSpelling(location));
            scanner_.Search();
        }
        Flush();
        // A Stop during the last location's walk emptied the store: the run
        // then ends normally with nothing, as after an empty walk.
        if (finished && Stopped()) {
            StoreRemembered();
            Release();
            store.Clear();
        }
        expectedCount_ = store.Count();
        if (finished && settings.FilesMode && !walked_.Empty())
            finished = SizePass(outcome);
        else if (finished && !settings.FilesMode && !store.Empty())
            finished = MediaTest(outcome);
        if (!finished) {
            // What was read and checked is kept even so: the next run then
            // need not read it again.
            StoreRemembered();
            store.Clear();
            outcome.EarlyExit = true;
            outcome.ColumnsCreated = false;
        }
    } catch (...) {
        scanner_.SetEvents(nullptr);
        scanner_.ForgetVisited();
        Release();
        store.Clear();
        keys.Clear();
        progress_.Phase = SearchPhase::Idle;
        throw;
    }
    scanner_.SetEvents(nullptr);
    scanner_.ForgetVisited(); // the sets can be large; a new run starts afresh anyway
    Release();
    keys.Clear();
    progress_.Phase = SearchPhase::Idle;
    return outcome;
}

void DuplicateSearch::Release() {
    pool_.reset(); // cancels and joins before the paths go
    std::vector<HashJob>().swap(queued_);
    std::vector<HashResult>().swap(results_);
    bySize_.Clear();
    byPrefix_.Clear();
    walked_.Clear();
    std::deque<std::uint32_t>().swap(waiting_);
    sent_ = taken_ = 0;
    std::vector<FolderTrailPtr>().swap(trails_);
    std::deque<Times>().swap(times_);
    std::deque<std::int64_t>().swap(walkChanged_);
    std::vector<Learned>().swap(learned_);
    pendingEntry_ = nullptr;
}

void DuplicateSearch::MaybePump() {
    if (!pump_.Due())
        return;
    // Results of the hashing that runs alongside the walk come in here too.
    if (pool_ && progress_.Phase == SearchPhase::Walk) {
        TakeResults(std::chrono::milliseconds(0), true);
        Dispatch();
    }
    observer_->Pump();
}

bool DuplicateSearch::StoreDiscarded() const {
    return store_->Count() != expectedCount_;
}

bool DuplicateSearch::Stopped() const {
    return settings_->Stop.stop_requested();
}

// The store is checked as well as the token: whatever emptied it, the run
// must not touch a discarded record.
bool DuplicateSearch::Interrupted() const {
    return Stopped() || StoreDiscarded();
}

void DuplicateSearch::Offer(const std::string& path) {
    pendingEntry_ = nullptr;
    pendingPath_.assign(path);
    StatusWaiting();
}

// The passes name every file they examine; the path is only put together
// for the few that are shown.
void DuplicateSearch::Offer(const Entry& e) {
    pendingEntry_ = &e;
    StatusWaiting();
}

// A new status text waits; it is shown once the last one has been up long
// enough to be read.
void DuplicateSearch::StatusWaiting() {
    statusPending_ = true;
    // The clock is looked at every few texts, as the pump's is.
    if (++textsUnchecked_ < kEntriesPerPumpCheck)
        return;
    textsUnchecked_ = 0;
    if (Clock::now() - lastStatus_ >= kStatusInterval)
        Flush();
}

void DuplicateSearch::Flush() {
    if (!statusPending_)
        return;
    if (const Entry* e = pendingEntry_) {
        progress_.Path.assign(walked_.FolderOf(*e));
        progress_.Path.append(walked_.NameOf(*e));
        progress_.Size = e->Size;
        progress_.Crc32 = e->Crc32;
        pendingEntry_ = nullptr;
    } else {
        progress_.Path.swap(pendingPath_);
    }
    statusPending_ = false;
    lastStatus_ = Clock::now();
    observer_->Status(StatusText(progress_, settings_->DecimalSeparator));
}

// Takes in what the workers have finished, and stops taking in when the run
// must stop (a Stop, a closing window); a failure no file explains (no
// memory) is thrown on.
void DuplicateSearch::TakeResults(std::chrono::milliseconds wait, bool duringWalk) {
    results_.clear();
    pool_->Collect(results_, wait);
    taken_ += results_.size();
    for (HashResult& result : results_) {
        if (result.Error)
            std::rethrow_exception(result.Error);
        if (!duringWalk && Interrupted())
            return;
        Entry& e = walked_[result.Index];
        if (!result.Ok) {
            ++progress_.FilesHashed; // cannot be read: nobody's twin
            if (!result.Warning.empty())
                observer_->Warning(result.Warning);
        } else if (result.PrefixOnly) {
            if (!e.HasKey) {
                e.Key.low = result.Prefix;
                e.HasPrefix = true;
                if (settings_->Cache) {
                    CachedHashes learned;
                    learned.HasPrefix = true;
                    learned.Prefix = result.Prefix;
                    Remember(result, learned);
                }
                // The second file of a size whose first bytes agree makes
                // both worth reading whole.
                byPrefix_.Offer(SizeAndPrefix{e.Size, e.Key.low},
                                static_cast<std::uint32_t>(result.Index),
                                [this](std::uint32_t i) { QueueWhole(i); });
            }
            progress_.BytesHashed += PrefixBytes;
        } else {
            ++progress_.FilesHashed;
            if (settings_->Cache) {
                CachedHashes learned;
                learned.HasDigest = true;
                learned.Crc32 = result.Digest.Crc32;
                learned.Key = result.Digest.Key;
                learned.HasPrefix = e.HasPrefix;
                learned.Prefix = e.Key.low;
                Remember(result, learned);
            }
            e.Crc32 = result.Digest.Crc32;
            e.Key = result.Digest.Key;
            e.HasKey = true;
            progress_.BytesHashed += e.Size;
        }
        if (!duringWalk)
            Offer(e);
    }
    results_.clear();
}

FileStamp DuplicateSearch::StampOf(std::uint32_t index) const {
    const Entry& e = walked_[index];
    const Times& t = times_[index];
    return FileStamp{walked_.DeviceOf(e), e.Inode, e.Size, t.Modified, t.Changed};
}

// What the cache knows of exactly the file the walk saw. A large file's
// first bytes are needed as much as its digest: another file of its size,
// read now, is read whole only when the first bytes of the two agree.
bool DuplicateSearch::FromCache(std::uint32_t index, bool large) {
    DigestCache* cache = settings_->Cache;
    if (!cache || !CacheTrusts(index))
        return false;
    Entry& e = walked_[index];
    const std::optional<CachedHashes> known = cache->Find(StampOf(index));
    if (!known || (large && !known->HasPrefix) || (!large && !known->HasDigest))
        return false;
    if (known->HasDigest) {
        e.Crc32 = known->Crc32;
        e.Key = known->Key;
        e.HasKey = true;
        e.KeyCached = true;
        ++progress_.FilesHashed;
    } else {
        e.Key.low = known->Prefix;
        e.HasPrefix = true;
    }
    if (large)
        byPrefix_.Offer(SizeAndPrefix{e.Size, known->Prefix}, index,
                        [this](std::uint32_t i) { QueueWhole(i); });
    return true;
}

// Whether a digest under the file's stamp may stand for its bytes. Not on
// a file system that keeps its pages in memory only (tmpfs, ramfs): a page
// written through a shared mapping is never written back there, so writes
// into it after the first change no file time, however long after. Nor on
// a read-only image (squashfs, ISO 9660, EROFS, cramfs, romfs): its times
// are whatever the image's maker wrote (often one fixed time for every
// file), the change time no change of ours, and its device number is the
// loop device's or the drive's, which the next image or disc takes over
// with inode numbers given in the same order; another image's file of the
// same size would be taken for the one the cache knows. Nor where inode
// numbers are made up while the file is in memory: FAT and exFAT (as on
// USB sticks and SD cards) keep none, and FUSE hands out its node numbers
// in the order of lookup unless the file system asks otherwise, under a
// device number the next FUSE mount takes over. After a remount another
// file of the same size and (2-second) times gets an old number, and took
// over the digest of the file that had it. One look per device; a look
// that fails trusts nothing and is made again.
bool DuplicateSearch::CacheTrusts(std::uint32_t index) {
    const Entry& e = walked_[index];
    const std::uint64_t device = walked_.DeviceOf(e);
    if (const auto known = cacheTrusted_.find(device); known != cacheTrusted_.end())
        return known->second;
    struct statfs fs {};
    if (::statfs(walked_.FolderOf(e), &fs) != 0)
        return false;
    const auto type = static_cast<std::uint64_t>(fs.f_type) & 0xFFFFFFFFu;
    constexpr std::uint64_t kRomfsMagic = 0x7275; // not in the kernel's public headers
    constexpr std::uint64_t kUntrusted[] = {
        TMPFS_MAGIC,       RAMFS_MAGIC,       SQUASHFS_MAGIC,  ISOFS_SUPER_MAGIC,
        CRAMFS_MAGIC,      CRAMFS_MAGIC_WEND, kRomfsMagic,     EROFS_SUPER_MAGIC_V1,
        MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC, FUSE_SUPER_MAGIC};
    const bool trusted =
        std::find(std::begin(kUntrusted), std::end(kUntrusted), type) == std::end(kUntrusted);
    cacheTrusted_.emplace(device, trusted);
    return trusted;
}

// What was read of a file goes into the cache only once the file is seen
// again with the stamp the walk saw: a file replaced or changed between the
// walk and the read would otherwise leave the digest of other bytes under
// its stamp. Where the reader took the stamp from the open file after
// reading it, that look is the one: it describes the very file whose bytes
// were read, and costs no path lookup on this thread. Otherwise (a large
// file read whole) the path is looked at again before storing.
void DuplicateSearch::Remember(const HashResult& result, const CachedHashes& hashes) {
    const auto index = static_cast<std::uint32_t>(result.Index);
    if (times_[index].Changed >= runStartNs_ - settleNs_ || !CacheTrusts(index))
        return;
    if (result.Stamped && !(result.ReadStamp == StampOf(index)))
        return;
    learned_.push_back({index, hashes, result.Stamped});
    if (learned_.size() >= kLearnedBatch)
        StoreRemembered();
}

void DuplicateSearch::StoreRemembered() {
    DigestCache* cache = settings_->Cache;
    if (!cache || learned_.empty())
        return;
    // In the cache's own order: the rows then go in as runs of neighbours,
    // each transaction of the cache's touching a few pages next to each
    // other rather than pages all over the table.
    std::sort(learned_.begin(), learned_.end(), [this](const Learned& a, const Learned& b) {
        const Entry& x = walked_[a.Index];
        const Entry& y = walked_[b.Index];
        const std::uint64_t dx = walked_.DeviceOf(x), dy = walked_.DeviceOf(y);
        return dx != dy ? dx < dy : x.Inode < y.Inode;
    });
    for (const Learned& l : learned_) {
        const Entry& e = walked_[l.Index];
        const Times& t = times_[l.Index];
        if (walked_.TooLong(e))
            continue;
        const FileStamp walked{walked_.DeviceOf(e), e.Inode, e.Size, t.Modified, t.Changed};
        const std::string path = walked_.FullPath(e);
        struct statx sx {};
        if (!l.ReadAsWalked &&
            (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStampFields,
                     &sx) != 0 ||
             !(quelvo::StampOf(sx) == walked)))
            continue;
        // Kept whole, so that pruning finds it from wherever it runs.
        cache->Store(walked, path[0] == '/' ? path : cwd_ + path, l.Hashes);
    }
    learned_.clear();
    cache->Flush();
}

void DuplicateSearch::QueueWhole(std::uint32_t index) {
    if (walked_[index].HasKey)
        return; // known from the cache
    walked_[index].WholeQueued = true;
    queued_.push_back(JobOf(index, false));
    ++sent_;
}

HashJob DuplicateSearch::JobOf(std::uint32_t index, bool prefixOnly) {
    const Entry& e = walked_[index];
    HashJob job{index,      walked_.NameOf(e),  e.Size, walked_.DeviceOf(e), e.Inode,
                prefixOnly, walked_.FolderOf(e)};
    // What is read for the cache is kept under the stamp the read saw.
    job.WantStamp = settings_->Cache != nullptr;
    // A file whose full path the system would refuse is reached through its
    // folder's trail instead; the trail is made here, on the run's thread.
    if (walked_.TooLong(e))
        job.Trail = TrailOf(walked_.ScanFolderOf(e)).get();
    return job;
}

FolderTrailPtr DuplicateSearch::TrailOf(std::uint32_t scanFolder) {
    const std::vector<ScannedFolder>& table = scanner_.Folders();
    if (trails_.size() < table.size())
        trails_.resize(table.size());
    if (trails_[scanFolder])
        return trails_[scanFolder];
    // The missing steps, from this folder up to the first one made already
    // (or the location), then made top down.
    std::vector<std::uint32_t> missing;
    for (std::uint32_t at = scanFolder; at != ScannedFolder::kNoParent && !trails_[at];
         at = table[at].Parent)
        missing.push_back(at);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const ScannedFolder& folder = table[*it];
        auto step = std::make_shared<FolderTrail>();
        if (folder.Parent != ScannedFolder::kNoParent)
            step->Parent = trails_[folder.Parent];
        step->Name = scanner_.NameOf(folder);
        step->Device = folder.Device;
        step->Inode = folder.Inode;
        trails_[*it] = std::move(step);
    }
    return trails_[scanFolder];
}

// Waits for every job made, and the whole reads their answers call for,
// servicing the caller meanwhile. False when the run was interrupted.
bool DuplicateSearch::Drain() {
    if (settings_->Cache)
        settings_->Cache->BeforeLookups(waiting_.size());
    Dispatch(true);
    unsigned workers = WorkerCount(settings_->Threads, false);
    // Where the walk waited on the disk the files' bytes are not in the
    // page cache either, and a reader spends most of its time waiting for
    // them: twice as many keep more reads in flight. Cold /usr on two
    // processors: 3.4 s before, 3.2 s after (medians of 7; find 2.7 s).
    // A warm run never comes here, and the window keeps its processor.
    if (settings_->Threads == 0 && scanner_.WaitedOnDisk())
        workers *= 2;
    if (!pool_)
        pool_ = std::make_unique<HashPool>(workers);
    else if (pool_->Workers() < workers)
        pool_->AddWorkers(workers - pool_->Workers()); // the walk's processor is free now
    const auto wait = std::max(settings_->PumpInterval, std::chrono::milliseconds(1));
    for (;;) {
        pool_->Add(queued_);
        if (taken_ == sent_)
            return true;
        TakeResults(wait, false);
        if (Interrupted())
            return false;
        MaybePump();
        if (Interrupted())
            return false;
    }
}

bool DuplicateSearch::SizePass(SearchOutcome& outcome) {
    progress_.Phase = SearchPhase::SizePass;
    const bool anyTwinSize = progress_.FilesToHash > 0;
    bySize_.Clear();
    scanner_.ReleaseVisitedSets(); // the walk is over; its sets only take memory now

    if (anyTwinSize && !Drain())
        return false;
    pool_.reset();
    // The last pass sends every waiting file at once: the job list grew to
    // hold them all and would stay that size through the records.
    std::vector<HashJob>().swap(queued_);
    std::vector<HashResult>().swap(results_);
    StoreRemembered();
    byPrefix_.Clear();
    // A large file whose first bytes nobody else's match is ruled out
    // without reading further.
    for (const Entry& e : walked_)
        if (e.HasPrefix && !e.HasKey && !e.WholeQueued)
            ++progress_.FilesHashed;
    Flush();
    if (anyTwinSize)
        ChecksumPass(outcome);
    return true;
}

Zoek_Rec DuplicateSearch::RecordOf(const Entry& e, const CheckedTimes& times,
                                   const std::string& sizeText) const {
    Zoek_Rec rec;
    rec.FileName = walked_.FullPath(e);
    rec.SizeText = sizeText;
    rec.Crc = CrcText(e.Crc32);
    rec.Created = times.Created;
    rec.ModifiedNs = times.ModifiedNs;
    rec.ChangedNs = times.ChangedNs;
    rec.Size = e.Size;
    rec.Device = walked_.DeviceOf(e);
    rec.Inode = e.Inode;
    rec.HasKey = e.HasKey;
    rec.Key = e.Key;
    rec.Folder = trails_[walked_.ScanFolderOf(e)]; // made before the last check
    return rec;
}

void DuplicateSearch::ChecksumPass(SearchOutcome& outcome) {
    progress_.Phase = SearchPhase::ChecksumPass;
    outcome.ColumnsCreated = true;
    // A file without a checksum has no key, and so no twin.
    std::vector<Group> groups = GroupByKey(static_cast<std::uint32_t>(walked_.Size()),
                                           [this](std::uint32_t i) -> std::optional<GroupKey> {
                                               const Entry& e = walked_[i];
                                               if (!e.HasKey)
                                                   return std::nullopt;
                                               return GroupKey::Content(e.Size, e.Crc32, e.Key);
                                           });
    // Small files were read without a look at what the open gave: the
    // twins, few next to all the files read, are checked once more here.
    // Each must still be the file the walk saw (same device, inode and
    // size, a regular file, and the change time the walk saw) or it is
    // nobody's twin, which can leave its group without one.
    std::vector<std::uint32_t> checked;
    std::vector<CheckedTimes> births; // of the files checked: birth and other times
    bool anyDropped = false;
    const bool checkDone = DropChanged(
        groups,
        [&](const std::vector<std::uint32_t>& files, std::vector<char>& same) {
            checked = files;
            // Their folders' trails, which the records carry and the check
            // of a deep path takes, are made here, where the checking
            // threads only read. In walk order, a folder's files follow
            // one another.
            std::uint32_t lastFolder = 0;
            bool any = false;
            for (const std::uint32_t i : files) {
                const std::uint32_t folder = walked_.ScanFolderOf(walked_[i]);
                if (!any || folder != lastFolder)
                    TrailOf(folder);
                lastFolder = folder;
                any = true;
            }
            // A key from the cache belongs to the stamp the walk saw, and
            // a file read now to what its read found: either is looked at
            // once more, since a write after the walk leaves the device,
            // inode and size as they were but not the bytes.
            if (!CheckStillAsWalked(walked_, trails_, WorkerCount(settings_->Threads, false), files,
                                    same, births, [this] {
                                        MaybePump();
                                        return !Interrupted();
                                    }))
                return false;
            for (std::size_t k = 0; k < files.size(); ++k)
                if (births[k].ChangedNs != walkChanged_[files[k]])
                    same[k] = 0;
            return true;
        },
        [&](std::uint32_t i) {
            anyDropped = true;
            Entry& e = walked_[i];
            e.HasKey = false;
            observer_->Warning(ResStrings::OpenFailedPrefix + walked_.FullPath(e) +
                               ResStrings::OpenFailedMiddle + ResStrings::FileChangedReason);
        });
    if (!checkDone)
        return;
    MaybePump();
    // The pass tests no flag of its own; a Stop or a closing window that has
    // emptied the store meanwhile simply leaves nothing to show.
    if (Interrupted())
        return;

    // The records go into the store already in their final order. Sorting
    // the groups here spares the store a sort of its large records, and the
    // memory such a sort takes on top of them.
    SortForResult(groups, settings_->DecimalSeparator);
    // Only the kept entries are needed from here on; the walk list goes
    // before the records are built, so the two never take memory together.
    // Walk order. With no file dropped, every file checked stays.
    std::vector<std::uint32_t> kept;
    std::vector<CheckedTimes> keptCreated;
    if (!anyDropped) {
        kept.swap(checked);
        keptCreated.swap(births);
    } else {
        kept = FilesOf(groups);
        keptCreated.reserve(kept.size());
        auto birth = checked.begin();
        for (const std::uint32_t i : kept) {
            // Every kept file passed the check; both lists are in walk order.
            while (*birth != i)
                ++birth;
            keptCreated.push_back(births[static_cast<std::size_t>(birth - checked.begin())]);
        }
        std::vector<std::uint32_t>().swap(checked);
        std::vector<CheckedTimes>().swap(births);
    }
    std::vector<Entry> keptEntries;
    keptEntries.reserve(kept.size());
    for (const std::uint32_t i : kept)
        keptEntries.push_back(walked_[i]);
    // The result's order as places in the kept entries; the groups go
    // before the records come, so the two never take memory together.
    std::vector<std::uint32_t> order;
    {
        std::vector<std::uint32_t> placeOf(walked_.Size()); // by walk position
        for (std::size_t k = 0; k < kept.size(); ++k)
            placeOf[kept[k]] = static_cast<std::uint32_t>(k);
        walked_.DropEntries();
        std::deque<std::int64_t>().swap(walkChanged_);
        pendingEntry_ = nullptr;
        order.reserve(kept.size());
        for (const Group& g : groups)
            for (const std::uint32_t i : g.Files)
                order.push_back(placeOf[i]);
    }
    std::vector<Group>().swap(groups);

    // Each share of the result is built into its own slots; with two
    // processors free (the walk and its readers are done), a second thread
    // builds the second half. Twins share their size, so its text is made
    // once a group.
    std::vector<std::unique_ptr<Zoek_Rec>> built(order.size());
    const auto build = [&](std::size_t from, std::size_t to) {
        std::string sizeText;
        std::uint64_t sizeOfText = 0;
        for (std::size_t k = from; k < to; ++k) {
            const Entry& e = keptEntries[order[k]];
            if (sizeText.empty() || e.Size != sizeOfText) {
                sizeText = SizeText(e.Size, settings_->DecimalSeparator);
                sizeOfText = e.Size;
            }
            built[k] = std::make_unique<Zoek_Rec>(RecordOf(e, keptCreated[order[k]], sizeText));
        }
    };
    std::size_t half = built.size();
    std::thread second;
    std::exception_ptr secondFailed;
    if (settings_->Threads == 0 && built.size() >= kSharedBuildFrom &&
        std::thread::hardware_concurrency() >= 2) {
        try {
            half = built.size() / 2;
            second = std::thread([&] {
                try {
                    build(half, built.size());
                } catch (...) {
                    secondFailed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            half = built.size(); // no second thread to be had
        }
    }
    try {
        build(0, half);
    } catch (...) {
        if (second.joinable())
            second.join();
        throw;
    }
    if (second.joinable())
        second.join();
    if (secondFailed)
        std::rethrow_exception(secondFailed);
    // The status names the last file compared.
    if (!keptEntries.empty())
        Offer(keptEntries.back());
    FoundFiles& store = *store_;
    store.Append(std::move(built));
    Flush();
    pendingEntry_ = nullptr;
    expectedCount_ = store.Count();
}

bool DuplicateSearch::MediaTest(SearchOutcome& outcome) {
    progress_.Phase = SearchPhase::MediaTest;
    FoundFiles& store = *store_;
    store.Sort(SortField::Artist);
    const std::size_t count = store.Count();
    std::vector<char> keep(count, 0);
    const std::vector<Group> groups =
        GroupByKey(static_cast<std::uint32_t>(count),
                   [&store](std::uint32_t i) { return GroupKey::Tags(store.Get(i).MediaKey); });
    for (const Group& g : groups)
        for (const std::uint32_t i : g.Files)
            keep[i] = 1;
    for (std::size_t i = 0; i < count; ++i) {
        MaybePump();
        if (Interrupted())
            return false;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (!keep[i])
            store.Get(i).MediaKey.clear(); // marked for removal below
    store.RemoveIf([](const Zoek_Rec& rec) { return rec.MediaKey.empty(); });
    expectedCount_ = store.Count();
    outcome.ColumnsCreated = true;
    return true;
}

std::chrono::seconds CacheSettleFromKernel() {
    const long expire = SysctlNumber("/proc/sys/vm/dirty_expire_centisecs", 3000);
    const long writeback = SysctlNumber("/proc/sys/vm/dirty_writeback_centisecs", 500);
    const auto kernel = std::chrono::seconds((expire + writeback + 99) / 100);
    return std::max(kClockTick, kernel + kWritebackMargin);
}

} // namespace quelvo
