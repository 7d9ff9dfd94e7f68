// quelvo-find: the duplicate search on the command line.
#include "cli/CliCatalogue.h"
#include "cli/Output.h"
#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "platform/UniqueFd.h"
#include "removal/DeleteOption.h"
#include "removal/Removal.h"
#include "search/Crc32.h"
#include "search/DuplicateSearch.h"
#include "search/MaskRule.h"
#include "search/ProcessFlags.h"
#include "search/SizeText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: quelvo-find [OPTION]... LOCATION...\n"
    "Find duplicate files in the given folders.\n"
    "\n"
    "What is compared:\n"
    "  files (the default): files are grouped by size, CRC-32 and a 128-bit\n"
    "  content key; with --delete each file is also compared byte for byte\n"
    "  with the group's kept copy right before it is removed, and kept when\n"
    "  the bytes differ.\n"
    "  media (--media): files are grouped by the ID3v1 tag texts chosen; with\n"
    "  --delete the bytes are compared with the kept copy before removal, and\n"
    "  a file whose bytes differ is removed only by the trash options (and the\n"
    "  alternative folder's step, which trashes); delete, delete-link and\n"
    "  shred leave it, say so, and exit with status 1.\n"
    "Empty files are never reported; symbolic links are never followed; a file\n"
    "reached twice (overlapping folders, hard links) counts once.\n"
    "\n"
    "  -r, --recurse          walk subfolders (the default)\n"
    "  -n, --no-recurse       only the files directly in each LOCATION\n"
    "  -c, --category NAME    file category from the system's file types (audio,\n"
    "                         image, document, ...; see --list-categories);\n"
    "                         \"alle\" means all files with an extension (mask\n"
    "                         *.*); repeatable\n"
    "      --list-categories  print the categories NAME can be, one a line\n"
    "  -m, --mask GLOB        file-name mask such as '*.mp3' (* and ?, case\n"
    "                         ignored, whole name); repeatable; default: all files\n"
    "      --media LIST       compare ID3v1 tags instead of content; LIST is any\n"
    "                         of artist,song,album,year (comma-separated)\n"
    "      --keep-empty       media mode: key on all four tag texts, empty ones\n"
    "                         included, whatever LIST says\n"
    "  -f, --format FORMAT    list (default): the saved-list format, quoted\n"
    "                         fields separated by ';', CR LF line ends;\n"
    "                         groups: paths, a blank line between groups;\n"
    "                         json: groups as JSON (see README)\n"
    "  -o, --output FILE      write the result to FILE instead of standard output\n"
    "  -j, --threads N        hashing threads (default: one per processor, less\n"
    "                         the one walking the folders)\n"
    "  -q, --quiet            no progress display\n"
    "      --delete OPTION    after the search, remove the duplicates: the first\n"
    "                         file of each group is kept, every later one is\n"
    "                         compared with it byte for byte and then removed:\n"
    "                         trash, trash-link, delete, delete-link or shred\n"
    "                         (-link: a symbolic link NAME.lnk to the kept copy\n"
    "                         takes the removed file's place); the output is\n"
    "                         then one line per removed file, written as each\n"
    "                         file goes (with -o, to FILE line by line)\n"
    "      --alt-folder DIR   with --delete: the second file of each group is\n"
    "                         copied into DIR, then moved to the trash\n"
    "      --dry-run          with --delete: list what would be removed, touch\n"
    "                         nothing\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 success (with or without duplicates), 1 error (with --delete:\n"
    "also when a file could not be removed or was kept back, or a copy into the\n"
    "alternative folder failed), 2 bad usage.\n";

enum class Format { List, Groups, Json };

struct Options {
    std::vector<std::string> locations;
    std::vector<std::string> categories;
    std::vector<std::string> masks;
    bool recursive = true;
    bool media = false;
    MediaCriteria criteria;
    bool keepEmpty = false;
    Format format = Format::List;
    std::string output;
    unsigned threads = 0;
    bool quiet = false;
    std::optional<DeleteOption> remove;
    std::string altFolder;
    bool dryRun = false;
};

