#include "search/DuplicateSearch.h"

#include "ResStrings.h"
#include "search/ProcessFlags.h"
#include "search/SizeText.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;
// Nobody reads more than about 30 status texts a second.
constexpr auto kStatusInterval = std::chrono::milliseconds(33);

// "Searching in " and "..." around the %s of the shared text.
std::string_view SearchingPart(bool before) {
    const std::string_view text = ResStrings::StatusSearchingIn;
    const std::size_t at = text.find("%s");
    return before ? text.substr(0, at) : text.substr(at + 2);
}

unsigned WorkerCount(unsigned wanted) {
    if (wanted > 0)
        return wanted;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 2;
}

} // namespace

class DuplicateSearch::Events final : public ScanEvents {
public:
    explicit Events(DuplicateSearch& search) : s_(search) {}

    void BeginScanDir(const std::string& folder) override {
        s_.Offer(SearchingPart(true), folder, SearchingPart(false));
        s_.observer_->BeginFolder(folder);
    }

    void FindFile(const std::string& path, const ScannedFile& file) override {
        if (Flags().StopRequested.load())
            return;
        const SearchSettings& settings = *s_.settings_;
        Zoek_Rec rec;
        rec.FileName = path;
        rec.SizeText = SizeText(file.Size, settings.DecimalSeparator);
        rec.Size = file.Size;
        rec.Device = file.Device;
        rec.Inode = file.Inode;
        if (settings.FilesMode) {
            rec.Created = file.Created;
        } else {
            const Id3v1Tag tag = ReadId3v1(path);
            const MediaCriteria criteria =
                settings.Criteria ? settings.Criteria() : MediaCriteria{};
            const bool skipEmpty = settings.SkipEmptyTexts ? settings.SkipEmptyTexts() : true;
            rec.MediaKey = BuildMediaKey(tag, criteria, skipEmpty);
            rec.Artist = tag.Artist;
            rec.Album = tag.Album;
            rec.Song = tag.Title;
            rec.Year = tag.Year;
        }
        s_.store_->Append(std::move(rec));
        ++s_.progress_.FilesFound;
        s_.observer_->FoundFile(s_.store_->Count() - 1);
        s_.Offer(SearchingPart(true), path, SearchingPart(false));
    }

    void Progress() override {
        s_.observer_->Progress();
        s_.MaybePump();
        // Checked at every entry, so a Stop takes effect at the next one.
        if (Flags().StopRequested.load())
            s_.scanner_.Abort();
    }

    void Aborted() override { s_.observer_->Aborted(); }

private:
    DuplicateSearch& s_;
};

SearchOutcome DuplicateSearch::Run(const SearchSettings& settings, FoundFiles& store, KeyList& keys,
                                   SearchObserver& observer) {
    settings_ = &settings;
    store_ = &store;
    observer_ = &observer;
    progress_ = SearchProgress{};
    statusPending_ = false;
    lastPump_ = lastStatus_ = Clock::now();

    SearchOutcome outcome;
    outcome.FilesLayout = settings.FilesMode;
    store.Clear();
    keys.Clear();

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
            if (Flags().StopOrClosing()) {
                finished = false;
                break;
            }
            scanner_.SetRootDirectory(location);
            scanner_.Search();
        }
        Flush();
        expectedCount_ = store.Count();
        if (finished && !store.Empty())
            finished = settings.FilesMode ? SizePass(outcome) : MediaTest(outcome);
        if (!finished) {
            store.Clear();
            outcome.EarlyExit = true;
            outcome.ColumnsCreated = false;
        }
    } catch (...) {
        scanner_.SetEvents(nullptr);
        scanner_.ForgetVisited();
        store.Clear();
        keys.Clear();
        progress_.Phase = SearchPhase::Idle;
        throw;
    }
    scanner_.SetEvents(nullptr);
    scanner_.ForgetVisited(); // the sets can be large; a new run starts afresh anyway
    keys.Clear();
    progress_.Phase = SearchPhase::Idle;
    return outcome;
}

