#include "search/DuplicateSearch.h"

#include "ResStrings.h"
#include "platform/UniqueFd.h"
#include "search/Crc32.h"
#include "search/SizeText.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <tuple>

namespace {

using Clock = std::chrono::steady_clock;
// Nobody reads more than about 30 status texts a second.
constexpr auto kStatusInterval = std::chrono::milliseconds(33);
// Jobs go to the workers in batches: one wake-up per batch, not per file.
constexpr std::size_t kQueueBatch = 64;
// Jobs handed to the workers and not yet taken back: enough to keep them busy
// from one pump to the next.
constexpr std::size_t kBacklog = 16384;
constexpr std::uint32_t kQueued = static_cast<std::uint32_t>(-1);
constexpr std::size_t kPathBlock = 1 << 20; // the path store's block

// "Searching in " and "..." around the %s of the shared text.
std::string_view SearchingPart(bool before) {
    const std::string_view text = ResStrings::StatusSearchingIn;
    const std::size_t at = text.find("%s");
    return before ? text.substr(0, at) : text.substr(at + 2);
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

// The first file of a kind waits in `firsts`; the second sends both on,
// and every later one goes at once.
template <class Map, class Key, class Send>
void OnSecondOfAKind(Map& firsts, const Key& key, std::size_t index, Send send) {
    auto [first, isFirst] = firsts.TryEmplace(key, static_cast<std::uint32_t>(index));
    if (isFirst)
        return;
    if (*first != kQueued) {
        send(*first);
        *first = kQueued;
    }
    send(index);
}

} // namespace

std::uint32_t DuplicateSearch::PathStore::Add(std::string_view text) {
    const std::size_t need = text.size() + 1;
    if (need > kPathBlock)
        throw std::length_error("A path too long for one search.");
    if (blocks_.empty() || used_ + need > kPathBlock) {
        if (blocks_.size() >= (std::size_t{1} << (32 - kOffsetBits)))
            throw std::length_error("Too many files for one search.");
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kPathBlock));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    const auto handle = static_cast<std::uint32_t>(((blocks_.size() - 1) << kOffsetBits) | used_);
    used_ += need;
    return handle;
}

void DuplicateSearch::PathStore::Clear() {
    blocks_.clear();
    used_ = 0;
}

class DuplicateSearch::Events final : public ScanEvents {
public:
    explicit Events(DuplicateSearch& search) : s_(search) {}

    void BeginScanDir(const std::string& folder) override {
        s_.Offer(SearchingPart(true), folder, SearchingPart(false));
        s_.observer_->BeginFolder(folder);
    }

    void FindFile(const std::string& path, const ScannedFile& file) override {
        if (s_.Stopped())
            return;
        s_.Record(path, file);
        ++s_.progress_.FilesFound;
        s_.observer_->FoundFile(path);
        s_.Offer(SearchingPart(true), path, SearchingPart(false));
    }

    void Progress() override {
        s_.observer_->Progress();
        s_.MaybePump();
        // Checked at every entry, so a Stop takes effect at the next one.
        if (s_.Stopped())
            s_.scanner_.Abort();
    }

    void Aborted() override { s_.observer_->Aborted(); }

private:
    DuplicateSearch& s_;
};

