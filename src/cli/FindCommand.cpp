#include "cli/FindCommand.h"

#include "cli/CliCatalogue.h"
#include "cli/Output.h"
#include "cli/ResultFile.h"
#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "platform/UniqueFd.h"
#include "removal/Removal.h"
#include "search/DuplicateSearch.h"
#include "search/MaskRule.h"
#include "search/ProcessFlags.h"
#include "search/SizeText.h"
#include "search/Throttle.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

void Say(const CommandStreams& io, const std::string& text) {
    WriteFully(io.err, "quelvo-find: " + text + "\n");
}

void OnInterrupt(int) {
    Flags().StopRequested.store(true);
}

// Ctrl+C stops the run for as long as the command runs; whoever called it
// gets their own handlers back.
class InterruptHandlers {
public:
    InterruptHandlers() {
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        ::sigaction(SIGINT, &sa, &oldInt_);
        ::sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~InterruptHandlers() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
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
        const SearchProgress& p = search_.Progress();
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
        WriteFully(io_.err, std::string("\r\033[K") + line);
        drawn_ = true;
    }

    void Warning(const std::string& text) override {
        ClearLine();
        Say(io_, "warning: " + text);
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

// Ctrl+C during a removal: the file in hand is finished, no further one is
// touched.
struct Interrupted {};

// The removal run over the search's result; writes one listing line per
// removed file (or, in a dry run, per file that would go) the moment it
// goes, so that a run that is killed leaves the record of what it did.
int RemoveDuplicates(FoundFiles& store, bool filesMode, const FindOptions& opt,
                     const CommandStreams& io) {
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
    bool written = true;
    std::vector<std::string> lines;
    platform::LinuxFileOperations real;
    platform::CheckedFileOperations ops(real, [] {
        if (Flags().StopRequested.load())
            throw Interrupted{};
    });
    platform::SymlinkShortcutMaker links;
    RemovalHooks hooks;
    hooks.message = [&io](const std::string& text, const std::string& reason) {
        Say(io, reason.empty() ? text : text + " (" + reason + ")");
    };
    hooks.pump = [] {
        if (Flags().StopRequested.load())
            throw Interrupted{};
    };
    hooks.listed = [&](const std::string& line) {
        if (!WriteFully(out, line + "\n"))
            written = false;
    };
    hooks.linkFailed = [&io](const std::string& link, const std::string& reason) {
        Say(io, "the link " + link + " could not be made (" + reason + ")");
    };
    RemovalContext ctx{store, lines, ops, links, hooks};
    ctx.DryRun = opt.dryRun;
    RemovalSettings settings;
    settings.Option = *opt.remove;
    settings.AltFolder = opt.altFolder;
    settings.FilesMode = filesMode;

    int exit = kExitOk;
    std::string error;
    try {
        const RemovalOutcome outcome = RunRemoval(ctx, settings);
        if (outcome.Failed > 0 || outcome.Refused > 0 || outcome.KeptDiffering > 0 ||
            outcome.CopyFailed > 0)
            exit = kExitError;
    } catch (const Interrupted&) {
        error = "interrupted";
        exit = kExitError;
    } catch (const std::exception& e) {
        error = std::string("error: ") + e.what();
        exit = kExitError;
    }
    const bool closed = file.valid() ? file.Close() == 0 : true;
    if (!error.empty())
        Say(io, error);
    if (!written || !closed) {
        Say(io, "error: cannot write the listing");
        exit = kExitError;
    }
    return exit;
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

void WriteFormatted(OutputSink& out, OutputFormat format, const FoundFiles& store, bool filesMode) {
    switch (format) {
    case OutputFormat::List:
        WriteList(out, store, filesMode);
        break;
    case OutputFormat::Groups:
        WriteGroups(out, store, filesMode);
        break;
    case OutputFormat::Json:
        WriteJson(out, store, filesMode);
        break;
    }
}

} // namespace

int RunQuelvoFind(const std::vector<std::string>& args, const CommandStreams& io) {
    FindOptions opt;
    if (const std::optional<int> exit = ParseFindOptions(args, opt, io))
        return *exit;
    const std::optional<SearchSettings> settings = SettingsOf(opt, io);
    if (!settings)
        return kExitUsage;

    for (const std::string& location : opt.locations) {
        struct stat st {};
        if (::stat(location.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            Say(io, "warning: " + location + " is not a folder; skipped");
    }

    if (!opt.altFolder.empty()) {
        struct stat st {};
        if (::stat(opt.altFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            Say(io, "error: " + opt.altFolder + " is not a folder");
            return kExitError;
        }
    }

    Flags().StopRequested.store(false); // a new command starts uninterrupted
    const InterruptHandlers handlers;
    DuplicateSearch search;
    CliObserver observer(search, io, !opt.quiet && ::isatty(io.err));
    FoundFiles store;
    KeyList keys;
    SearchOutcome outcome;
    try {
        outcome = search.Run(*settings, store, keys, observer);
    } catch (const std::exception& e) {
        observer.ClearLine();
        Say(io, std::string("error: ") + e.what());
        return kExitError;
    }
    observer.ClearLine();
    if (outcome.EarlyExit || Flags().StopRequested.load()) {
        Say(io, "interrupted");
        return kExitError;
    }

    if (opt.remove)
        return RemoveDuplicates(store, settings->FilesMode, opt, io);

    std::string error;
    const bool written = WriteResult(
        opt.output, io.out,
        [&](OutputSink& out) { WriteFormatted(out, opt.format, store, settings->FilesMode); },
        error);
    if (!written) {
        Say(io, "error: " + error);
        return kExitError;
    }
    return kExitOk;
}
