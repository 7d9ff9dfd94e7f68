#include "cli/FindCommand.h"

#include "cli/CliCatalogue.h"
#include "cli/KeptCopy.h"
#include "cli/Output.h"
#include "cli/ResultFile.h"
#include "cli/ResultInput.h"
#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "platform/SystemText.h"
#include "platform/UniqueFd.h"
#include "removal/Journal.h"
#include "removal/Removal.h"
#include "removal/Restore.h"
#include "search/Cancellation.h"
#include "search/DuplicateSearch.h"
#include "search/FileScanner.h"
#include "search/HashCache.h"
#include "search/MaskRule.h"
#include "search/SizeText.h"
#include "search/Throttle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using quelvo::AllCategory;
using quelvo::Cancelled;
using quelvo::DuplicateSearch;
using quelvo::FoundFiles;
using quelvo::HashCache;
using quelvo::JournaledOperations;
using quelvo::JournalError;
using quelvo::JournalFolder;
using quelvo::JournalHeader;
using quelvo::JournalRun;
using quelvo::JournalWriter;
using quelvo::KeyList;
using quelvo::LocaleDecimalSeparator;
using quelvo::MasksForCategories;
using quelvo::MediaCriteria;
using quelvo::MediaMasks;
using quelvo::PseudoFileSystemOf;
using quelvo::ReadJournal;
using quelvo::ReadJournals;
using quelvo::RemovalContext;
using quelvo::RemovalHooks;
using quelvo::RemovalOutcome;
using quelvo::RemovalSettings;
using quelvo::Replacement;
using quelvo::RestoreOutcome;
using quelvo::RestoreRun;
using quelvo::RunRemoval;
using quelvo::RunSummary;
using quelvo::SearchObserver;
using quelvo::SearchOutcome;
using quelvo::SearchPhase;
using quelvo::SearchProgress;
using quelvo::SearchSettings;
using quelvo::SummaryOf;
using quelvo::Throttle;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

void Say(const CommandStreams& io, const std::string& text) {
    WriteLineShown(io.err, "quelvo-find: " + text);
}

// What the signal handler may touch: lock-free atomics and write(2).
std::atomic<int> gWakeFd{-1};
std::atomic<int> gInHandler{0};

