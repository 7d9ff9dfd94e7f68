#pragma once
#include "cli/KeepRule.h"
#include "removal/DeleteOption.h"
#include "removal/Removal.h"
#include "search/MediaTag.h"
#include "search/PathGlob.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using quelvo::DeleteOption;
using quelvo::MediaCriteria;
using quelvo::Replacement;

// Where a command writes: what stands for its standard output and error.
struct CommandStreams {
    int out = 1;
    int err = 2;
};

enum class OutputFormat { List, Groups, Json };

// What quelvo-find was asked to do.
struct FindOptions {
    std::vector<std::string> locations;
    std::vector<std::string> categories;
    std::vector<std::string> masks;
    bool recursive = true;
    bool media = false;
    MediaCriteria criteria;
    bool keepEmpty = false;
    OutputFormat format = OutputFormat::List;
    std::string output;
    unsigned threads = 0;
    bool quiet = false;
    std::optional<DeleteOption> remove;
    // --delete hardlink / reflink: duplicates are replaced, not removed.
    std::optional<Replacement> replace;
    // --keep: which copy of each group stays, rules in the order given.
    std::vector<KeepRule> keep;
    // --from: act on the groups of this result file instead of searching.
    std::string from;
    std::string altFolder;
    bool dryRun = false;
    // Undo: list the removal runs the journal holds, or restore one ("last"
    // for the latest). Neither searches.
    bool listRuns = false;
    std::optional<std::string> restore;

    // What the walk leaves out, and the cache of digests between runs.
    std::vector<quelvo::PathGlob> exclusions;
    std::uint64_t minSize = 1;
    std::uint64_t maxSize = ~std::uint64_t{0};
    bool oneFileSystem = false;
    bool cache = false;      // also set by cachePrune
    bool cachePrune = false; // without LOCATION: prune only
    // Whether duplicates are to go (or be replaced) after the search.
    bool Acts() const { return remove.has_value() || replace.has_value(); }
};

// Reads the arguments (without the program's name) into options. Returns
// the exit status when the command ends here: after --help, --version or
// --list-categories (printed to io.out), or on bad usage (a message on
// io.err, status 2). None: go on and search.
std::optional<int> ParseFindOptions(const std::vector<std::string>& args, FindOptions& options,
                                    const CommandStreams& io);

// The message for bad usage, with the pointer to --help.
void ReportUsageError(const CommandStreams& io, const std::string& message);
