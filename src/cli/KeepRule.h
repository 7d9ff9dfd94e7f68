#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which copy of a group stays when quelvo-find removes duplicates. Rules are
// applied in the order given; each narrows the copies still in the running,
// so a later rule breaks the ties an earlier one left. Whatever is left
// after the last rule, the first in the result's order stays.
struct KeepRule {
    enum class Kind { First, Oldest, Newest, ShortestPath, LongestPath, In, NotIn };
    Kind kind = Kind::First;
    std::string folder; // In, NotIn: the folder, as the user named it
};

// "first", "oldest", "newest", "shortest-path", "longest-path", "in:DIR",
// "not-in:DIR". None, with error set, for anything else.
std::optional<KeepRule> ParseKeepRule(std::string_view text, std::string& error);

// One copy as the rules see it.
struct KeepCandidate {
    std::string_view path;   // as listed: its length is what the path rules compare
    std::string_view folder; // the file's folder with every link resolved
    std::int64_t modifiedNs = 0;
    // The file's folder within its file system (platform::FileSystemPlaceOf),
    // the same whichever mount shows it; empty when not known.
    std::string_view place = {};
};

struct KeepChoice {
    std::size_t index = 0;
    // Every copy lies under a not-in folder: the first is kept anyway.
    bool allExcluded = false;
};

// folders: each rule's folder with every link resolved (empty for the kinds
// without one), in the order of rules; places: the same folders within their
// file systems (none, or empty ones, where not known). A copy lies under a
// rule's folder when its resolved folder does or its place does: a folder
// named through a bind mount is the folder it shows.
KeepChoice ChooseKept(const std::vector<KeepCandidate>& copies, const std::vector<KeepRule>& rules,
                      const std::vector<std::string>& folders,
                      const std::vector<std::string>& places = {});

// Whether path lies in folder or below it; both resolved, without a
// trailing separator (the root is "/").
bool IsUnder(std::string_view path, std::string_view folder);