struct UsageError {
    std::string message;
};

bool ParseCriteria(const std::string& list, MediaCriteria& criteria) {
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, end - start);
        if (item == "artist")
            criteria.UseArtist = true;
        else if (item == "song")
            criteria.UseSong = true;
        else if (item == "album")
            criteria.UseAlbum = true;
        else if (item == "year")
            criteria.UseYear = true;
        else
            return false;
        start = end + 1;
    }
    return true;
}

// Returns false when --help or --version was handled.
bool Parse(int argc, char** argv, Options& opt) {
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            opt.locations.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        std::string value;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasInline = true;
            }
        }
        const auto takeValue = [&]() -> std::string {
            if (hasInline)
                return value;
            if (i + 1 >= argc)
                throw UsageError{"option " + arg + " needs a value"};
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return false;
        }
        if (arg == "--list-categories") {
            std::string error;
            const ExtRecList catalogue = LoadCatalogue(error);
            if (!error.empty())
                std::fprintf(stderr, "quelvo-find: warning: %s\n", error.c_str());
            for (const std::string& category : CatalogueCategories(catalogue))
                std::printf("%s\n", category.c_str());
            return false;
        }
        if (arg == "--version") {
            std::printf("quelvo-find %s\n", QUELVO_VERSION_STRING);
            return false;
        }
        if (arg == "-r" || arg == "--recurse")
            opt.recursive = true;
        else if (arg == "-n" || arg == "--no-recurse")
            opt.recursive = false;
        else if (arg == "-c" || arg == "--category")
            opt.categories.push_back(takeValue());
        else if (arg == "-m" || arg == "--mask")
            opt.masks.push_back(takeValue());
        else if (arg == "--media") {
            opt.media = true;
            if (!ParseCriteria(takeValue(), opt.criteria))
                throw UsageError{
                    "--media takes a comma-separated list of artist, song, album, year"};
        } else if (arg == "--keep-empty")
            opt.keepEmpty = true;
        else if (arg == "-f" || arg == "--format") {
            const std::string f = takeValue();
            if (f == "list")
                opt.format = Format::List;
            else if (f == "groups")
                opt.format = Format::Groups;
            else if (f == "json")
                opt.format = Format::Json;
            else
                throw UsageError{"unknown format '" + f + "' (list, groups or json)"};
        } else if (arg == "-o" || arg == "--output")
            opt.output = takeValue();
        else if (arg == "-j" || arg == "--threads") {
            const std::string n = takeValue();
            char* end = nullptr;
            const unsigned long v = std::strtoul(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || v == 0 || v > 256)
                throw UsageError{"--threads takes a number from 1 to 256"};
            opt.threads = static_cast<unsigned>(v);
        } else if (arg == "-q" || arg == "--quiet")
            opt.quiet = true;
        else if (arg == "--delete") {
            const std::string name = takeValue();
            opt.remove = DeleteOptionFromName(name);
            if (!opt.remove)
                throw UsageError{"unknown delete option '" + name +
                                 "' (trash, trash-link, delete, delete-link or shred)"};
        } else if (arg == "--alt-folder") {
            opt.altFolder = takeValue();
            if (opt.altFolder.empty())
                throw UsageError{"--alt-folder needs a folder"};
        } else if (arg == "--dry-run")
            opt.dryRun = true;
        else
            throw UsageError{"unknown option " + arg};
    }
    if (opt.locations.empty())
        throw UsageError{"no LOCATION given"};
    if (opt.keepEmpty && !opt.media)
        throw UsageError{"--keep-empty applies only with --media"};
    if (!opt.remove && (!opt.altFolder.empty() || opt.dryRun))
        throw UsageError{"--alt-folder and --dry-run apply only with --delete"};
    return true;
}

