/*
 * Tests the small parts a file search is built from, each on its own: name masks, a hash map, a
 * throttle, the text of a saved list, keys made from music tags, and a pool of hashing threads.
 * The tag tests follow the data from a file's last block through ReadId3v1 to BuildMediaKey. The
 * pool tests make jobs with JobFor, hand them over with Add and gather answers with Collect,
 * matching each answer to its file by index. Jobs hold bare pointers to path texts, so the strings
 * behind them must outlive the work.
 */
#include "search/FlatMap.h"
#include "search/HashPool.h"
#include "search/MaskRule.h"
#include "search/MediaTag.h"
#include "search/SavedList.h"
#include "search/Throttle.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using quelvo::BuildMediaKey;
using quelvo::FileDigestOf;
using quelvo::FlatMap;
using quelvo::FullHashOf;
using quelvo::HashJob;
using quelvo::HashPool;
using quelvo::HashResult;
using quelvo::Id3v1Tag;
using quelvo::MaskMatches;
using quelvo::MasksForCategories;
using quelvo::MediaCriteria;
using quelvo::MediaKeyText;
using quelvo::MediaMasks;
using quelvo::PrefixBytes;
using quelvo::PrefixHashOf;
using quelvo::QuoteField;
using quelvo::ReadId3v1;
using quelvo::RowFields;
using quelvo::SavedListText;
using quelvo::SmallFileBytes;
using quelvo::Throttle;
using quelvo::Zoek_Rec;

using testsupport::TempTree;

