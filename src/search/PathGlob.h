#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo {

// A pattern over a path relative to a search location, matched byte for
// byte (case counts): '*' is any run of bytes within one name, '?' one byte
// within one name, '**' any run of bytes across folders ("**/" also matches
// no folder at all, so "**/cache" matches "cache" and "a/b/cache"). A
// backslash takes the next byte literally. The whole path must match.
class PathGlob {
public:
    // None, with error set, for an empty pattern or one ending in a lone
    // backslash.
    static std::optional<PathGlob> Parse(std::string_view pattern, std::string& error);

    bool Matches(std::string_view relativePath) const;
    const std::string& Pattern() const { return pattern_; }

private:
    enum class Op : unsigned char { Byte, One, Star, AnyFolders, AnyFoldersSlash };
    struct Token {
        Op op;
        char byte;
    };
    std::string pattern_;
    std::vector<Token> tokens_;
};

// Whether any of globs matches.
bool AnyMatches(const std::vector<PathGlob>& globs, std::string_view relativePath);

} // namespace quelvo
