/*
 * Checks a glob matcher for relative paths through its two steps: Parse turns a pattern into a
 * glob or fills in an error, and Matches then tests one whole path against it. The cases fix how
 * far each wildcard reaches, which patterns are refused and that many wildcards do not make
 * matching slow.
 */
#include "search/PathGlob.h"

#include <gtest/gtest.h>

using quelvo::PathGlob;

namespace {

TEST(PathGlob, MatchesWholeRelativePaths) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"*.tmp", "a.tmp", true},
        {"*.tmp", "sub/a.tmp", false}, // '*' stays within one name
        {"**/*.tmp", "a.tmp", true},   // "**/" may stand for no folder
        {"**/*.tmp", "x/y/a.tmp", true},
        {"**.tmp", "x/y/a.tmp", true},
        {"cache", "cache", true},
        {"cache", "sub/cache", false},
        {"**/cache", "sub/deeper/cache", true},
        {"**/cache", "sub/cachex", false},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "ab", false},
        {"a/**", "a/x/y", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"a?b", "a/b", false},         // '?' never stands for a separator
        {"*.JPG", "photo.jpg", false}, // case counts
        {"\\*.txt", "*.txt", true},
        {"\\*.txt", "a.txt", false},
        {"naïve\xff*", "naïve\xff-bytes", true}, // bytes, not characters
        {"*", "", true},
        {"a*", "", false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto glob = PathGlob::Parse(c.pattern, error);
        // A refused pattern must end the test here, because the next line dereferences the glob.
        ASSERT_TRUE(glob) << c.pattern << ": " << error;
        EXPECT_EQ(glob->Matches(c.path), c.matches) << c.pattern << " vs " << c.path;
    }
}

TEST(PathGlob, RefusesPatternsItCannotMean) {
    // An empty pattern is an error, and so is a final backslash, which has no character left to
    // escape.
    for (const char* bad : {"", "trailing\\"}) {
        std::string error;
        EXPECT_FALSE(PathGlob::Parse(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(PathGlob, ManyStarsStayCheap) {
    // Backtracking matchers take exponential time on this; ours is linear
    // per token.
    std::string error;
    const auto glob = PathGlob::Parse("**a**a**a**a**a**a**a**a**a**b", error);
    ASSERT_TRUE(glob);
    // The path has no 'b', so the match must fail, and a backtracking matcher would first try
    // every way to share out the letters.
    EXPECT_FALSE(glob->Matches(std::string(5000, 'a')));
}

} // namespace