void OnInterrupt(int) {
    Flags().StopRequested.store(true);
}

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
    CliObserver(const DuplicateSearch& search, bool showProgress)
        : search_(search), show_(showProgress) {}

    void Pump() override {
        if (!show_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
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
        std::fprintf(stderr, "\r\033[K%s", line);
        drawn_ = true;
    }

    void Warning(const std::string& text) override {
        ClearLine();
        std::fprintf(stderr, "quelvo-find: warning: %s\n", text.c_str());
    }

    void ClearLine() {
        if (drawn_)
            std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

private:
    const DuplicateSearch& search_;
    bool show_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// The folder part of a path ("." for a bare name).
std::string FolderPart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The links of /proc/PID/fd (and /dev/fd, /dev/stdout, which lead there)
// name an open file, which may be a pipe or a terminal, not a path.
bool NamesAnOpenFile(const std::string& path) {
    return path.rfind("/proc/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0;
}

// Follows a chain of symbolic links to the file it ends in, which may not
// exist yet (a link to a file still to be made). `special`: the chain passes
// through a link that names an open file rather than a path to replace.
// False on a loop or an unreadable link.
bool FinalTarget(std::string path, std::string& target, bool& special, std::string& error) {
    special = false;
    for (int hops = 0; hops < 40; ++hops) {
        special = special || NamesAnOpenFile(path);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            error = "cannot follow the link " + path + ": " +
                    std::strerror(n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : FolderPart(path) + "/" + link;
    }
    error = "cannot follow the link " + path + ": " + std::strerror(ELOOP);
    return false;
}

bool WriteFully(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Standard output, or a file that is not a regular one (a FIFO, a
// terminal, /dev/stdout): written straight.
bool WriteStraight(const std::string& text, const std::string& path, std::string& error) {
    std::FILE* out = path.empty() ? stdout : std::fopen(path.c_str(), "wb");
    if (!out) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool wrote = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int err = errno;
    const bool closed = path.empty() ? std::fflush(out) == 0 : std::fclose(out) == 0;
    if (!wrote || !closed) {
        error = "cannot write " + (path.empty() ? std::string("standard output") : path) + ": " +
                std::strerror(wrote ? errno : err);
        return false;
    }
    return true;
}

// A result file is never rewritten in place, where a full disk or a crash
// would leave the old result destroyed and the new one cut off: the result
// goes to a temporary file beside it, is flushed to the disk and then takes
// the old one's place in one step. A link is followed, so the file it names
// gets the result and the link stays.
bool WriteAll(const std::string& text, const std::string& path, std::string& error) {
    if (path.empty())
        return WriteStraight(text, path, error);
    std::string target;
    bool special = false;
    if (!FinalTarget(path, target, special, error))
        return false;
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (special || (existed && !S_ISREG(st.st_mode)))
        return WriteStraight(text, path, error);
    mode_t mode = st.st_mode & 07777;
    if (!existed) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const std::string kept = existed ? " (" + target + " is unchanged)" : "";

    const std::size_t slash = target.find_last_of('/');
    std::string temporary =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    temporary += "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a temporary file for " + target + ": " + std::strerror(errno) + kept;
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteFully(fd, text) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = "cannot write " + target + ": " + std::strerror(err) + kept;
        return false;
    }
    // The new name itself is made lasting too; a failure here loses nothing.
    const int folder = ::open(FolderPart(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Ctrl+C during a removal: the file in hand is finished, no further one is
// touched.
struct Interrupted {};

// Writes a whole line to fd, riding out short writes and signals.
bool WriteLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The removal run over the search's result; writes one listing line per
// removed file (or, in a dry run, per file that would go) the moment it
// goes, so that a run that is killed leaves the record of what it did.
int RemoveDuplicates(FoundFiles& store, bool filesMode, const Options& opt) {
    // The output must be writable before anything is removed: the listing is
    // the only record of what went. With -o it is written straight into the
    // file, line by line: a record, not a result written at the end.
    int out = STDOUT_FILENO;
    platform::UniqueFd file;
    if (!opt.output.empty()) {
        file.reset(::open(opt.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file.valid()) {
            std::fprintf(stderr, "quelvo-find: error: cannot create %s: %s\n", opt.output.c_str(),
                         std::strerror(errno));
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
    hooks.message = [](const std::string& text, const std::string& reason) {
        if (reason.empty())
            std::fprintf(stderr, "quelvo-find: %s\n", text.c_str());
        else
            std::fprintf(stderr, "quelvo-find: %s (%s)\n", text.c_str(), reason.c_str());
    };
    hooks.pump = [] {
        if (Flags().StopRequested.load())
            throw Interrupted{};
    };
    hooks.listed = [&](const std::string& line) {
        if (!WriteLine(out, line))
            written = false;
    };
    hooks.linkFailed = [](const std::string& link, const std::string& reason) {
        std::fprintf(stderr, "quelvo-find: the link %s could not be made (%s)\n", link.c_str(),
                     reason.c_str());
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
        std::fprintf(stderr, "quelvo-find: %s\n", error.c_str());
    if (!written || !closed) {
        std::fprintf(stderr, "quelvo-find: error: cannot write the listing\n");
        exit = kExitError;
    }
    return exit;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    try {
        if (!Parse(argc, argv, opt))
            return kExitOk;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "quelvo-find: %s\nTry 'quelvo-find --help' for more information.\n",
                     e.message.c_str());
        return kExitUsage;
    }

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
            std::fprintf(stderr, "quelvo-find: warning: %s\n", error.c_str());
    }
    if (!mediaDefault) {
        const std::vector<std::string> known = CatalogueCategories(catalogue);
        for (const std::string& category : opt.categories) {
            if (std::find(known.begin(), known.end(), category) == known.end()) {
                std::fprintf(stderr,
                             "quelvo-find: unknown category '%s' (see --list-categories, or use "
                             "--mask)\nTry 'quelvo-find --help' for more information.\n",
                             category.c_str());
                return kExitUsage;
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

    for (const std::string& location : opt.locations) {
        struct stat st {};
        if (::stat(location.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            std::fprintf(stderr, "quelvo-find: warning: %s is not a folder; skipped\n",
                         location.c_str());
    }

    if (!opt.altFolder.empty()) {
        struct stat st {};
        if (::stat(opt.altFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "quelvo-find: error: %s is not a folder\n", opt.altFolder.c_str());
            return kExitError;
        }
    }

    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    DuplicateSearch search;
    CliObserver observer(search, !opt.quiet && ::isatty(STDERR_FILENO));
    FoundFiles store;
    KeyList keys;
    SearchOutcome outcome;
    try {
        outcome = search.Run(settings, store, keys, observer);
    } catch (const std::exception& e) {
        observer.ClearLine();
        std::fprintf(stderr, "quelvo-find: error: %s\n", e.what());
        return kExitError;
    }
    observer.ClearLine();
    if (outcome.EarlyExit || Flags().StopRequested.load()) {
        std::fputs("quelvo-find: interrupted\n", stderr);
        return kExitError;
    }

    if (opt.remove)
        return RemoveDuplicates(store, settings.FilesMode, opt);

    std::string text;
    switch (opt.format) {
    case Format::List:
        text = FormatList(store, settings.FilesMode);
        break;
    case Format::Groups:
        text = FormatGroups(store, settings.FilesMode);
        break;
    case Format::Json:
        text = FormatJson(store, settings.FilesMode);
        break;
    }
    std::string error;
    if (!WriteAll(text, opt.output, error)) {
        std::fprintf(stderr, "quelvo-find: error: %s\n", error.c_str());
        return kExitError;
    }
    return kExitOk;
}