void DuplicateSearch::MaybePump() {
    const auto now = Clock::now();
    if (now - lastPump_ < settings_->PumpInterval)
        return;
    lastPump_ = now;
    observer_->Pump();
}

bool DuplicateSearch::StoreDiscarded() const {
    return store_->Count() != expectedCount_;
}

void DuplicateSearch::Offer(std::string_view prefix, std::string_view subject,
                            std::string_view suffix) {
    pendingStatus_.assign(prefix);
    pendingStatus_.append(subject);
    pendingStatus_.append(suffix);
    statusPending_ = true;
    const auto now = Clock::now();
    if (now - lastStatus_ >= kStatusInterval) {
        lastStatus_ = now;
        statusPending_ = false;
        observer_->Status(pendingStatus_);
    }
}

void DuplicateSearch::Flush() {
    if (!statusPending_)
        return;
    statusPending_ = false;
    lastStatus_ = Clock::now();
    observer_->Status(pendingStatus_);
}

bool DuplicateSearch::HashJobs(std::vector<HashJob> jobs,
                               const std::function<void(HashResult&)>& apply) {
    if (jobs.empty())
        return true;
    // Reading in inode order keeps a cold disk's head from jumping about.
    std::sort(jobs.begin(), jobs.end(), [](const HashJob& a, const HashJob& b) {
        return std::tie(a.Device, a.Inode) < std::tie(b.Device, b.Inode);
    });
    HashPool pool(std::move(jobs), WorkerCount(settings_->Threads));
    std::vector<HashResult> batch;
    for (;;) {
        const bool more =
            pool.Collect(batch, std::max(settings_->PumpInterval, std::chrono::milliseconds(1)));
        for (HashResult& result : batch) {
            if (result.Error)
                std::rethrow_exception(result.Error); // the pool cancels and joins
            if (Flags().StopOrClosing() || StoreDiscarded())
                return false;
            if (!result.Ok && !result.Warning.empty()) {
                // A warning box may service events, and with them a Stop.
                observer_->Warning(result.Warning);
                if (Flags().StopOrClosing() || StoreDiscarded())
                    return false;
            }
            apply(result);
        }
        batch.clear();
        MaybePump();
        if (Flags().StopOrClosing() || StoreDiscarded())
            return false;
        if (!more)
            return true;
    }
}