namespace {

// ".JPG" and "Audio" differ in case from their neighbours, which shows that categories are
// compared exactly and that an extension keeps its spelling in the mask.
const ExtRecList kCatalogue = {
    {".mp3", "audio"}, {".JPG", "image"}, {".wav", "audio"}, {".ogg", "Audio"}, {".txt", "text"}};

TEST(MaskRule, CategoriesBecomeMasksInChosenAndCatalogueOrder) {
    EXPECT_EQ(MasksForCategories({"alle"}, kCatalogue), std::vector<std::string>{"*.*"});
    // The order of the chosen categories comes first, then catalogue order within each: image
    // gives "*.JPG", then audio gives "*.mp3" and "*.wav". The ".ogg" entry is filed under "Audio"
    // and stays out.
    EXPECT_EQ(MasksForCategories({"image", "audio"}, kCatalogue),
              (std::vector<std::string>{"*.JPG", "*.mp3", "*.wav"}));
    // Exact match, case included; an unknown category adds nothing.
    EXPECT_EQ(MasksForCategories({"Audio", "video"}, kCatalogue),
              std::vector<std::string>{"*.ogg"});
    // "alle" overrules the categories beside it and needs no catalogue, so the result is one mask
    // and not a list.
    EXPECT_EQ(MasksForCategories({"alle", "audio"}, {}), std::vector<std::string>{"*.*"});
    EXPECT_EQ(MediaMasks(kCatalogue), (std::vector<std::string>{"*.mp3", "*.wav"}));
    EXPECT_TRUE(MediaMasks({}).empty());
}

TEST(MaskRule, MatchesWholeNameCaseInsensitively) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    // The dot in "*.*" is an ordinary character, so "README" does not match. The mask must also
    // use up the whole name: "a*b*c" fails on "aXbYcZ" because the "Z" is left over.
    const Case cases[] = {
        {"*.*", "a.b", true},
        {"*.*", "README", false},
        {"*.mp3", "SONG.MP3", true},
        {"*.mp3", "song.mp3.bak", false},
        {"*.MP3", "x.mp3", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"*", "", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"*.tar.gz", "x.tar.gz", true},
        {"abc", "ab", false},
        {"*a", "aaaaaaaaaaaaaaaaaaaab", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskMatches(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

TEST(FlatMap, KeepsTheFirstValueOfEveryKeyThroughGrowth) {
    // Sizes in whole blocks have nothing in their low bits: they must still
    // spread, and none may be lost or merged as the table grows.
    FlatMap<std::uint64_t, std::uint32_t, std::hash<std::uint64_t>> map;
    constexpr std::uint32_t kCount = 20000;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // The keys are multiples of 4096, so their low twelve bits are zero. Where std::hash
        // returns the number itself, a table that took its slot from those bits alone would send
        // every key to the same place.
        const auto [value, inserted] = map.TryEmplace(std::uint64_t{i} * 4096, i);
        ASSERT_TRUE(inserted);
        ASSERT_EQ(*value, i);
    }
    EXPECT_EQ(map.Size(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // The second pass offers 0 for keys that are already there. The map must refuse it and
        // hand back the value stored first, even though the table has grown since.
        const auto [value, inserted] = map.TryEmplace(std::uint64_t{i} * 4096, 0);
        ASSERT_FALSE(inserted);
        ASSERT_EQ(*value, i);
        *value = i + 1; // the value is the map's own, to change in place
    }
    // Key 4096 was entered with i = 1 and raised by one in the second pass, hence 2.
    EXPECT_EQ(*map.TryEmplace(4096, 0).first, 2u);
    // Key 0 is a real key, entered with i = 0, and must not be taken for an empty slot. After
    // Clear it goes in again as new.
    EXPECT_FALSE(map.Insert(0));
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_TRUE(map.Insert(0));
}

TEST(Throttle, LetsTheFirstCallThroughThenWaitsAWholeInterval) {
    // An hour is far longer than the test runs, so the second call cannot become due by itself.
    Throttle hourly{std::chrono::hours(1)};
    EXPECT_TRUE(hourly.Due());
    EXPECT_FALSE(hourly.Due());
    Throttle restarted{std::chrono::hours(1)};
    // Restart begins an interval at once, which takes away the free first call a new throttle
    // would give.
    restarted.Restart();
    EXPECT_FALSE(restarted.Due());
    Throttle always{std::chrono::nanoseconds(0)};
    EXPECT_TRUE(always.Due());
    EXPECT_TRUE(always.Due());
}

TEST(SavedList, FieldsQuotedQuotesDoubledCrLfAfterEveryLine) {
    EXPECT_EQ(QuoteField(""), "\"\"");
    EXPECT_EQ(QuoteField("say \"hi\";\tnow"), "\"say \"\"hi\"\";\tnow\"");
    // The length is given because the text holds a zero byte, at which the constructor from a
    // plain literal would stop. The bytes are a, 0xFF, newline, zero and b, and the line break
    // stays inside the quotes.
    const std::string bytes("a\xFF\n\0b", 5);
    EXPECT_EQ(QuoteField(bytes), "\"" + bytes + "\"");
    // Semicolons separate fields, without one at the end of a row. The field b" becomes "b""" once
    // its quote is doubled and the outer quotes are added.
    EXPECT_EQ(SavedListText({{"a", ""}, {"b\"", "c"}}), "\"a\";\"\"\r\n\"b\"\"\";\"c\"\r\n");
    EXPECT_EQ(SavedListText({}), "");
}

TEST(SavedList, RowFieldsFollowTheTwoLayouts) {
    Zoek_Rec rec;
    rec.FileName = "/x/y";
    rec.Crc = "$CBF43926";
    rec.SizeText = "1.5";
    rec.Artist = "Ar";
    rec.Song = "So";
    rec.Album = "Al";
    rec.Year = "1999";
    // The checksum layout has an empty third column, which must stay so that the size remains in
    // the fourth.
    EXPECT_EQ(RowFields(rec, true), (std::vector<std::string>{"/x/y", "$CBF43926", "", "1.5 Kb."}));
    EXPECT_EQ(RowFields(rec, false), (std::vector<std::string>{"/x/y", "Ar", "So", "Al", "1999"}));
}

std::string Field(std::string text, std::size_t width) {
    // Pads with zero bytes, as a short ID3v1 field is filled, and cuts a longer text to the width.
    text.resize(width, '\0');
    return text;
}

std::string Tag(const std::string& title, const std::string& artist, const std::string& album,
                const std::string& year) {
    // 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the fixed size of an ID3v1 block. The tests below
    // depend on that exact length.
    return "TAG" + Field(title, 30) + Field(artist, 30) + Field(album, 30) + Field(year, 4) +
           std::string(30, 'c') + std::string(1, '\x0c');
}

TEST(MediaTag, ReadsTheLastBlockAsItIs) {
    TempTree tree;
    // A text that fills its field has no closing zero, so the reader must stop at the field's
    // width or run on into the artist.
    const std::string full = std::string("Title ") + std::string(24, 'T'); // 30 bytes, no zero
    // The 500 bytes in front put the tag at offset 500 of 628, so it can only be found by counting
    // back from the end.
    const std::string path =
        tree.File("a.mp3", std::string(500, 'x') + Tag(full, "Abba  ", "Gold", "1992"));
    const Id3v1Tag tag = ReadId3v1(path);
    EXPECT_EQ(tag.Title, full);
    EXPECT_EQ(tag.Artist, "Abba  "); // trailing spaces kept
    EXPECT_EQ(tag.Album, "Gold");
    EXPECT_EQ(tag.Year, "1992");

    // Exactly 128 bytes is enough; 127, no marker or no file give nothing.
    EXPECT_EQ(ReadId3v1(tree.File("b.mp3", Tag("S", "A", "", ""))).Artist, "A");
    EXPECT_EQ(ReadId3v1(tree.File("c.mp3", Tag("S", "A", "", "").substr(1))).Artist, "");
    // Here the length is still 128 and only the marker is broken, so this case tests the marker
    // apart from the size.
    EXPECT_EQ(ReadId3v1(tree.File("d.mp3", "XAG" + Tag("S", "A", "", "").substr(3))).Artist, "");
    EXPECT_EQ(ReadId3v1(tree.Path("missing.mp3")).Artist, "");
}

TEST(MediaTag, KeyFollowsCriteriaAndTheEmptyTextsOption) {
    const Id3v1Tag tag{"Song", "Artist", "", "2001"};
    struct Case {
        MediaCriteria criteria;
        bool skipEmpty;
        const char* text; // as shown
    };
    // The criteria are in the order artist, title, album, year, while the tag above starts with
    // its title. That is why "Song" and "Artist" come out as "ArtistSong". With the last option
    // false the criteria are not consulted and all four fields are taken.
    const Case cases[] = {
        {{true, false, false, false}, true, "Artist"},
        {{true, true, true, true}, true, "ArtistSong2001"}, // artist, title, album, year
        {{false, true, false, true}, true, "Song2001"},
        {{false, false, false, false}, true, ""},
        {{false, false, false, false}, false, "ArtistSong2001"}, // all four, whatever chosen
        {{false, false, true, false}, true, ""},                 // album empty
    };
    for (const Case& c : cases) {
        const std::string key = BuildMediaKey(tag, c.criteria, c.skipEmpty);
        EXPECT_EQ(MediaKeyText(key), c.text);
        EXPECT_EQ(key.empty(), *c.text == '\0'); // no text taken: nobody's twin
    }
    // A tag without any text gives an empty key even when all fields are taken, so untagged files
    // do not become twins of each other.
    EXPECT_EQ(BuildMediaKey({}, {}, false), "");
}

// Twins agree field by field: a text counts only in its own field, whole.
TEST(MediaTag, KeysOfDifferentFieldsNeverMeet) {
    const MediaCriteria artistSong{true, true, false, false};
    const MediaCriteria all{true, true, true, true};
    struct Case {
        Id3v1Tag a, b; // title, artist, album, year
        MediaCriteria criteria;
        bool skipEmpty;
    };
    // In the first case both tags read "ABC" when joined, as AB + C and as A + BC, so the key must
    // also record where each field ends. The next three move one text to another field, which must
    // change the key too.
    const Case cases[] = {
        {{"C", "AB", "", ""}, {"BC", "A", "", ""}, artistSong, true},
        {{"", "Queen", "", ""}, {"Queen", "", "", ""}, artistSong, true},
        {{"", "Queen", "", ""}, {"Queen", "", "", ""}, {}, false},
        {{"", "", "1999", ""}, {"", "", "", "1999"}, all, true},
        {{"Song", "Band", "", ""}, {"Song", "Band", "", ""}, artistSong, false},
    };
    for (const Case& c : cases) {
        // Whole tags can be compared here because in each case the fields that differ are among
        // those that count under its criteria.
        const bool same = c.a.Title == c.b.Title && c.a.Artist == c.b.Artist &&
                          c.a.Album == c.b.Album && c.a.Year == c.b.Year;
        EXPECT_EQ(BuildMediaKey(c.a, c.criteria, c.skipEmpty) ==
                      BuildMediaKey(c.b, c.criteria, c.skipEmpty),
                  same)
            << c.a.Artist << "/" << c.a.Title << " vs " << c.b.Artist << "/" << c.b.Title;
    }
}

} // namespace

namespace {

// Takes size, device and inode from the file as it is now, as a walk would, so a test can change
// the file afterwards and hold an outdated job. The job points into the caller's string, which
// must outlive it. Index 7 is an arbitrary mark that the result should bring back.
HashJob JobFor(const std::string& path, bool prefixOnly) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return HashJob{7,
                   path.c_str(),
                   static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino),
                   prefixOnly};
}

TEST(HashPool, SmallAndLargeFilesGetTheChecksumRoutinesDigest) {
    TempTree t;
    // The sizes lie on and just past the limits where reading may change its method, and the
    // digest must not depend on which one was used.
    for (std::size_t size : {std::size_t{1}, std::size_t{255}, std::size_t{256},
                             std::size_t{PrefixBytes}, std::size_t{SmallFileBytes},
                             std::size_t{SmallFileBytes + 1}, std::size_t{3 * SmallFileBytes}}) {
        const std::string path = t.File("f" + std::to_string(size), testsupport::Bytes(size, 5));
        const HashResult ours = FullHashOf(JobFor(path, false), {});
        const auto reference = FileDigestOf(path);
        ASSERT_TRUE(ours.Ok && reference) << size;
        EXPECT_EQ(ours.Index, 7u);
        EXPECT_EQ(ours.Digest.CrcText, reference->CrcText) << size;
        EXPECT_EQ(ours.Digest.Key, reference->Key) << size;
    }
    // $CBF43926 is the published check value of CRC-32 for these nine digits, so this does not
    // rest on the project's own reference routine. The temporary path lives until the end of the
    // full expression, long enough for the job that points into it.
    EXPECT_EQ(FullHashOf(JobFor(t.File("nine", "123456789"), false), {}).Digest.CrcText,
              "$CBF43926");
}

TEST(HashPool, AFileChangedSinceTheWalkIsNotHashed) {
    TempTree t;
    // A small file that grew, and a large one: the read shows the growth.
    for (const std::size_t size : {std::size_t{8}, std::size_t{2 * SmallFileBytes}}) {
        const std::string path = t.File("f", testsupport::Bytes(size, 1));
        // The job must be made before the file is written again, so that it holds the old size.
        const HashJob job = JobFor(path, false);
        t.File("f", testsupport::Bytes(size + 1, 1)); // same inode, one byte more
        const HashResult r = FullHashOf(job, {});
        EXPECT_FALSE(r.Ok) << size;
        EXPECT_EQ(r.Warning, "Openen van " + path +
                                 " is mislukt: the file changed while the search was running");
        // Only a file shorter than the prefix is read to its end by a prefix hash, so only there
        // can the extra byte show.
        if (size < PrefixBytes) {
            EXPECT_FALSE(PrefixHashOf(job).Ok);
        }
    }
    // A large file is read whole through one descriptor, checked as it is
    // opened: another file of the same size moved over the name is caught.
    // (Small files are checked by the search, for the twins only.)
    const std::string big = t.File("big", testsupport::Bytes(2 * SmallFileBytes, 2));
    // The file moved over the name has the same size and the same bytes, so only the inode in this
    // job tells them apart.
    const HashJob job = JobFor(big, false);
    ASSERT_EQ(::rename(t.File("g", testsupport::Bytes(2 * SmallFileBytes, 2)).c_str(), big.c_str()),
              0);
    EXPECT_FALSE(FullHashOf(job, {}).Ok);
    // A name that turned into a FIFO fails that file only, at once.
    const std::string fifo = t.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The copy keeps the device and inode of the large file; only the path and size are replaced.
    HashJob pipeJob = job;
    pipeJob.Path = fifo.c_str();
    pipeJob.Size = 8;
    // Returning at all is part of the check: a plain blocking open of a FIFO for reading waits for
    // a writer, and none ever comes.
    EXPECT_FALSE(FullHashOf(pipeJob, {}).Ok);
    EXPECT_FALSE(PrefixHashOf(pipeJob).Ok);
}

// Jobs that name a folder and a file in it, many folders interleaved (more
// than a worker keeps open): each file is read in its own folder, small
// and large alike, and no folder stays open once the pool is gone.
TEST(HashPool, FilesNamedInTheirFoldersAreReadThere) {
    TempTree t;
    struct Want {
        std::string folder, name, path;
        std::size_t size;
    };
    std::vector<Want> wants;
    for (int f = 0; f < 40; ++f)
        for (int i = 0; i < 3; ++i) {
            // Every fifth folder gets one large file, eight in all. The other sizes vary with
            // folder and number, for example 50 + 3 * 7 + 1 = 72 for file 1 in folder 3, so a file
            // read in the wrong folder gives another digest.
            const std::size_t size = i == 2 && f % 5 == 0 ? 2 * SmallFileBytes : 50 + f * 7 + i;
            const std::string name = "f" + std::to_string(i);
            const std::string path =
                t.File("d" + std::to_string(f) + "/" + name, testsupport::Bytes(size, f + i));
            wants.push_back({t.Path("d" + std::to_string(f)) + "/", name, path, size});
        }
    // Counted before the pool exists and again after the inner block has destroyed it, so a folder
    // left open by a worker shows as a difference.
    const std::size_t before = testsupport::OpenDescriptors();
    std::vector<HashResult> results;
    {
        HashPool pool(2);
        std::vector<HashJob> jobs;
        // Folder by folder in turn: each batch meets every folder.
        for (int i = 0; i < 3; ++i)
            for (int f = 0; f < 40; ++f) {
                // f * 3 + i is the position at which the loops above stored this file, and the
                // same number comes back as the result's index.
                const Want& w = wants[static_cast<std::size_t>(f * 3 + i)];
                // The full path is needed only for the stat inside JobFor. The job is then pointed
                // at the folder and the bare name, both owned by wants, which does not change
                // while the pool runs.
                HashJob job = JobFor(w.path, false);
                job.Index = static_cast<std::size_t>(f * 3 + i);
                job.Folder = w.folder.c_str();
                job.Path = w.name.c_str();
                jobs.push_back(job);
            }
        pool.Add(jobs);
        // The deadline turns a lost result into a failed count below instead of a test that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (results.size() < wants.size() && std::chrono::steady_clock::now() < deadline)
            pool.Collect(results, std::chrono::milliseconds(5));
    }
    EXPECT_EQ(testsupport::OpenDescriptors(), before);
    // The count is asserted first, as the loop below would pass without checking anything if no
    // results had come.
    ASSERT_EQ(results.size(), wants.size());
    for (const HashResult& r : results) {
        const Want& w = wants[r.Index];
        const auto reference = FileDigestOf(w.path);
        ASSERT_TRUE(r.Ok && reference) << w.path << " " << r.Warning;
        EXPECT_EQ(r.Digest.Key, reference->Key) << w.path;
    }
}

TEST(HashPool, DeliversEveryResultOnceAndStopsWhenCancelled) {
    TempTree t;
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i)
        paths.push_back(t.File("f" + std::to_string(i), testsupport::Bytes(100, 1)));
    HashPool pool(3);
    std::vector<HashJob> jobs;
    // The paths are complete before the first job is made; a vector still growing could move its
    // strings and leave earlier jobs with dangling pointers.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        jobs.push_back(JobFor(paths[i], i % 2 == 0));
        jobs.back().Index = i;
        // This relies on Add leaving the vector empty. It then fills to 30 three times, and the
        // last ten go in after the loop. If the jobs stayed in it, the final Add would send the
        // first 30 again and the count would be wrong.
        if (jobs.size() == 30)
            pool.Add(jobs);
    }
    pool.Add(jobs);
    std::vector<HashResult> results;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (results.size() < paths.size() && std::chrono::steady_clock::now() < deadline)
        pool.Collect(results, std::chrono::milliseconds(5));
    // Nothing more comes once every job has been answered.
    pool.Collect(results, std::chrono::milliseconds(20));
    ASSERT_EQ(results.size(), paths.size());
    // With 100 results, 100 different indices mean that no job was answered twice and none was
    // left out.
    std::set<std::size_t> seen;
    for (const HashResult& r : results) {
        EXPECT_TRUE(r.Ok);
        seen.insert(r.Index);
    }
    EXPECT_EQ(seen.size(), paths.size());

    HashPool cancelled(2);
    cancelled.Cancel();
    // The job points into paths, which is declared before the pool and so is destroyed after it.
    std::vector<HashJob> more{JobFor(paths[0], false)};
    cancelled.Add(more); // nobody takes it; the destructor still joins at once
}

} // namespace