void OnInterrupt(int) {
    const int saved = errno;
    gInHandler.fetch_add(1);
    if (const int fd = gWakeFd.load(); fd >= 0) {
        const char byte = 'i';
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    gInHandler.fetch_sub(1);
    errno = saved;
}

// Ctrl+C and SIGTERM stop the command for as long as it runs. A stop source
// is no thing for a signal handler to touch, so the handler only writes a
// byte into a pipe, and a thread that waits on the pipe requests the stop;
// the search and the removal look at the token between their steps. Whoever
// called the command gets their own handlers back. Should the pipe or the
// thread not be had, the signals keep their usual effect.
class InterruptWatch {
public:
    InterruptWatch() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        read_.reset(fds[0]);
        write_.reset(fds[1]);
        // The handler must never wait for room in the pipe.
        if (::fcntl(write_.get(), F_SETFL, O_NONBLOCK) != 0)
            return;
        try {
            watcher_ = std::thread([this] { Watch(); });
        } catch (const std::system_error&) {
            return;
        }
        gWakeFd.store(write_.get());
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        ::sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &oldInt_);
        ::sigaction(SIGTERM, &sa, &oldTerm_);
        installed_ = true;
    }
    ~InterruptWatch() {
        if (installed_) {
            ::sigaction(SIGINT, &oldInt_, nullptr);
            ::sigaction(SIGTERM, &oldTerm_, nullptr);
            gWakeFd.store(-1);
            // A handler that took the descriptor before it went must be done
            // with it before it is closed.
            while (gInHandler.load() != 0)
                std::this_thread::yield();
        }
        write_.reset(); // the watcher reads the end of the pipe and leaves
        if (watcher_.joinable())
            watcher_.join();
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    std::stop_token Token() const { return stop_.get_token(); }

private:
    void Watch() {
        for (;;) {
            char byte = 0;
            const ssize_t n = ::read(read_.get(), &byte, 1);
            if (n == 1)
                stop_.request_stop();
            else if (n == 0 || errno != EINTR)
                return;
        }
    }

    std::stop_source stop_;
    platform::UniqueFd read_;
    platform::UniqueFd write_;
    std::thread watcher_;
    bool installed_ = false;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

std::string HumanBytes(std::uint64_t bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
    return buf;
}

// The terminal's progress line: counts rather than the window's status
// text, which names a file and would wrap and scroll on a terminal.
std::string ProgressLine(const SearchProgress& p) {
    char line[160];
    switch (p.Phase) {
    case SearchPhase::Walk:
        std::snprintf(line, sizeof line, "scanning: %llu files",
                      static_cast<unsigned long long>(p.FilesFound));
        break;
    case SearchPhase::SizePass:
        std::snprintf(line, sizeof line, "hashing: %llu/%llu files, %s read",
                      static_cast<unsigned long long>(p.FilesHashed),
                      static_cast<unsigned long long>(p.FilesToHash),
                      HumanBytes(p.BytesHashed).c_str());
        break;
    default:
        std::snprintf(line, sizeof line, "comparing");
    }
    return line;
}

// Progress on a terminal's standard error, redrawn a few times a second.
class CliObserver final : public SearchObserver {
public:
    CliObserver(const DuplicateSearch& search, const CommandStreams& io, bool showProgress)
        : search_(search), io_(io), show_(showProgress) {}

    void Pump() override {
        if (!show_)
            return;
        if (!redraw_.Due())
            return;
        WriteFully(io_.err, "\r\033[K" + ProgressLine(search_.Progress()));
        drawn_ = true;
    }

    void Warning(const std::string& text) override {
        ClearLine();
        Say(io_, "warning: " + text);
    }

    void FolderUnreadable(const std::string& folder, int err) override {
        ClearLine();
        Say(io_, "warning: " + folder + ": cannot open the folder (" + platform::SystemText(err) +
                     "); left out");
    }

    void FolderEntriesUnreadable(const std::string& folder, int err) override {
        ClearLine();
        Say(io_, "warning: " + folder + ": cannot look at the files in the folder (" +
                     platform::SystemText(err) + "); left out");
    }

    void ClearLine() {
        if (drawn_)
            WriteFully(io_.err, "\r\033[K");
        drawn_ = false;
    }

private:
    const DuplicateSearch& search_;
    const CommandStreams& io_;
    bool show_;
    bool drawn_ = false;
    Throttle redraw_{std::chrono::milliseconds(100)};
};

// The removal run over the search's result; writes one listing line per
// removed file (or, in a dry run, per file that would go) the moment it
// goes, so that a run that is killed leaves the record of what it did.
int RemoveDuplicates(FoundFiles& store, KeyList& keys, bool filesMode, const FindOptions& opt,
                     const CommandStreams& io, std::stop_token stop) {
    // The output must be writable before anything is removed: the listing is
    // the only record of what went. With -o it is written straight into the
    // file, line by line: a record, not a result written at the end.
    int out = io.out;
    platform::UniqueFd file;
    if (!opt.output.empty()) {
        file.reset(::open(opt.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file.valid()) {
            Say(io, "error: cannot create " + opt.output + ": " + std::strerror(errno));
            return kExitError;
        }
        out = file.get();
    }
    // No duplicate, nothing to record: a journal that cannot be made (a
    // read-only state folder) must not fail a run that removes nothing.
    if (store.Count() == 0) {
        if (file.valid() && file.Close() != 0) {
            Say(io, "error: cannot write the listing");
            return kExitError;
        }
        return kExitOk;
    }
    bool written = true;
    std::vector<std::string> lines;
    platform::LinuxFileOperations real;
    platform::SymlinkShortcutMaker realLinks;
    // Every act is journaled, so that the run can be undone (--restore);
    // without a journal nothing is removed. A dry run touches nothing.
    std::unique_ptr<JournalWriter> journal;
    std::unique_ptr<JournaledOperations> journaled;
    if (!opt.dryRun) {
        JournalHeader header;
        header.Command = "quelvo-find --delete";
        header.FilesMode = filesMode;
        if (opt.remove)
            header.Option = *opt.remove;
        else
            header.OptionText = *opt.replace == Replacement::HardLink ? "hardlink" : "reflink";
        header.Locations = opt.locations;
        header.AltFolder = opt.altFolder;
        try {
            journal = JournalWriter::Create(header);
        } catch (const JournalError& e) {
            Say(io, std::string("error: ") + e.what() + "; nothing was removed");
            return kExitError;
        }
        journaled = std::make_unique<JournaledOperations>(real, realLinks, *journal);
    }
    platform::FileOperations& ops =
        journaled ? static_cast<platform::FileOperations&>(*journaled) : real;
    platform::ShortcutMaker& links =
        journaled ? static_cast<platform::ShortcutMaker&>(*journaled) : realLinks;
    RemovalHooks hooks;
    hooks.message = [&io](const std::string& text, const std::string& reason) {
        Say(io, reason.empty() ? text : text + " (" + reason + ")");
    };
    // A line that cannot be written (a full disk) stops the run: the file
    // in hand went, but no further one goes without its record.
    std::stop_source listingFailed;
    int listingError = 0;
    hooks.listed = [&](const std::string& line) {
        if (written && !WriteLineShown(out, line)) {
            written = false;
            listingError = errno;
            listingFailed.request_stop();
        }
    };
    // The file is gone without the link the user asked for: a failure too.
    bool linkFailed = false;
    hooks.linkFailed = [&io, &linkFailed](const std::string& link, const std::string& reason) {
        Say(io, "the link " + link + " could not be made (" + reason + ")");
        linkFailed = true;
    };
    RemovalContext ctx{store, lines, ops, links, hooks};
    ctx.DryRun = opt.dryRun;
    ctx.Journal = journal.get();
    // Ctrl+C, or the listing failing: the file in hand is finished, no
    // further one is touched.
    const std::stop_callback interrupted(stop, [&listingFailed] { listingFailed.request_stop(); });
    ctx.Stop = listingFailed.get_token();
    RemovalSettings settings;
    if (opt.remove)
        settings.Option = *opt.remove;
    settings.Replace = opt.replace.value_or(Replacement::None);
    settings.AltFolder = opt.altFolder;
    settings.FilesMode = filesMode;

    int exit = kExitOk;
    std::string error;
    try {
        const RemovalOutcome outcome = RunRemoval(ctx, settings, keys);
        if (outcome.Failed > 0 || outcome.Refused > 0 || outcome.KeptDiffering > 0 ||
            outcome.CopyFailed > 0 || linkFailed)
            exit = kExitError;
    } catch (const Cancelled&) {
        if (written) // else the listing's failure says why it stopped
            error = "interrupted";
        exit = kExitError;
    } catch (const std::exception& e) {
        error = std::string("error: ") + e.what();
        exit = kExitError;
    }
    if (journal)
        journal->DiscardIfEmpty();
    const bool closed = file.valid() ? file.Close() == 0 : true;
    if (!error.empty())
        Say(io, error);
    if (!written) {
        Say(io, "error: cannot write the listing (" + platform::SystemText(listingError) +
                    "); the run stopped there: the last file removed has no line, and no "
                    "further file was touched");
        exit = kExitError;
    } else if (!closed) {
        Say(io, "error: cannot write the listing");
        exit = kExitError;
    }
    return exit;
}

// One line per recorded run: id, time, option, files removed, restorable.
int ListRuns(const CommandStreams& io) {
    std::string text;
    for (const JournalRun& run : ReadJournals()) {
        if (!run.Usable()) {
            Say(io, "warning: the journal " + run.File + " " + run.Error);
            continue;
        }
        for (const std::string& problem : run.Problems)
            Say(io, "warning: " + run.File + ": " + problem);
        const RunSummary summary = SummaryOf(run);
        // A run of hard links or shared extents removed nothing: it says
        // how many it replaced.
        text += run.Id + "  " + run.Time + "  " + run.Option + "  " +
                (summary.Replaced != 0 && summary.Removed == 0
                     ? std::to_string(summary.Replaced) + " replaced  "
                     : std::to_string(summary.Removed) + " removed  ") +
                std::to_string(summary.Restorable) + " restorable\n";
    }
    if (!WriteShown(io.out, text)) {
        Say(io, std::string("error: cannot write the list: ") + std::strerror(errno));
        return kExitError;
    }
    return kExitOk;
}

// Undoes one recorded run; 0 when everything restorable came back.
int Restore(const std::string& which, bool dryRun, const CommandStreams& io) {
    const std::string folder = JournalFolder();
    JournalRun run;
    std::vector<JournalRun> runs;
    if (which == "last") {
        runs = ReadJournals(folder);
        if (runs.empty()) {
            Say(io, "error: no removal has been recorded in " + folder);
            return kExitError;
        }
        run = std::move(runs.back());
        runs.pop_back();
    } else {
        if (which.find('/') != std::string::npos || which == "." || which == "..") {
            Say(io, "error: no recorded run " + which + " (see --list-runs)");
            return kExitError;
        }
        const std::string file = folder + "/" + which + ".jsonl";
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            Say(io, "error: no recorded run " + which + " (see --list-runs)");
            return kExitError;
        }
        run = ReadJournal(file);
    }
    if (!run.Usable()) {
        Say(io, "error: the journal " + run.File + " " + run.Error + "; nothing was restored");
        return kExitError;
    }
    // Its files are still going; what came back now would follow them.
    if (run.Running && !dryRun) {
        Say(io, "error: the run " + run.Id +
                    " is still going on; nothing was restored (restore it once it has ended)");
        return kExitError;
    }
    for (const std::string& problem : run.Problems)
        Say(io, "warning: " + run.File + ": " + problem);
    // A run restored already (a second "--restore last") still has each
    // file's fate told, and then that nothing of it was left. "last" is the
    // newest run whatever became of it: the newest run before it that has
    // something left is named, never taken unasked.
    std::vector<std::string> afterwards;
    if (SummaryOf(run).NothingLeft()) {
        afterwards.push_back("Nothing of run " + run.Id +
                             " was left to put back (restored already, deleted for good, or no "
                             "longer in the trash).");
        for (auto older = runs.rbegin(); older != runs.rend(); ++older)
            if (older->Usable() && !older->Running && !SummaryOf(*older).NothingLeft()) {
                afterwards.push_back("The newest run before it with something to put back is " +
                                     older->Id + ": quelvo-find --restore " + older->Id);
                break;
            }
    }
    bool written = true;
    const auto write = [&](const std::string& line) {
        if (!WriteLineShown(io.out, line))
            written = false;
    };
    const RestoreOutcome outcome = RestoreRun(run, dryRun, write);
    for (const std::string& line : afterwards)
        write(line);
    if (!written)
        Say(io, "error: cannot write the listing");
    return outcome.AllBack() && written ? kExitOk : kExitError;
}

// The search settings the options ask for. None, after a message, when a
// category is unknown (bad usage).
std::optional<SearchSettings> SettingsOf(const FindOptions& opt, const CommandStreams& io) {
    SearchSettings settings;
    settings.Locations = opt.locations;
    settings.Recursive = opt.recursive;
    settings.FilesMode = !opt.media;
    settings.Threads = opt.threads;
    settings.DecimalSeparator = LocaleDecimalSeparator();
    settings.Masks = opt.masks;
    settings.MinimumSize = opt.minSize;
    settings.MaximumSize = opt.maxSize;
    settings.Exclusions = opt.exclusions;
    settings.OneFileSystem = opt.oneFileSystem;
    // Categories name extensions through the system's file-type catalogue,
    // compared exactly as the desktop program does (case respected).
    const bool mediaDefault = opt.media && opt.masks.empty() && opt.categories.empty();
    const bool needCatalogue =
        mediaDefault || std::any_of(opt.categories.begin(), opt.categories.end(),
                                    [](const std::string& c) { return c != AllCategory; });
    ExtRecList catalogue;
    if (needCatalogue) {
        std::string error;
        catalogue = LoadCatalogue(error);
        if (!error.empty())
            Say(io, "warning: " + error);
    }
    if (!mediaDefault) {
        const std::vector<std::string> known = CatalogueCategories(catalogue);
        for (const std::string& category : opt.categories) {
            if (std::find(known.begin(), known.end(), category) == known.end()) {
                ReportUsageError(io, "unknown category '" + category +
                                         "' (see --list-categories, or use --mask)");
                return std::nullopt;
            }
        }
        for (const std::string& mask : MasksForCategories(opt.categories, catalogue))
            settings.Masks.push_back(mask);
    } else {
        // Media mode takes the audio extensions, as the desktop program does.
        settings.Masks = MediaMasks(catalogue);
    }
    const MediaCriteria criteria = opt.criteria;
    const bool skipEmpty = !opt.keepEmpty;
    settings.Criteria = [criteria] { return criteria; };
    settings.SkipEmptyTexts = [skipEmpty] { return skipEmpty; };
    return settings;
}

void WriteFormatted(OutputSink& out, OutputFormat format, const FoundFiles& store, bool filesMode,
                    const std::vector<std::string>& locations) {
    switch (format) {
    case OutputFormat::List:
        WriteList(out, store, filesMode);
        break;
    case OutputFormat::Groups:
        WriteGroups(out, store, filesMode);
        break;
    case OutputFormat::Json:
        WriteJson(out, store, filesMode, locations);
        break;
    }
}

// The cache of digests, when asked for; a damaged one is set aside (and
// said so), one that cannot be had leaves the run to read every file.
std::unique_ptr<HashCache> OpenCache(const CommandStreams& io) {
    std::string notice;
    std::unique_ptr<HashCache> cache =
        HashCache::Open(HashCache::DefaultPath(), quelvo::DigestParameters(), notice);
    if (!notice.empty())
        Say(io, "warning: " + notice);
    return cache;
}

void Prune(HashCache& cache, const CommandStreams& io) {
    const std::size_t dropped = cache.Prune();
    if (!cache.Error().empty())
        Say(io, "warning: " + cache.Error());
    else
        Say(io, "hash cache: " + std::to_string(dropped) +
                    " entries of files no longer there "
                    "dropped");
}

// --keep: the kept copy of each group goes first, for the output and for
// the removal, which keeps the first. False after a message when a rule's
// folder cannot be resolved.
bool ApplyKeepRules(FoundFiles& store, bool filesMode, const FindOptions& opt,
                    const CommandStreams& io) {
    if (opt.keep.empty())
        return true;
    std::string error;
    if (!PutKeptFirst(
            store, filesMode, opt.keep,
            [&io](const std::string& text) { Say(io, "notice: " + text); }, error)) {
        ReportUsageError(io, error);
        return false;
    }
    return true;
}

// Whether FILE (-o), its links followed as the writing follows them, is
// one of the files (device and inode) of the result.
bool IsListed(const std::string& output,
              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& files) {
    struct stat st {};
    if (output.empty() || ::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return std::find(files.begin(), files.end(),
                     std::pair{static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino)}) != files.end();
}

// Whether the result (or a removal's listing) may be written to FILE (-o);
// says why not. Never onto a disk or a partition named by mistake, which
// would lose its file system; never over one of the files of the result
// (by -o itself or through a link): the result would name as a twin a file
// whose bytes it has just replaced, and a removal's report would replace a
// copy it is about to keep or remove.
bool OutputAllowed(const std::string& output,
                   const std::vector<std::pair<std::uint64_t, std::uint64_t>>& files,
                   const CommandStreams& io) {
    if (struct stat target{};
        !output.empty() && ::stat(output.c_str(), &target) == 0 && S_ISBLK(target.st_mode)) {
        Say(io, "error: " + output +
                    " is a block device (a disk or a partition); the result is not written onto "
                    "it");
        return false;
    }
    if (IsListed(output, files)) {
        Say(io,
            "error: " + output + " is one of the files found; the result is not written over it");
        return false;
    }
    return true;
}

bool OutputAllowed(const std::string& output, const FoundFiles& store, const CommandStreams& io) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> files;
    if (!output.empty()) {
        files.reserve(store.Count());
        for (const quelvo::Zoek_Rec& rec : store)
            files.emplace_back(rec.Device, rec.Inode);
    }
    return OutputAllowed(output, files, io);
}