void DuplicateSearch::Record(const std::string& path, const ScannedFile& file) {
    const SearchSettings& settings = *settings_;
    if (!settings.FilesMode) {
        Zoek_Rec rec;
        rec.FileName = path;
        rec.SizeText = SizeText(file.Size, settings.DecimalSeparator);
        rec.Size = file.Size;
        rec.Device = file.Device;
        rec.Inode = file.Inode;
        rec.Folder = TrailOf(file.Folder);
        // By its name in the folder the walk holds open: the full path may
        // be longer than the system takes.
        const Id3v1Tag tag = ReadId3v1At(file.FolderFd, BaseNameOf(path));
        const MediaCriteria criteria = settings.Criteria ? settings.Criteria() : MediaCriteria{};
        const bool skipEmpty = settings.SkipEmptyTexts ? settings.SkipEmptyTexts() : true;
        rec.MediaKey = BuildMediaKey(tag, criteria, skipEmpty);
        rec.Artist = tag.Artist;
        rec.Album = tag.Album;
        rec.Song = tag.Title;
        rec.Year = tag.Year;
        store_->Append(std::move(rec));
        return;
    }
    static_assert(sizeof(WalkEntry) == 48);
    if (walked_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Too many files for one search.");
    WalkEntry entry;
    // The walk reports a folder's files one after another: its path is kept
    // once, at the first of them.
    const std::size_t slash = path.rfind('/');
    const std::string_view folder(path.data(), slash == std::string::npos ? 0 : slash + 1);
    if (folderScan_.empty() || file.Folder != folderScan_.back()) {
        if (folderPaths_.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("Too many folders for one search.");
        folderPaths_.push_back(paths_.Add(folder));
        folderScan_.push_back(file.Folder);
        folderDeep_.push_back(folder.size() + NAME_MAX >= PATH_MAX);
    }
    entry.Folder = static_cast<std::uint32_t>(folderPaths_.size() - 1);
    entry.Name = paths_.Add(std::string_view(path).substr(folder.size()));
    entry.Size = file.Size;
    // A search spans a handful of devices; most files are on the last one seen.
    std::size_t device = devices_.size();
    if (device > 0 && devices_.back() == file.Device)
        device -= 1;
    else
        device = static_cast<std::size_t>(std::find(devices_.begin(), devices_.end(), file.Device) -
                                          devices_.begin());
    if (device == devices_.size()) {
        if (device > std::numeric_limits<std::uint16_t>::max())
            throw std::length_error("Too many devices for one search.");
        devices_.push_back(file.Device);
    }
    entry.Device = static_cast<std::uint16_t>(device);
    entry.Inode = file.Inode;
    const std::size_t index = walked_.size();
    walked_.push_back(entry);
    // The second file of a size makes both worth reading.
    OnSecondOfAKind(firstOfSize_, file.Size, index, [this](std::size_t i) { Queue(i); });
}

void DuplicateSearch::Queue(std::size_t index) {
    waiting_.push_back(static_cast<std::uint32_t>(index));
    ++progress_.FilesToHash;
    Dispatch();
}

// The walk finds files faster than the workers read them: jobs are handed
// over only while the workers' backlog is short, and the rest wait as bare
// indices, a fraction of a job's size.
void DuplicateSearch::Dispatch(bool all) {
    while (!waiting_.empty() && (all || sent_ - taken_ < kBacklog)) {
        const std::size_t index = waiting_.front();
        waiting_.pop_front();
        queued_.push_back(JobOf(index, walked_[index].Size > SmallFileBytes));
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
    pendingSize_ = pendingCrc_ = nullptr;
    lastPump_ = lastStatus_ = Clock::now();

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
    scanner_.SetMinimumSize(settings.MinimumSize);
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
            scanner_.SetRootDirectory(location);
            scanner_.Search();
        }
        Flush();
        // A Stop during the last location's walk emptied the store: the run
        // then ends normally with nothing, as after an empty walk.
        if (finished && Stopped()) {
            Release();
            store.Clear();
        }
        expectedCount_ = store.Count();
        if (finished && settings.FilesMode && !walked_.empty())
            finished = SizePass(outcome);
        else if (finished && !settings.FilesMode && !store.Empty())
            finished = MediaTest(outcome);
        if (!finished) {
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
    firstOfSize_.Clear();
    firstOfPrefix_.Clear();
    std::deque<WalkEntry>().swap(walked_);
    paths_.Clear();
    std::deque<std::uint32_t>().swap(waiting_);
    sent_ = taken_ = 0;
    std::vector<std::uint32_t>().swap(folderPaths_);
    std::vector<std::uint32_t>().swap(folderScan_);
    std::vector<char>().swap(folderDeep_);
    std::vector<FolderTrailPtr>().swap(trails_);
    devices_.clear();
    pendingSize_ = pendingCrc_ = nullptr;
}

void DuplicateSearch::MaybePump() {
    const auto now = Clock::now();
    if (now - lastPump_ < settings_->PumpInterval)
        return;
    lastPump_ = now;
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

void DuplicateSearch::Offer(std::string_view prefix, std::string_view subject,
                            std::string_view suffix) {
    pendingSize_ = nullptr;
    pendingCrc_ = nullptr;
    pendingStatus_.assign(prefix);
    pendingStatus_.append(subject);
    pendingStatus_.append(suffix);
    StatusWaiting();
}

// The size pass names every file it examines; the text is only built for
// the few that are shown.
void DuplicateSearch::OfferSize(const WalkEntry& e) {
    pendingCrc_ = nullptr;
    pendingSize_ = &e;
    StatusWaiting();
}

void DuplicateSearch::OfferCrc(const WalkEntry& e) {
    pendingSize_ = nullptr;
    pendingCrc_ = &e;
    StatusWaiting();
}

// A new status text waits; it is shown once the last one has been up long
// enough to be read.
void DuplicateSearch::StatusWaiting() {
    statusPending_ = true;
    if (Clock::now() - lastStatus_ >= kStatusInterval)
        Flush();
}

void DuplicateSearch::Flush() {
    if (!statusPending_)
        return;
    // A pass's text names the entry it examined last.
    if (const WalkEntry* e = pendingCrc_ ? pendingCrc_ : pendingSize_) {
        pendingStatus_.assign(ResStrings::StatusComparing);
        pendingStatus_.append(FolderOf(*e));
        pendingStatus_.append(NameOf(*e));
        if (pendingCrc_) {
            pendingStatus_.append(ResStrings::StatusCrcSuffix);
            pendingStatus_.append(CrcText(e->Crc32));
        } else {
            pendingStatus_.append(ResStrings::StatusSizeSuffix);
            pendingStatus_.append(SizeText(e->Size, settings_->DecimalSeparator));
        }
        pendingSize_ = pendingCrc_ = nullptr;
    }
    statusPending_ = false;
    lastStatus_ = Clock::now();
    observer_->Status(pendingStatus_);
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
        WalkEntry& e = walked_[result.Index];
        if (!result.Ok) {
            ++progress_.FilesHashed; // cannot be read: nobody's twin
            if (!result.Warning.empty())
                observer_->Warning(result.Warning);
        } else if (result.PrefixOnly) {
            if (!e.HasKey) {
                e.Key.low = result.Prefix;
                e.HasPrefix = true;
                PrefixKnown(result.Index);
            }
            progress_.BytesHashed += PrefixBytes;
        } else {
            ++progress_.FilesHashed;
            e.Crc32 = result.Digest.Crc32;
            e.Key = result.Digest.Key;
            e.HasKey = true;
            progress_.BytesHashed += e.Size;
        }
        if (!duringWalk)
            OfferSize(e);
    }
    results_.clear();
}

// A large file's first bytes are in. The second file of a size whose first
// bytes agree makes both worth reading whole; later ones follow at once.
void DuplicateSearch::PrefixKnown(std::size_t index) {
    const WalkEntry& e = walked_[index];
    OnSecondOfAKind(firstOfPrefix_, SizeAndPrefix{e.Size, e.Key.low}, index,
                    [this](std::size_t i) { QueueWhole(i); });
}

void DuplicateSearch::QueueWhole(std::size_t index) {
    walked_[index].WholeQueued = true;
    queued_.push_back(JobOf(index, false));
    ++sent_;
}

HashJob DuplicateSearch::JobOf(std::size_t index, bool prefixOnly) {
    const WalkEntry& e = walked_[index];
    HashJob job{index, NameOf(e), e.Size, DeviceOf(e), e.Inode, prefixOnly, FolderOf(e)};
    job.Trail = DeepTrailOf(e);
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

// A file whose full path the system would refuse is reached through its
// folder's trail instead; the trail is made here, on the run's thread.
const FolderTrail* DuplicateSearch::DeepTrailOf(const WalkEntry& e) {
    if (!folderDeep_[e.Folder])
        return nullptr;
    if (std::strlen(FolderOf(e)) + std::strlen(NameOf(e)) < PATH_MAX)
        return nullptr;
    return TrailOf(folderScan_[e.Folder]).get();
}

// Waits for every job made, and the whole reads their answers call for,
// servicing the caller meanwhile. False when the run was interrupted.
bool DuplicateSearch::Drain() {
    Dispatch(true);
    const unsigned workers = WorkerCount(settings_->Threads, false);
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
    firstOfSize_.Clear();
    scanner_.ReleaseVisitedSets(); // the walk is over; its sets only take memory now

    if (anyTwinSize && !Drain())
        return false;
    pool_.reset();
    firstOfPrefix_.Clear();
    // A large file whose first bytes nobody else's match is ruled out
    // without reading further.
    for (const WalkEntry& e : walked_)
        if (e.HasPrefix && !e.HasKey && !e.WholeQueued)
            ++progress_.FilesHashed;
    Flush();
    if (anyTwinSize)
        ChecksumPass(outcome);
    return true;
}

bool DuplicateSearch::StillAsWalked(const WalkEntry& e, int folderFd,
                                    std::uint64_t& created) const {
    struct statx sx {};
    const unsigned mask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    const int rc = folderFd >= 0 ? ::statx(folderFd, NameOf(e), flags, mask, &sx)
                                 : ::statx(AT_FDCWD, FullPath(e).c_str(), flags, mask, &sx);
    if (rc != 0)
        return false;
    created = CreatedTimeOf(sx);
    return S_ISREG(sx.stx_mode) &&
           static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)) == DeviceOf(e) &&
           sx.stx_ino == e.Inode && sx.stx_size == e.Size;
}

bool DuplicateSearch::CheckStillAsWalked(const std::vector<std::size_t>& entries,
                                         std::vector<char>& same,
                                         std::vector<std::uint64_t>& created) {
    const std::size_t count = entries.size();
    same.assign(count, 0);
    created.assign(count, 0);
    // Entries come in walk order, so a folder's files stand together: a
    // folder with several of them is opened once and they are looked up by
    // name in it, not by their whole path again.
    constexpr std::size_t kChunk = 256;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const auto work = [&](bool pumping) {
        platform::UniqueFd folder;
        std::uint32_t folderOf = 0;
        bool haveFolder = false;
        bool folderGone = false;
        for (;;) {
            const std::size_t from = next.fetch_add(kChunk);
            if (from >= count)
                return;
            const std::size_t to = std::min(count, from + kChunk);
            for (std::size_t k = from; k < to; ++k) {
                if (stop.load(std::memory_order_relaxed))
                    return;
                const WalkEntry& e = walked_[entries[k]];
                if (!haveFolder || e.Folder != folderOf) {
                    folderOf = e.Folder;
                    haveFolder = true;
                    const bool several = k + 1 < to && walked_[entries[k + 1]].Folder == folderOf;
                    // A path too long to look up is reached through its trail.
                    const bool deep = folderDeep_[folderOf] != 0;
                    if (deep)
                        folder = std::move(OpenTrail(*trails_[folderScan_[folderOf]]).Fd);
                    else
                        folder.reset(several ? ::open(FolderOf(e), O_PATH | O_DIRECTORY | O_CLOEXEC)
                                             : -1);
                    // A folder that cannot be opened any more holds nothing
                    // as it was.
                    folderGone = (several || deep) && !folder.valid();
                }
                // Without a folder open: by the whole path.
                same[k] = !folderGone && StillAsWalked(e, folder.get(), created[k]);
                if (pumping) {
                    MaybePump();
                    if (Interrupted())
                        stop.store(true);
                }
            }
        }
    };
    std::vector<std::thread> helpers;
    if (count >= 4 * kChunk) {
        const unsigned wanted = WorkerCount(settings_->Threads, false);
        for (unsigned i = 1; i < wanted; ++i) {
            try {
                helpers.emplace_back(work, false);
            } catch (const std::system_error&) {
                break; // no more threads to be had: fewer hands do it
            }
        }
    }
    work(true);
    for (std::thread& t : helpers)
        t.join();
    if (stop.load())
        return false;
    // The helpers' last entries went on while this thread had nothing left.
    MaybePump();
    return !Interrupted();
}

Zoek_Rec DuplicateSearch::RecordOf(const WalkEntry& e, std::uint64_t created) const {
    Zoek_Rec rec;
    rec.FileName = FullPath(e);
    rec.SizeText = SizeText(e.Size, settings_->DecimalSeparator);
    rec.Crc = CrcText(e.Crc32);
    rec.Created = created;
    rec.Size = e.Size;
    rec.Device = DeviceOf(e);
    rec.Inode = e.Inode;
    rec.HasKey = e.HasKey;
    rec.Key = e.Key;
    rec.Folder = trails_[folderScan_[e.Folder]]; // made before the last check
    return rec;
}

void DuplicateSearch::ChecksumPass(SearchOutcome& outcome) {
    progress_.Phase = SearchPhase::ChecksumPass;
    outcome.ColumnsCreated = true;
    // Twins agree on size, CRC-32 and content key; a file without a checksum
    // has none. Every hashed file goes into a table of 8 bytes a slot, by a
    // hash of those three: a file meeting an equal one there marks both as
    // twins. The walk list is read in order and looked up again only where
    // the hashes agree, which is mostly true twins; the files kept come out
    // in walk order.
    if (walked_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Too many files for one search.");
    std::vector<std::size_t> kept;
    const auto group = [&] {
        kept.clear();
        std::size_t hashedCount = 0;
        for (const WalkEntry& e : walked_)
            hashedCount += e.HasKey ? 1 : 0;
        std::size_t capacity = 64;
        while (capacity < 2 * hashedCount)
            capacity *= 2;
        struct Slot {
            std::uint32_t tag;
            std::uint32_t entry; // walk position + 1; 0: empty
        };
        std::vector<Slot> table(capacity);
        std::vector<char> twin(walked_.size(), 0);
        const std::size_t mask = capacity - 1;
        for (std::size_t i = 0; i < walked_.size(); ++i) {
            const WalkEntry& e = walked_[i];
            if (!e.HasKey)
                continue;
            std::uint64_t h = e.Key.low ^ (e.Key.high * 0x9E3779B97F4A7C15ull) ^
                              (e.Size * 0xC2B2AE3D27D4EB4Full) ^ e.Crc32;
            h ^= h >> 29;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 32;
            const auto tag = static_cast<std::uint32_t>(h >> 32);
            for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
                Slot& slot = table[at];
                if (slot.entry == 0) {
                    slot = Slot{tag, static_cast<std::uint32_t>(i + 1)};
                    break;
                }
                if (slot.tag != tag)
                    continue;
                const WalkEntry& other = walked_[slot.entry - 1];
                if (other.Size == e.Size && other.Crc32 == e.Crc32 && other.Key == e.Key) {
                    twin[i] = twin[slot.entry - 1] = 1;
                    break;
                }
            }
        }
        std::vector<Slot>().swap(table);
        for (std::size_t i = 0; i < walked_.size(); ++i)
            if (twin[i])
                kept.push_back(i);
    };
    group();
    // Small files were read without a look at what the open gave: the
    // twins, few next to all the files read, are checked once more here.
    // Each must still be the file the walk saw (same device, inode and
    // size, a regular file) or it is nobody's twin, which can leave its
    // group without one.
    bool anyChanged = false;
    std::vector<std::pair<std::size_t, std::uint64_t>> created; // by walk position
    // Their folders' trails, which the records carry and the check of a
    // deep path takes, are made here, where the checking threads only read.
    for (const std::size_t i : kept)
        TrailOf(folderScan_[walked_[i].Folder]);
    {
        std::vector<char> same;
        std::vector<std::uint64_t> births;
        if (!CheckStillAsWalked(kept, same, births))
            return;
        created.reserve(kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (same[k]) {
                created.emplace_back(kept[k], births[k]);
                continue;
            }
            WalkEntry& e = walked_[kept[k]];
            e.HasKey = false;
            anyChanged = true;
            observer_->Warning(ResStrings::OpenFailedPrefix + FullPath(e) +
                               ResStrings::OpenFailedMiddle + ResStrings::FileChangedReason);
        }
    }
    if (anyChanged)
        group(); // still in walk order
    MaybePump();
    // The pass tests no flag of its own; a Stop or a closing window that has
    // emptied the store meanwhile simply leaves nothing to show.
    if (Interrupted())
        return;

    // The records go into the store already in their final order: by Crc,
    // then size text, size and key, so each group of equal content stands
    // together where two groups share a CRC text; scan order within. Sorting
    // small keys here spares the store a sort of its large records, and the
    // memory such a sort takes on top of them.
    // The Crc text is "$" and eight upper-case hex digits, so its order is
    // the number's; size texts are compared only where two sizes share a
    // CRC, which is rare.
    struct Place {
        std::uint32_t crc;
        std::uint64_t size;
        ContentKey key;
        std::size_t scan; // position in kept
    };
    std::vector<Place> order;
    order.reserve(kept.size());
    for (std::size_t n = 0; n < kept.size(); ++n) {
        const WalkEntry& e = walked_[kept[n]];
        order.push_back(Place{e.Crc32, e.Size, e.Key, n});
    }
    const char separator = settings_->DecimalSeparator;
    std::sort(order.begin(), order.end(), [separator](const Place& a, const Place& b) {
        if (a.crc != b.crc)
            return a.crc < b.crc;
        if (a.size != b.size) {
            const std::string textA = SizeText(a.size, separator);
            const std::string textB = SizeText(b.size, separator);
            if (textA != textB)
                return textA < textB;
            return a.size < b.size;
        }
        return std::tie(a.key, a.scan) < std::tie(b.key, b.scan);
    });
    // Only the kept entries are needed from here on; the walk list goes
    // before the records are built, so the two never take memory together.
    std::vector<WalkEntry> keptEntries;
    keptEntries.reserve(kept.size());
    std::vector<std::uint64_t> keptCreated;
    keptCreated.reserve(kept.size());
    auto birth = created.begin();
    for (std::size_t i : kept) {
        keptEntries.push_back(walked_[i]);
        // Every kept entry passed the check above; both lists are in walk
        // order.
        while (birth->first != i)
            ++birth;
        keptCreated.push_back(birth->second);
    }
    std::vector<std::pair<std::size_t, std::uint64_t>>().swap(created);
    std::deque<WalkEntry>().swap(walked_);
    pendingSize_ = nullptr;

    FoundFiles& store = *store_;
    store.Reserve(order.size());
    for (std::size_t n = 0; n < order.size(); ++n) {
        store.Append(RecordOf(keptEntries[order[n].scan], keptCreated[order[n].scan]));
        // The status names the files in scan order, as they were compared.
        OfferCrc(keptEntries[n]);
    }
    Flush();
    pendingCrc_ = nullptr;
    expectedCount_ = store.Count();
}

bool DuplicateSearch::MediaTest(SearchOutcome& outcome) {
    progress_.Phase = SearchPhase::MediaTest;
    FoundFiles& store = *store_;
    store.Sort(SortField::Artist);
    // Exact, byte-for-byte key equality: a case-only variant of a key is a
    // different key, and a record whose key occurs once has no twin.
    std::unordered_map<std::string, std::size_t> occurrences;
    for (const Zoek_Rec& rec : store)
        if (!rec.MediaKey.empty())
            ++occurrences[rec.MediaKey];
    const std::size_t count = store.Count();
    std::vector<char> keep(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& key = store.Get(i).MediaKey;
        keep[i] = !key.empty() && occurrences[key] >= 2;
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
