/*
 * Turns the text of a keep rule into a KeepRule and picks, by position, the copy of a group that
 * stays. ChooseKept works on a list of indexes into the copies: not-in rules strike entries first,
 * then the other rules narrow the list in turn until one entry is left or the rules run out.
 * Nothing here touches the file system, so the caller must gather resolved folders, places and
 * times beforehand.
 */
#include "cli/KeepRule.h"

#include <algorithm>

namespace {

struct Named {
    std::string_view name;
    KeepRule::Kind kind;
};

constexpr Named kPlain[] = {
    {"first", KeepRule::Kind::First},
    {"oldest", KeepRule::Kind::Oldest},
    {"newest", KeepRule::Kind::Newest},
    {"shortest-path", KeepRule::Kind::ShortestPath},
    {"longest-path", KeepRule::Kind::LongestPath},
};

constexpr Named kWithFolder[] = {
    {"in:", KeepRule::Kind::In},
    {"not-in:", KeepRule::Kind::NotIn},
};

enum class Best { Lowest, Highest };

// Keeps the candidates whose score is best; the order among them stays.
template <class Score> void KeepBest(std::vector<std::size_t>& running, Best which, Score score) {
    if (running.empty())
        return;
    auto best = score(running.front());
    for (const std::size_t i : running)
        best = which == Best::Lowest ? std::min(best, score(i)) : std::max(best, score(i));
    // With Lowest and scores 12, 9 and 9, best is 9 and both nines stay for a later rule to part.
    // Since best is one of the scores present, a non-empty list never becomes empty.
    std::erase_if(running, [&](std::size_t i) { return score(i) != best; });
}

} // namespace

std::optional<KeepRule> ParseKeepRule(std::string_view text, std::string& error) {
    for (const Named& n : kPlain)
        if (text == n.name)
            return KeepRule{n.kind, {}};
    for (const Named& n : kWithFolder) {
        if (text.substr(0, n.name.size()) != n.name)
            continue;
        const std::string_view folder = text.substr(n.name.size());
        if (folder.empty()) {
            error = "--keep " + std::string(text) + ": a folder must follow '" +
                    std::string(n.name) + "'";
            return std::nullopt;
        }
        return KeepRule{n.kind, std::string(folder)};
    }
    error = "--keep: unknown rule '" + std::string(text) +
            "' (first, oldest, newest, shortest-path, longest-path, in:DIR, not-in:DIR)";
    return std::nullopt;
}

bool IsUnder(std::string_view path, std::string_view folder) {
    // The root already ends in its separator, so the test below, which looks for one after the
    // folder, would miss /data.
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || path.substr(0, folder.size()) != folder)
        return false;
    // A shared prefix is not enough: /data/pic has 9 characters, and /data/pics has an s at index
    // 9, so it lies outside.
    return path.size() == folder.size() || path[folder.size()] == '/';
}

KeepChoice ChooseKept(const std::vector<KeepCandidate>& copies, const std::vector<KeepRule>& rules,
                      const std::vector<std::string>& folders,
                      const std::vector<std::string>& places) {
    KeepChoice choice;
    if (copies.empty())
        return choice;
    const auto under = [&](std::size_t i, std::size_t r) {
        if (IsUnder(copies[i].folder, folders[r]))
            return true;
        // An empty place must not reach IsUnder as the folder, where it would match every absolute
        // path. places may also be shorter than rules.
        return r < places.size() && !places[r].empty() && !copies[i].place.empty() &&
               IsUnder(copies[i].place, places[r]);
    };
    std::vector<std::size_t> running;
    for (std::size_t i = 0; i < copies.size(); ++i)
        running.push_back(i);

    // A not-in folder rules its copies out, wherever the rule stands.
    for (std::size_t r = 0; r < rules.size(); ++r)
        if (rules[r].kind == KeepRule::Kind::NotIn)
            std::erase_if(running, [&](std::size_t i) { return under(i, r); });
    if (running.empty()) {
        choice.allExcluded = true;
        return choice;
    }

    for (std::size_t r = 0; r < rules.size() && running.size() > 1; ++r) {
        switch (rules[r].kind) {
        case KeepRule::Kind::First:
            // The indexes are still ascending, so the one left is the earliest copy in the
            // running.
            running.resize(1);
            break;
        case KeepRule::Kind::Oldest:
            KeepBest(running, Best::Lowest, [&](std::size_t i) { return copies[i].modifiedNs; });
            break;
        case KeepRule::Kind::Newest:
            KeepBest(running, Best::Highest, [&](std::size_t i) { return copies[i].modifiedNs; });
            break;
        case KeepRule::Kind::ShortestPath:
            KeepBest(running, Best::Lowest, [&](std::size_t i) { return copies[i].path.size(); });
            break;
        case KeepRule::Kind::LongestPath:
            KeepBest(running, Best::Highest, [&](std::size_t i) { return copies[i].path.size(); });
            break;
        case KeepRule::Kind::In:
            // Only narrows when some copy is there.
            KeepBest(running, Best::Highest, [&](std::size_t i) { return under(i, r); });
            break;
        // Already applied before this loop, so that First cannot settle on a copy which a later
        // not-in rule excludes.
        case KeepRule::Kind::NotIn:
            break;
        }
    }
    choice.index = running.front();
    return choice;
}