// --delete ... --from RESULT.json: the removal over the groups of a result
// file, as the user left them; no search.
int ActOnResult(const FindOptions& opt, const CommandStreams& io) {
    std::string error;
    const std::optional<ReviewedResult> result = ReadResult(opt.from, error);
    if (!result) {
        Say(io, "error: " + opt.from + ": " + error + "; nothing was touched");
        return kExitError;
    }
    FoundFiles store;
    bool changed = false;
    if (!StoreOfResult(
            *result, store,
            [&](const std::string& text) {
                Say(io, text);
                changed = true;
            },
            error)) {
        Say(io, "error: " + opt.from + ": " + error + "; nothing was touched");
        return kExitError;
    }
    if (!ApplyKeepRules(store, true, opt, io))
        return kExitUsage;
    // Every file the result names counts, also one that changed since and
    // stays: the listing is not written over any of them.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> listed;
    for (const ResultGroup& group : result->groups)
        for (const ResultEntry& entry : group.files)
            listed.emplace_back(entry.device, entry.inode);
    if (!OutputAllowed(opt.output, listed, io))
        return kExitError;
    FindOptions run = opt;
    run.locations.clear();
    for (const ResultLocation& location : result->locations)
        run.locations.push_back(location.path);
    const InterruptWatch interrupts;
    KeyList keys;
    const int exit = RemoveDuplicates(store, keys, true, run, io, interrupts.Token());
    return changed ? kExitError : exit;
}

