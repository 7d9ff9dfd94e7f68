/*
 * Turns the command's arguments into a FindOptions, or into an exit status when the command ends
 * there. ParseFindOptions wraps Parse, which feeds the arguments to getopt_long one option at a
 * time and hands each to Apply, and then checks the combinations once the whole line is known. Bad
 * usage found at any depth is thrown as a UsageError and becomes a message and status 2 at the
 * outer call; an empty result means the caller goes on with the options. The parser's state
 * (optind, opterr, optopt, optarg) belongs to the whole process, so two parses must not overlap.
 */
#include "cli/FindOptions.h"

#include "cli/ByteSize.h"
#include "cli/CliCatalogue.h"
#include "cli/Output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string_view>

using quelvo::DeleteOptionFromName;
using quelvo::MediaCriteria;

namespace {

// Nothing ties this text to the parser: a new option needs its line here, its row in kLongOptions,
// its letter in kShortOptions if it has one, and its case in Apply.
const char* const kUsage =
    "Usage: quelvo-find [OPTION]... LOCATION...\n"
    "  or:  quelvo-find --list-runs\n"
    "  or:  quelvo-find --restore RUN [--dry-run]\n"
    "  or:  quelvo-find --delete OPTION --from RESULT.json [--keep RULE]...\n"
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
    "  -j, --threads N        hashing threads, and the bound on every thread\n"
    "                         that reads (default: one per processor, less the\n"
    "                         one walking the folders; where the walk finds the\n"
    "                         files not in the page cache, two folder readers\n"
    "                         beside it and twice the hashing threads after it)\n"
    "  -q, --quiet            no progress display\n"
    "      --delete OPTION    after the search, remove the duplicates: the first\n"
    "                         file of each group is kept, every later one is\n"
    "                         compared with it byte for byte and then removed:\n"
    "                         trash, trash-link, delete, delete-link or shred,\n"
    "                         or hardlink or reflink (see below)\n"
    "                         (-link: a symbolic link NAME.lnk to the kept copy\n"
    "                         takes the removed file's place); the output is\n"
    "                         then one line per removed file, written as each\n"
    "                         file goes (with -o, to FILE line by line)\n"
    "      --alt-folder DIR   with --delete: the second file of each group is\n"
    "                         copied into DIR, then moved to the trash\n"
    "      --dry-run          with --delete: list what would be removed, touch\n"
    "                         nothing; with --restore: tell what would be put\n"
    "                         back\n"
    "\n"
    "Every --delete run is recorded in a journal under $XDG_STATE_HOME/quelvo\n"
    "(by default ~/.local/state/quelvo), one file per run, so it can be undone:\n"
    "      --list-runs        list the recorded runs: id, time, option, files\n"
    "                         removed, files still restorable from the trash\n"
    "      --restore RUN      undo run RUN (an id from --list-runs, or \"last\"):\n"
    "                         every file it sent to the trash goes back to its\n"
    "                         place (beside it as \"NAME (restored).EXT\" when the\n"
    "                         name is taken; nothing is overwritten), and the\n"
    "                         links it made are removed while they are still its\n"
    "                         links and their files are back; deleted and\n"
    "                         shredded files cannot come back (their links stay)\n"
    "\n"
    "What is searched:\n"
    "      --exclude GLOB     leave out the files and folders whose path below\n"
    "                         its LOCATION matches GLOB (case counts; * and ?\n"
    "                         stay within one name, ** spans folders, so\n"
    "                         '**/.git' is every .git folder); an excluded\n"
    "                         folder is not entered; repeatable\n"
    "      --min-size SIZE    leave out files smaller than SIZE (bytes, or with\n"
    "                         K, M or G: powers of 1024); empty files are left\n"
    "                         out whatever SIZE is\n"
    "      --max-size SIZE    leave out files larger than SIZE\n"
    "      --one-file-system  stay on each LOCATION's own mount: other mounts,\n"
    "                         bind mounts included, are not entered\n"
    "      --cache            keep the checksums of the files read in\n"
    "                         $XDG_CACHE_HOME/quelvo/hashes.sqlite (by default\n"
    "                         ~/.cache/quelvo/), and take them from there for\n"
    "                         files unchanged since (same device, inode, size,\n"
    "                         modification and change time): a second run\n"
    "                         reads no unchanged file; a file changed within\n"
    "                         the kernel's writeback delay and 10 s (about\n"
    "                         45 s by default; QUELVO_CACHE_SETTLE_SECONDS),\n"
    "                         or on tmpfs, is read but not kept; --delete still\n"
    "                         compares every file byte for byte before\n"
    "                         removing it\n"
    "      --cache-prune      drop the cache's entries for files that no longer\n"
    "                         exist (implies --cache; without LOCATION, only\n"
    "                         that)\n"
    "Which copy stays, and what becomes of the others:\n"
    "      --keep RULE        the copy of each group that stays (and comes first\n"
    "                         in the output): first (the default), oldest,\n"
    "                         newest (modification time), shortest-path,\n"
    "                         longest-path, in:DIR (a copy under DIR), not-in:DIR\n"
    "                         (never a copy under DIR; when every copy is there,\n"
    "                         the first stays, and a notice says so);\n"
    "                         repeatable: a later rule breaks the ties of the\n"
    "                         ones before\n"
    "      --delete hardlink  instead of removing a duplicate, make its name a\n"
    "                         hard link to the kept copy (one file system only;\n"
    "                         the listing line names the owner, mode,\n"
    "                         modification time, ACL or extended attributes\n"
    "                         the duplicate loses)\n"
    "      --delete reflink   let each duplicate share the kept copy's extents\n"
    "                         (Btrfs, XFS with reflink): names, owners and times\n"
    "                         stay, the space comes back\n"
    "      --from RESULT.json\n"
    "                         with --delete: act on the groups of a result\n"
    "                         written by --format json (as edited: files or\n"
    "                         groups taken out) instead of searching; each file\n"
    "                         must still have the device, inode, size and\n"
    "                         modification time recorded there, else it stays\n"
    "\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 success (with or without duplicates), 1 error (with --delete:\n"
    "also when a file could not be removed or was kept back, a link could not\n"
    "be made, or a copy into the alternative folder failed; with --restore:\n"
    "when a file that was in the trash did not come back), 2 bad usage.\n";

// Options without a short name get codes past every character.
enum LongOnly : int {
    // The rest count up from here (kMedia is 257, kDelete 259), so no code can be mistaken for a
    // letter, for the 1 of a LOCATION, or for the ':' and '?' that report errors.
    kListCategories = 256,
    kMedia,
    kKeepEmpty,
    kDelete,
    kAltFolder,
    kDryRun,
    kVersion,
    kListRuns,
    kRestore,
    kExclude,
    kMinSize,
    kMaxSize,
    kOneFileSystem,
    kCache,
    kCachePrune,
    kKeep,
    kFrom,
};

// Leading '-': every LOCATION comes back in its place (code 1), whatever
// POSIXLY_CORRECT says; ':' tells a missing value from an unknown option.
constexpr const char* kShortOptions = "-:rnc:m:f:o:j:qh";

// With a null third field getopt_long returns the fourth, so "--mask" and "-m" both arrive in
// Apply as 'm'. The row of nulls ends the table for the parser and must stay last, because
// IsLongName leaves out exactly one row at the end.
const option kLongOptions[] = {
    {"recurse", no_argument, nullptr, 'r'},
    {"no-recurse", no_argument, nullptr, 'n'},
    {"category", required_argument, nullptr, 'c'},
    {"list-categories", no_argument, nullptr, kListCategories},
    {"mask", required_argument, nullptr, 'm'},
    {"media", required_argument, nullptr, kMedia},
    {"keep-empty", no_argument, nullptr, kKeepEmpty},
    {"format", required_argument, nullptr, 'f'},
    {"output", required_argument, nullptr, 'o'},
    {"threads", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"delete", required_argument, nullptr, kDelete},
    {"alt-folder", required_argument, nullptr, kAltFolder},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"list-runs", no_argument, nullptr, kListRuns},
    {"restore", required_argument, nullptr, kRestore},
    {"exclude", required_argument, nullptr, kExclude},
    {"min-size", required_argument, nullptr, kMinSize},
    {"max-size", required_argument, nullptr, kMaxSize},
    {"one-file-system", no_argument, nullptr, kOneFileSystem},
    {"cache", no_argument, nullptr, kCache},
    {"cache-prune", no_argument, nullptr, kCachePrune},
    {"keep", required_argument, nullptr, kKeep},
    {"from", required_argument, nullptr, kFrom},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Carries the bare text of a bad-usage message; ReportUsageError puts the program's name in front.
// Throwing it lets SizeValue, Apply and Parse give up at any point without passing a status back
// through each other.
struct UsageError {
    std::string message;
};

// Switches on one flag per item and clears none, so names may repeat and a second --media adds to
// the first. Items before an unknown one are already set when it returns false; the caller throws
// then. For "artist,year" the first comma is at 6, the next item starts at 7 and ends at the size,
// 11, and start becomes 12, which ends the loop.
bool ParseCriteria(const std::string& list, MediaCriteria& criteria) {
    std::size_t start = 0;
    // With <= an empty list, or one ending in a comma, still yields a last, empty item, which is
    // refused: for "artist," start becomes 7, equal to the size, and the item is "". With < both
    // would be accepted.
    while (start <= list.size()) {
        // When no comma is left find gives npos, and the minimum turns that into the end of the
        // list.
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

// Compares the whole name, without its dashes, against the table. The closing row is left out
// because its name is null and must not be compared with a string.
bool IsLongName(const std::string& name) {
    return std::any_of(std::begin(kLongOptions), std::end(kLongOptions) - 1,
                       [&](const option& o) { return name == o.name; });
}

// Why an --exclude pattern's steps could never be those of a path below a
// location, or nullptr when they can.
const char* NeverMatchingStep(const std::string& pattern) {
    // The pattern must hold at least one character, since back() reads the last one. A final '/'
    // is tested ahead of the loop to get its own wording: the loop would see an empty last step in
    // "backup/" and speak of '//'.
    if (pattern.back() == '/')
        return "it ends with '/'";
    std::size_t begin = 0;
    while (begin <= pattern.size()) {
        std::size_t end = pattern.find('/', begin);
        if (end == std::string::npos)
            end = pattern.size();
        // A view into the pattern, not a copy, so the pattern has to stay unchanged while the step
        // is looked at.
        const std::string_view step(pattern.data() + begin, end - begin);
        if (step.empty())
            return "it holds '//'";
        // Only a step that is exactly "." or ".." is refused; ".git" and "**" pass. "./backup" is
        // caught at its first step, "a/../b" at its second.
        if (step == "." || step == "..")
            return "it holds a '.' or '..' step";
        begin = end + 1;
    }
    return nullptr;
}

// Throws instead of returning an empty value, so its callers can assign the result directly. The
// option's name serves only the message.
std::uint64_t SizeValue(const char* option, const std::string& value) {
    const std::optional<std::uint64_t> size = ParseByteSize(value);
    if (!size)
        throw UsageError{std::string(option) + " takes a size: digits, then K, M or G if wanted (" +
                         "'" + value + "' is none)"};
    return *size;
}

// Takes in one option with its value; false when it ends the command
// (status in exit).
bool Apply(int code, const std::string& value, FindOptions& opt, const CommandStreams& io,
           int& exit) {
    // A case that breaks ends in the true below and leaves exit alone; only help, the category
    // list and the version write their text, set exit and return false. Options holding one value
    // are overwritten when given again, so the last one wins, while categories, masks, keep rules
    // and exclusions pile up in the order given. Rules that involve more than one option are left
    // to Parse, since later arguments can still change the picture.
    switch (code) {
    case 'h':
        WriteFully(io.out, kUsage);
        exit = 0;
        return false;
    case kListCategories: {
        std::string error;
        // A problem with the catalogue is only a warning: the categories that did come back are
        // still listed and the status stays 0.
        const ExtRecList catalogue = LoadCatalogue(error);
        if (!error.empty())
            WriteLineShown(io.err, "quelvo-find: warning: " + error);
        std::string list;
        for (const std::string& category : CatalogueCategories(catalogue))
            list += category + "\n";
        WriteShown(io.out, list);
        exit = 0;
        return false;
    }
    case kVersion:
        WriteFully(io.out, std::string("quelvo-find ") + QUELVO_VERSION_STRING + "\n");
        exit = 0;
        return false;
    case 'r':
        // Shares one flag with -n, so for "-r -n" the folders below are not walked, and for "-n
        // -r" they are.
        opt.recursive = true;
        break;
    case 'n':
        opt.recursive = false;
        break;
    case 'c':
        // Kept as typed; the name is not compared with the catalogue at this point.
        opt.categories.push_back(value);
        break;
    case 'm':
        // A mask is matched against a file's name alone: one that is empty
        // or holds a '/' takes no file, and the search would find no twins
        // without a word.
        if (value.empty())
            throw UsageError{"--mask: the mask is empty"};
        if (value.find('/') != std::string::npos)
            throw UsageError{"--mask " + value +
                             ": a mask is matched against a file's name, which never holds '/' "
                             "(--exclude matches paths)"};
        opt.masks.push_back(value);
        break;
    case kMedia:
        opt.media = true;
        // The criteria are added to those of an earlier --media: "--media artist --media year"
        // selects both.
        if (!ParseCriteria(value, opt.criteria))
            throw UsageError{"--media takes a comma-separated list of artist, song, album, year"};
        break;
    case kKeepEmpty:
        opt.keepEmpty = true;
        break;
    case 'f':
        if (value == "list")
            opt.format = OutputFormat::List;
        else if (value == "groups")
            opt.format = OutputFormat::Groups;
        else if (value == "json")
            opt.format = OutputFormat::Json;
        else
            throw UsageError{"unknown format '" + value + "' (list, groups or json)"};
        break;
    case 'o':
        // An empty FILE would pass for "no -o": the result went to standard
        // output, where the user expected a file.
        if (value.empty())
            throw UsageError{"--output: the file name is empty"};
        opt.output = value;
        break;
    case 'j': {
        char* end = nullptr;
        // The end pointer shows whether the whole value was a number: "8x" stops at the 'x' and is
        // refused. Values too large for the type come back as its maximum, and "-1" wraps round to
        // it, so the limit of 256 catches both. That limit also makes the narrowing to unsigned
        // lossless.
        const unsigned long n = std::strtoul(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || n == 0 || n > 256)
            throw UsageError{"--threads takes a number from 1 to 256"};
        opt.threads = static_cast<unsigned>(n);
        break;
    }
    case 'q':
        opt.quiet = true;
        break;
    case kDelete:
        // Both are cleared first so that the last --delete replaces an earlier one of the other
        // kind: after "--delete trash --delete hardlink" only replace is set. Without this the run
        // would hold two contradicting actions.
        opt.remove.reset();
        opt.replace.reset();
        if (value == "hardlink")
            opt.replace = Replacement::HardLink;
        else if (value == "reflink")
            opt.replace = Replacement::SharedExtents;
        else
            opt.remove = DeleteOptionFromName(value);
        // As both were just cleared, no action at this point means that the name was neither of
        // the two replacements nor known to DeleteOptionFromName.
        if (!opt.Acts())
            throw UsageError{"unknown delete option '" + value +
                             "' (trash, trash-link, delete, delete-link, shred, hardlink or "
                             "reflink)"};
        break;
    case kKeep: {
        std::string error;
        const std::optional<KeepRule> rule = ParseKeepRule(value, error);
        if (!rule)
            throw UsageError{error};
        // The order of the rules carries meaning, as a later one only breaks the ties of those
        // before it; keep appending at the end.
        opt.keep.push_back(*rule);
        break;
    }
    case kFrom:
        // Parse takes an empty from to mean that the option was not given, so an empty value has
        // to be stopped here or it would turn into an ordinary search.
        if (value.empty())
            throw UsageError{"--from needs a result file"};
        opt.from = value;
        break;
    case kAltFolder:
        // An empty folder is refused for the same reason: the later checks read an empty altFolder
        // as no --alt-folder at all.
        opt.altFolder = value;
        if (opt.altFolder.empty())
            throw UsageError{"--alt-folder needs a folder"};
        break;
    case kDryRun:
        opt.dryRun = true;
        break;
    case kListRuns:
        opt.listRuns = true;
        break;
    case kRestore:
        if (value.empty())
            throw UsageError{"--restore needs a run (see --list-runs, or \"last\")"};
        opt.restore = value;
        break;
    case kExclude: {
        std::string error;
        // The glob's own syntax is judged first and its error text passed on unchanged; the tests
        // after it concern patterns that are well formed but could match no path below a LOCATION.
        std::optional<quelvo::PathGlob> glob = quelvo::PathGlob::Parse(value, error);
        if (!glob)
            throw UsageError{error};
        // Paths are matched below their location: a leading separator
        // could never match, and would leave out nothing without a word.
        if (value[0] == '/')
            throw UsageError{"--exclude " + value +
                             ": the pattern is matched against the path below each LOCATION, "
                             "so it cannot begin with '/'"};
        // Nor does a path below a location ever end with a separator, hold
        // two in a row, or have a "." or ".." step: "backup/" or "./backup"
        // would leave out nothing, and --delete would take files from the
        // folder the user meant to spare.
        if (const char* why = NeverMatchingStep(value))
            throw UsageError{"--exclude " + value + ": " + why +
                             "; a pattern names the path below each LOCATION as the walk "
                             "sees it, such as 'backup' or '**/backup'"};
        opt.exclusions.push_back(std::move(*glob));
        break;
    }
    case kMinSize:
        opt.minSize = SizeValue("--min-size", value);
        break;
    case kMaxSize:
        opt.maxSize = SizeValue("--max-size", value);
        break;
    case kOneFileSystem:
        opt.oneFileSystem = true;
        break;
    case kCache:
        opt.cache = true;
        break;
    case kCachePrune:
        // Setting cache as well means that the checks in Parse that look at cache alone also cover
        // --cache-prune.
        opt.cache = opt.cachePrune = true;
        break;
    }
    return true;
}

// Options are taken in the order given, so --help or --version ends the
// command where it stands, as a bad option before it does.
std::optional<int> Parse(const std::vector<std::string>& args, FindOptions& opt,
                         const CommandStreams& io) {
    // getopt_long wants an argv of writable strings with the program's name in front, so the
    // arguments are copied and args stays untouched. The pointers lead into program and copy:
    // neither may be changed or go out of scope while argv is in use.
    std::string program = "quelvo-find";
    std::vector<std::string> copy = args;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Leaves out the closing null pointer: two arguments make four entries in argv and an argc of
    // 3.
    const int argc = static_cast<int>(argv.size()) - 1;

    // optind 0 starts the parser afresh, so a command can run again in
    // the same process.
    optind = 0;
    // Keeps the parser from printing messages of its own to the process's standard error; errors
    // are worded below and go to io.err.
    opterr = 0;
    bool inBundle = false; // the last option was a short one with more after it
    for (;;) {
        // optind is still 0 before the first call, while the first argument sits at 1. The
        // position and its text have to be read before the call, which moves optind on; the
        // messages below need the argument as it was written.
        const int at = std::max(optind, 1);
        const std::string element = at < argc ? argv[static_cast<std::size_t>(at)] : "";
        // A bare "--" only ends the options, hence the size above 2; the rfind from position 0 is
        // a test for the prefix.
        const bool longForm = !inBundle && element.size() > 2 && element.rfind("--", 0) == 0;
        const int code = ::getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (code == -1)
            break;
        // An index that has not moved means that letters are left in the same argument. For "-qn"
        // at 1 the first call returns 'q' with optind still 1, and the second returns 'n' with
        // optind at 2.
        inBundle = optind == at;
        // An argument that is no option. Taking it here, amid the options, keeps the locations in
        // the order they were typed.
        if (code == 1) {
            opt.locations.emplace_back(optarg);
            continue;
        }
        // A long name counts only when written out whole: an abbreviation
        // the parser would take could come to mean another option later.
        const std::string name = element.substr(0, element.find('='));
        // Comes ahead of the ':' and '?' tests, so a misspelt, ambiguous or shortened name gets
        // the same message. "--thr=4" would come back as 'j', but its name "--thr" is not in the
        // table and is refused before Apply sees it.
        if (longForm && !IsLongName(name.substr(2)))
            throw UsageError{"unknown option " + name};
        const auto shortName = [] { return std::string("-") + static_cast<char>(optopt); };
        // Long options are named from the argument, as optopt then holds a code from the table,
        // which may lie past the characters; only for short ones is it a letter to show.
        if (code == ':')
            throw UsageError{"option " + (longForm ? name : shortName()) + " needs a value"};
        if (code == '?') {
            // An unknown name has already been thrown above, so a long option that ends up here is
            // a known one written with a value it does not accept, such as "--quiet=1".
            if (longForm)
                throw UsageError{"option " + name + " takes no value"};
            // A byte from 0x80 up may be just a part of a UTF-8 character, and shown alone it
            // would be unreadable, so the whole argument is named instead.
            throw UsageError{"unknown option " +
                             (static_cast<unsigned char>(optopt) >= 0x80 ? element : shortName())};
        }
        int exit = 0;
        // optarg is null for an option without a value, and a std::string must not be built from
        // null; Apply gets an empty string then.
        if (!Apply(code, optarg ? std::string(optarg) : std::string(), opt, io, exit))
            return exit;
    }
    // Picks up what follows a "--", where the parser stops: after "--" even "-old" is a LOCATION.
    // When there was no "--", optind has reached argc and nothing is added.
    for (int i = optind; i < argc; ++i)
        opt.locations.emplace_back(argv[static_cast<std::size_t>(i)]);

    // Listing and restoring runs need no LOCATION, so they are settled and returned from before
    // the search's rules, which would demand one.
    if (opt.listRuns || opt.restore) {
        if (opt.listRuns && opt.restore)
            throw UsageError{"--list-runs and --restore cannot be combined"};
        if (!opt.locations.empty() || opt.Acts() || !opt.altFolder.empty() || !opt.keep.empty() ||
            !opt.from.empty())
            throw UsageError{std::string(opt.listRuns ? "--list-runs" : "--restore") +
                             " takes no LOCATION, no --delete, --keep or --from"};
        // --dry-run goes with --restore but not with --list-runs, hence the test of listRuns
        // alone.
        if (opt.listRuns && opt.dryRun)
            throw UsageError{"--dry-run applies only with --delete or --restore"};
        // Else the lines went to standard output, and FILE got nothing.
        if (!opt.output.empty())
            throw UsageError{std::string(opt.listRuns ? "--list-runs" : "--restore") +
                             " writes to standard output; -o applies to a search or --delete"};
        return std::nullopt;
    }
    // Checked first: the default lower bound is 1, and "--min-size is larger"
    // would name an option the user never gave.
    if (opt.maxSize == 0)
        throw UsageError{"--max-size 0 leaves out every file: empty files are never reported"};
    // Equal bounds are allowed and select files of exactly that size.
    if (opt.minSize > opt.maxSize)
        throw UsageError{"--min-size is larger than --max-size"};
    if (opt.cache && opt.media)
        throw UsageError{"--cache and --cache-prune apply only without --media"};
    // The three branches are the ways to have no LOCATION, and their order counts: --from comes
    // first, so that together with --cache-prune it gets its own refusal instead of passing for a
    // mere pruning run. A search with locations enters none of them and goes on to the checks
    // below.
    if (!opt.from.empty()) {
        if (!opt.Acts())
            throw UsageError{"--from applies only with --delete"};
        if (!opt.locations.empty())
            throw UsageError{"--from takes no LOCATION: the result file names them"};
        if (opt.media)
            throw UsageError{"--from acts on a result as it was found; --media applies to a "
                             "search"};
        // The sizes are judged by value, not by whether the option was given: a lower bound of 0
        // or 1 passes, because it leaves out nothing beyond the empty files, and so does an upper
        // bound with all bits set, which excludes no size.
        if (opt.cache || !opt.exclusions.empty() || opt.oneFileSystem || opt.minSize > 1 ||
            opt.maxSize != ~std::uint64_t{0})
            throw UsageError{"--from acts on a result as it was found; --cache, --exclude, "
                             "--min-size, --max-size and --one-file-system apply to a search"};
    } else if (opt.locations.empty() && opt.cachePrune) {
        // Without a LOCATION there are no groups to choose from or act on. With one, --cache-prune
        // skips this branch and goes along with an ordinary search.
        if (opt.Acts() || !opt.altFolder.empty() || opt.dryRun || !opt.keep.empty())
            throw UsageError{"--cache-prune without LOCATION takes no --delete or --keep"};
        if (!opt.output.empty())
            throw UsageError{"--cache-prune without LOCATION writes no result; -o applies to a "
                             "search or --delete"};
        return std::nullopt;
    } else if (opt.locations.empty()) {
        throw UsageError{"no LOCATION given"};
    }
    // Reached both by a search and by --from, so the rule holds for either source of groups.
    if (opt.replace && !opt.altFolder.empty())
        throw UsageError{"--alt-folder applies only to the removing --delete options"};
    if (opt.keepEmpty && !opt.media)
        throw UsageError{"--keep-empty applies only with --media"};
    // --keep is not refused here: without --delete it still decides which copy comes first in the
    // output.
    if (!opt.Acts() && (!opt.altFolder.empty() || opt.dryRun))
        throw UsageError{"--alt-folder and --dry-run apply only with --delete (--dry-run also "
                         "with --restore)"};
    return std::nullopt;
}

} // namespace

// Only writes the message and the hint at --help; the exit status is up to the caller.
void ReportUsageError(const CommandStreams& io, const std::string& message) {
    WriteLineShown(io.err, "quelvo-find: " + message);
    WriteFully(io.err, "Try 'quelvo-find --help' for more information.\n");
}

// An empty result means go on, a value means stop with that status: 0 after help, version or the
// category list, 2 after bad usage. Options taken in before the stop stay set, so use them only
// when the result is empty. Start from a fresh FindOptions, because lists such as locations and
// masks are appended to and not cleared.
std::optional<int> ParseFindOptions(const std::vector<std::string>& args, FindOptions& options,
                                    const CommandStreams& io) {
    try {
        // Only UsageError is turned into a status; another exception, such as one for lack of
        // memory, passes through to the caller.
        return Parse(args, options, io);
    } catch (const UsageError& e) {
        ReportUsageError(io, e.message);
        return 2;
    }
}
