/*
 * Compiles an exclude pattern into tokens and matches whole paths against them. Parse() settles
 * escapes and runs of stars once, so Matches() only steps through the tokens, carrying a row of
 * reachable text positions from one to the next. Matching leaves the glob unchanged, and an empty
 * list of globs matches nothing.
 */
#include "search/PathGlob.h"

#include <algorithm>
#include <string>

namespace quelvo {

std::optional<PathGlob> PathGlob::Parse(std::string_view pattern, std::string& error) {
    if (pattern.empty()) {
        error = "--exclude: the pattern is empty";
        return std::nullopt;
    }
    PathGlob glob;
    glob.pattern_.assign(pattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 == pattern.size()) {
                error = "--exclude " + glob.pattern_ + ": the pattern ends in a lone backslash";
                return std::nullopt;
            }
            // The escaped byte becomes a literal, so "\*" stands for a real star; the increment
            // keeps it from being parsed again.
            glob.tokens_.push_back({Op::Byte, pattern[++i]});
        } else if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
            // Three or more stars count as two.
            while (i + 1 < pattern.size() && pattern[i + 1] == '*')
                ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == '/') {
                ++i;
                glob.tokens_.push_back({Op::AnyFoldersSlash, 0});
            } else {
                glob.tokens_.push_back({Op::AnyFolders, 0});
            }
        } else if (c == '*') {
            glob.tokens_.push_back({Op::Star, 0});
        } else if (c == '?') {
            glob.tokens_.push_back({Op::One, 0});
        } else {
            glob.tokens_.push_back({Op::Byte, c});
        }
    }
    return glob;
}

bool PathGlob::Matches(std::string_view text) const {
    // can[j]: the tokens so far can match exactly text[0, j). One row per
    // token, so the cost is tokens x bytes whatever the pattern.
    const std::size_t n = text.size();
    // There are n + 1 positions, from the empty prefix to the whole text; before the first token
    // only the empty one is reached.
    std::string can(n + 1, '\0'), next(n + 1, '\0');
    can.front() = 1;
    for (const Token& t : tokens_) {
        std::fill(next.begin(), next.end(), '\0');
        switch (t.op) {
        case Op::Byte:
            for (std::size_t j = 0; j < n; ++j)
                next[j + 1] = static_cast<char>(can[j] && text[j] == t.byte);
            break;
        case Op::One:
            for (std::size_t j = 0; j < n; ++j)
                next[j + 1] = static_cast<char>(can[j] && text[j] != '/');
            break;
        // next[j - 1] comes from the row being filled, which lets a run grow byte by byte: from
        // position 0 of "ab/c" it reaches 0, 1 and 2, then the slash stops it.
        case Op::Star:
            // Any run without a separator.
            for (std::size_t j = 0; j <= n; ++j)
                next[j] = static_cast<char>(can[j] || (j > 0 && next[j - 1] && text[j - 1] != '/'));
            break;
        case Op::AnyFolders:
            for (std::size_t j = 0; j <= n; ++j)
                next[j] = static_cast<char>(can[j] || (j > 0 && next[j - 1]));
            break;
        case Op::AnyFoldersSlash: {
            // Nothing, or any run that ends in a separator.
            bool reached = false; // some start at or before j
            for (std::size_t j = 0; j <= n; ++j) {
                next[j] = static_cast<char>(next[j] || can[j]);
                if (j > 0 && reached && text[j - 1] == '/')
                    next[j] = 1;
                // Updated after the test, so the separator must lie beyond the start: from
                // position 0 of "x/y/a" the token reaches 0, 2 and 4.
                reached = reached || can[j];
            }
            break;
        }
        }
        can.swap(next);
    }
    return can[n] != 0;
}

bool AnyMatches(const std::vector<PathGlob>& globs, std::string_view relativePath) {
    return std::any_of(globs.begin(), globs.end(),
                       [&](const PathGlob& g) { return g.Matches(relativePath); });
}

} // namespace quelvo