// One path a line cannot hold a path with a line break of its own: read
// back, it is two paths, the second perhaps another file's (a script that
// removes what the list names would act on it). The groups format stays
// what fdupes-style scripts read; the user is told, and pointed to the
// formats that keep such a name whole.
void WarnOfBrokenLines(const FoundFiles& store, const CommandStreams& io) {
    std::size_t count = 0;
    const std::string* first = nullptr;
    for (const quelvo::Zoek_Rec& rec : store)
        if (rec.FileName.find('\n') != std::string::npos && count++ == 0)
            first = &rec.FileName;
    if (count == 0)
        return;
    Say(io, "warning: " +
                (count == 1 ? *first + " holds"
                            : std::to_string(count) + " paths hold (the first: " + *first + ")") +
                " a line break, which --format groups cannot tell from the end of a line; "
                "--format json or list keeps every path whole");
}

// QUELVO_CACHE_SETTLE_SECONDS: how old a file's last change must be for
// --cache to keep what was read of it, in place of the kernel's writeback
// delay (0 or unset: that delay). For a system whose writeback is tuned
// by hand, and for tests that cannot wait. A value that is no whole
// number of seconds is told of and left aside.
std::chrono::seconds CacheSettleOverride(const CommandStreams& io) {
    constexpr const char* kName = "QUELVO_CACHE_SETTLE_SECONDS";
    const char* text = std::getenv(kName);
    if (!text || !*text)
        return std::chrono::seconds{0};
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0) {
        Say(io, std::string("warning: ") + kName + "=" + text +
                    " is no whole number of seconds; the kernel's writeback delay is used");
        return std::chrono::seconds{0};
    }
    return std::chrono::seconds{value};
}

} // namespace