bool DuplicateSearch::SizePass(SearchOutcome& outcome) {
    progress_.Phase = SearchPhase::SizePass;
    FoundFiles& store = *store_;
    const std::size_t count = store.Count();

    // Groups of equal size (the exact 64-bit size: size texts of neighbouring
    // sizes beyond ~10^14 bytes coincide). Positions stay fixed until the
    // hashing is done; the losers are removed in one pass at the end.
    std::vector<std::size_t> bySize(count);
    std::iota(bySize.begin(), bySize.end(), std::size_t{0});
    std::stable_sort(bySize.begin(), bySize.end(), [&store](std::size_t a, std::size_t b) {
        return store.Get(a).Size < store.Get(b).Size;
    });
    std::vector<HashJob> first;
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i + 1;
        while (j < count && store.Get(bySize[j]).Size == store.Get(bySize[i]).Size)
            ++j;
        if (j - i >= 2) {
            for (std::size_t k = i; k < j; ++k) {
                const Zoek_Rec& rec = store.Get(bySize[k]);
                // A large file first shows its first bytes: most files of
                // equal size differ there, and then the rest is never read.
                first.push_back(HashJob{bySize[k], rec.FileName, rec.Size, rec.Device, rec.Inode,
                                        rec.Size > PrefixBytes});
            }
        }
        i = j;
    }
    progress_.FilesToHash = first.size();
    const bool anyTwinSize = !first.empty();

    std::vector<std::uint64_t> prefix(count, 0);
    std::vector<char> prefixOk(count, 0);
    const auto applyFull = [this, &store](HashResult& result) {
        Zoek_Rec& rec = store.Get(result.Index);
        ++progress_.FilesHashed;
        if (result.Ok) {
            rec.Crc = result.Digest.CrcText;
            rec.Key = result.Digest.Key;
            rec.HasKey = true;
            progress_.BytesHashed += rec.Size;
        }
        Offer(ResStrings::StatusComparing, rec.FileName,
              std::string(ResStrings::StatusSizeSuffix) + rec.SizeText);
    };
    const bool done = HashJobs(std::move(first), [&](HashResult& result) {
        if (!result.PrefixOnly) {
            applyFull(result);
            return;
        }
        const Zoek_Rec& rec = store.Get(result.Index);
        progress_.BytesHashed += PrefixBytes;
        if (result.Ok) {
            prefix[result.Index] = result.Prefix;
            prefixOk[result.Index] = 1;
        } else {
            ++progress_.FilesHashed; // ruled out: cannot be read
        }
        Offer(ResStrings::StatusComparing, rec.FileName,
              std::string(ResStrings::StatusSizeSuffix) + rec.SizeText);
    });
    if (!done)
        return false;

    // Large files whose size and first bytes agree with another's are read whole.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < count; ++i)
        if (prefixOk[i])
            candidates.push_back(i);
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        return std::make_pair(store.Get(a).Size, prefix[a]) <
               std::make_pair(store.Get(b).Size, prefix[b]);
    });
    std::vector<HashJob> second;
    for (std::size_t i = 0; i < candidates.size();) {
        std::size_t j = i + 1;
        const auto key = [&](std::size_t k) {
            return std::make_pair(store.Get(candidates[k]).Size, prefix[candidates[k]]);
        };
        while (j < candidates.size() && key(j) == key(i))
            ++j;
        if (j - i >= 2) {
            for (std::size_t k = i; k < j; ++k) {
                const Zoek_Rec& rec = store.Get(candidates[k]);
                second.push_back(
                    HashJob{candidates[k], rec.FileName, rec.Size, rec.Device, rec.Inode, false});
            }
        } else {
            ++progress_.FilesHashed; // ruled out by its first bytes
        }
        i = j;
    }
    if (!HashJobs(std::move(second), applyFull))
        return false;
    Flush();

    // Only records that carry a checksum can have a twin.
    store.RemoveIf([](const Zoek_Rec& rec) { return !rec.HasKey; });
    expectedCount_ = store.Count();
    if (anyTwinSize)
        ChecksumPass(outcome);
    return true;
}

void DuplicateSearch::ChecksumPass(SearchOutcome& outcome) {
    progress_.Phase = SearchPhase::ChecksumPass;
    outcome.ColumnsCreated = true;
    FoundFiles& store = *store_;
    // Twins agree on size, CRC text and content key. The final order is by
    // Crc; size text, size and key then keep each content group together
    // where two groups share a CRC text; the stable sort keeps scan order
    // within a group.
    const auto less = [](const Zoek_Rec& a, const Zoek_Rec& b) {
        if (a.Crc != b.Crc)
            return a.Crc < b.Crc;
        if (a.SizeText != b.SizeText)
            return a.SizeText < b.SizeText;
        return std::tie(a.Size, a.Key) < std::tie(b.Size, b.Key);
    };
    store.SortBy(less);
    const std::size_t count = store.Count();
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i + 1;
        while (j < count && SameContent(store.Get(i), store.Get(j)))
            ++j;
        if (j - i < 2)
            store.Get(i).HasKey = false; // no twin: marked for removal below
        for (std::size_t k = i; k < j; ++k)
            Offer(ResStrings::StatusComparing, store.Get(k).FileName,
                  std::string(ResStrings::StatusCrcSuffix) + store.Get(k).Crc);
        i = j;
    }
    store.RemoveIf([](const Zoek_Rec& rec) { return !rec.HasKey; });
    Flush();
    // The pass tests no flag; a close handler that emptied the store meanwhile
    // simply leaves nothing to show.
    MaybePump();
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
        if (Flags().StopOrClosing() || StoreDiscarded())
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
