/*
 * Checks the status line made from a progress record: the phase picks the wording and which of
 * path, size and checksum appear, and phases without a subject give an empty text.
 */
#include "search/SearchProgress.h"

#include <gtest/gtest.h>

using quelvo::SearchPhase;
using quelvo::SearchProgress;
using quelvo::StatusText;

namespace {

TEST(StatusText, EachPhaseNamesItsSubject) {
    SearchProgress p;
    p.Path = "/data/a b.mp3";
    // 3584 bytes, shown in units of 1024 as 3.5, with the decimal separator the caller passes.
    p.Size = 3 * 1024 + 512;
    p.Crc32 = 0xCBF43926;
    const struct {
        SearchPhase phase;
        char separator;
        const char* text;
    } cases[] = {
        {SearchPhase::Walk, '.', "Searching in /data/a b.mp3..."},
        {SearchPhase::SizePass, '.', "Comparing : /data/a b.mp3 Size : 3.5"},
        {SearchPhase::SizePass, ',', "Comparing : /data/a b.mp3 Size : 3,5"},
        {SearchPhase::ChecksumPass, '.', "Comparing : /data/a b.mp3 CRC-32 : $CBF43926"},
        {SearchPhase::MediaTest, '.', ""},
        {SearchPhase::Idle, '.', ""},
    };
    for (const auto& c : cases) {
        // Only the phase changes between cases; path, size and checksum stay filled in, so the
        // empty texts come from the phase and not from missing data.
        p.Phase = c.phase;
        EXPECT_EQ(StatusText(p, c.separator), c.text) << static_cast<int>(c.phase);
    }
    // A path is shown as its bytes, a "%s" in it included.
    p.Phase = SearchPhase::Walk;
    p.Path = "/x/100%s\xE9";
    EXPECT_EQ(StatusText(p, '.'), "Searching in /x/100%s\xE9...");
}

} // namespace