int RunQuelvoFind(const std::vector<std::string>& args, const CommandStreams& io) {
    FindOptions opt;
    if (const std::optional<int> exit = ParseFindOptions(args, opt, io))
        return *exit;
    if (opt.listRuns)
        return ListRuns(io);
    if (opt.restore)
        return Restore(*opt.restore, opt.dryRun, io);
    if (opt.cachePrune && opt.locations.empty()) {
        const std::unique_ptr<HashCache> cache = OpenCache(io);
        if (!cache)
            return kExitError;
        Prune(*cache, io);
        return cache->Error().empty() ? kExitOk : kExitError;
    }
    if (!opt.keep.empty()) {
        // The rules' folders must resolve before anything is searched.
        FoundFiles none;
        if (!ApplyKeepRules(none, true, opt, io))
            return kExitUsage;
    }
    if (!opt.from.empty())
        return ActOnResult(opt, io);
    // As the stick lists them, so that the result, the journal and the
    // walk all name one folder alike.
    for (std::string& location : opt.locations)
        location = quelvo::ListedSpelling(location);
    const std::optional<SearchSettings> settings = SettingsOf(opt, io);
    if (!settings)
        return kExitUsage;

    // The locations the search walks: one on a pseudo file system is left
    // out here, the others as the search finds them.
    std::vector<std::string> searched;
    for (const std::string& location : opt.locations) {
        struct stat st {};
        if (::stat(location.c_str(), &st) != 0) {
            const std::string why = platform::SystemText(errno);
            Say(io, "warning: " + location + " is not a folder (" + why + "); skipped");
        } else if (!S_ISDIR(st.st_mode)) {
            Say(io, "warning: " + location + " is not a folder; skipped");
        } else if (const char* kind = PseudoFileSystemOf(location)) {
            // Its files' sizes are not what they read: nothing to compare.
            Say(io, "warning: " + location + " lies on a pseudo file system (" + kind +
                        "), whose files are made as they are read; skipped");
            continue;
        }
        searched.push_back(location);
    }

    if (!opt.altFolder.empty()) {
        struct stat st {};
        if (::stat(opt.altFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            Say(io, "error: " + opt.altFolder + " is not a folder");
            return kExitError;
        }
    }

    const std::unique_ptr<HashCache> cache = opt.cache ? OpenCache(io) : nullptr;
    if (cache)
        cache->Preload(); // read on another thread while the walk goes on

    const InterruptWatch interrupts; // a new command starts uninterrupted
    SearchSettings run = *settings;
    run.Locations = std::move(searched);
    run.Stop = interrupts.Token();
    run.Cache = cache.get();
    if (cache)
        run.CacheSettle = CacheSettleOverride(io);
    DuplicateSearch search;
    CliObserver observer(search, io, !opt.quiet && ::isatty(io.err));
    FoundFiles store;
    KeyList keys;
    SearchOutcome outcome;
    try {
        outcome = search.Run(run, store, keys, observer);
    } catch (const std::exception& e) {
        observer.ClearLine();
        Say(io, std::string("error: ") + e.what());
        return kExitError;
    }
    observer.ClearLine();
    if (cache) {
        cache->Flush();
        if (!cache->Error().empty())
            Say(io, "warning: " + cache->Error());
        else if (opt.cachePrune)
            Prune(*cache, io);
    }
    if (outcome.EarlyExit || run.Stop.stop_requested()) {
        Say(io, "interrupted");
        return kExitError;
    }

    if (!ApplyKeepRules(store, run.FilesMode, opt, io))
        return kExitUsage;
    if (!OutputAllowed(opt.output, store, io))
        return kExitError;
    if (opt.Acts())
        return RemoveDuplicates(store, keys, run.FilesMode, opt, io, run.Stop);
    std::string error;
    const bool written = WriteResult(
        opt.output, io.out,
        [&](OutputSink& out) {
            WriteFormatted(out, opt.format, store, settings->FilesMode, run.Locations);
        },
        error);
    if (!written) {
        Say(io, "error: " + error);
        return kExitError;
    }
    if (opt.format == OutputFormat::Groups)
        WarnOfBrokenLines(store, io);
    return kExitOk;
}
