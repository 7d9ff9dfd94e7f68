/*
 * Runs a FileScanner over small temporary trees and checks which files it reports, in what order,
 * and what it leaves behind. Each test builds its tree with TempTree and attaches a Recorder,
 * nearly always through Walk, which clears the scanner's memory of visited entries once and then
 * searches the given roots in turn. The Recorder turns events into log lines, so order is checked
 * by position in the log and results by the sorted paths. Its two hooks run inside the walk, which
 * lets a test abort it, throw out of it or delete files under it.
 */
#include "search/FileScanner.h"

#include "search/SizeText.h"
#include "support/TempTree.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using quelvo::FileScanner;
using quelvo::ScanEvents;
using quelvo::ScannedFile;
using quelvo::SizeText;

using testsupport::OpenDescriptors;
using testsupport::TempTree;

namespace {

// Records every event as a line, e.g. "begin <dir>", "file <path>".
class Recorder : public ScanEvents {
public:
    void BeginScanDir(const std::string& folder) override { log.push_back("begin " + folder); }
    void FindFile(const std::string& path, const ScannedFile& file) override {
        log.push_back("file " + path);
        files.push_back(path);
        sizes.push_back(file.Size);
        // The hook runs after the path is stored, so a handler that looks at files.size() already
        // counts the current file.
        if (onFile)
            onFile(path);
    }
    void Progress() override {
        // Counted before the hook runs, so a handler sees the number of the current entry,
        // starting from 1.
        ++progress;
        if (onProgress)
            onProgress();
    }
    void Aborted() override { log.push_back("abort"); }

    std::vector<std::string> log, files;
    std::vector<std::uint64_t> sizes;
    int progress = 0;
    std::function<void()> onProgress;
    std::function<void(const std::string&)> onFile;
};

// ForgetVisited is called once, ahead of the loop, so overlapping roots in one call share what was
// visited, while a second call starts afresh. The result is a sorted copy because the order of a
// directory listing is not fixed; rec.files keeps the order of arrival. A Recorder is never
// cleared here, so each walk that is counted needs a new one.
std::vector<std::string> Walk(FileScanner& scanner, Recorder& rec,
                              const std::vector<std::string>& roots) {
    scanner.SetEvents(&rec);
    scanner.ForgetVisited();
    for (const std::string& root : roots) {
        scanner.SetRootDirectory(root);
        scanner.Search();
    }
    std::vector<std::string> sorted = rec.files;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// A line that is not in the log gives log.size(), which compares as later than every recorded
// line.
std::size_t IndexOf(const std::vector<std::string>& log, const std::string& line) {
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

TEST(FileScanner, FilesBeforeSubfoldersDepthFirstWithAProgressPerEntry) {
    TempTree t;
    t.File("top1", "a");
    t.File("sub/deep/d", "a");
    t.File("sub/s", "a");
    t.File("top2", "a");
    t.File("sub2/s2", "a");
    FileScanner scanner;
    Recorder rec;
    Walk(scanner, rec, {t.Root()});
    const auto& log = rec.log;
    ASSERT_EQ(rec.files.size(), 5u);
    EXPECT_EQ(log.front(), "begin " + t.Root());
    // Both top files come before any subfolder begins; a subfolder's own
    // files come before its subfolders, and each subtree is finished first.
    const std::size_t sub = IndexOf(log, "begin " + t.Path("sub"));
    const std::size_t sub2 = IndexOf(log, "begin " + t.Path("sub2"));
    const std::size_t deep = IndexOf(log, "begin " + t.Path("sub/deep"));
    EXPECT_LT(IndexOf(log, "file " + t.Path("top1")), std::min(sub, sub2));
    EXPECT_LT(IndexOf(log, "file " + t.Path("top2")), std::min(sub, sub2));
    EXPECT_LT(IndexOf(log, "file " + t.Path("sub/s")), deep);
    // Progress leaves no line in the log, so the only file of this folder stands directly after
    // its begin line.
    EXPECT_EQ(IndexOf(log, "file " + t.Path("sub/deep/d")), deep + 1);
    // The listing decides which sibling comes first. With sub2 first, its begin and file lines are
    // followed by "begin sub", two further on. With sub first, its subtree ends with the begin and
    // file lines of deep, so sub2 begins at deep + 2.
    EXPECT_TRUE(sub2 < sub ? sub2 + 2 == sub : deep + 2 == sub2);
    // Entries: root 4 (+2 dot entries), sub 2 (+2), deep 1 (+2), sub2 1 (+2).
    EXPECT_EQ(rec.progress, 16);
}

TEST(FileScanner, MasksMinimumSizeAndSubfolderOption) {
    TempTree t;
    t.File("a.MP3", "x");
    t.File("b.txt", "x");
    t.File("README", "x");
    t.File("empty.mp3", "");
    t.File(".hidden.mp3", "x"); // only hidden: found
    t.File("sub/c.mp3", "x");
    FileScanner scanner;
    // The mask ignores case, so a.MP3 matches too. empty.mp3 matches by name but is left out for
    // its size of zero.
    scanner.AddMask("*.mp3");
    Recorder rec;
    EXPECT_EQ(
        Walk(scanner, rec, {t.Root()}),
        (std::vector<std::string>{t.Path(".hidden.mp3"), t.Path("a.MP3"), t.Path("sub/c.mp3")}));

    // The mask stays set on this scanner; only sub/c.mp3 drops out, which leaves the two matches
    // at the top.
    scanner.SetRecursive(false);
    Recorder flat;
    EXPECT_EQ(Walk(scanner, flat, {t.Root()}).size(), 2u);

    FileScanner all; // no masks: every name, but never an empty file
    Recorder every;
    // Six files were made and empty.mp3 is the one not reported.
    EXPECT_EQ(Walk(all, every, {t.Root()}).size(), 5u);
}

TEST(FileScanner, FullSixtyFourBitSizeFromTheListing) {
    TempTree t;
    const std::string big = t.File("big", "");
    ASSERT_EQ(::truncate(big.c_str(), 5LL * 1024 * 1024 * 1024), 0); // sparse, 5 GiB
    FileScanner scanner;
    Recorder rec;
    Walk(scanner, rec, {t.Root()});
    ASSERT_EQ(rec.sizes.size(), 1u);
    // 5 GiB is 5368709120 bytes, which does not fit in 32 bits: a size cut to that width would
    // come out as 1 GiB.
    EXPECT_EQ(rec.sizes[0], 5ull * 1024 * 1024 * 1024);
    // The text counts units of 1024 bytes: 5 * 1024 * 1024 = 5242880.
    EXPECT_EQ(SizeText(rec.sizes[0]), "5242880");
}

TEST(FileScanner, NoLinkIsFollowedAndEveryFileAndFolderCountsOnce) {
    TempTree t;
    const std::string real = t.File("a/real", "data");
    t.File("a/sub/inner", "data");
    std::filesystem::create_symlink(real, t.Path("a/link-to-file"));
    std::filesystem::create_directory_symlink(t.Path("a/sub"), t.Path("a/link-to-dir"));
    // This link points back to a folder above it, so a walk that followed it would go round in a
    // circle.
    std::filesystem::create_directory_symlink(t.Path("a"), t.Path("a/sub/loop"));
    ASSERT_EQ(::link(real.c_str(), t.Path("a/hard").c_str()), 0);
    FileScanner scanner;
    Recorder rec;
    // Overlapping roots: a inside the tree root, and the tree root twice.
    const auto files = Walk(scanner, rec, {t.Path("a"), t.Root(), t.Path("a/sub"), t.Root() + "/"});
    ASSERT_EQ(files.size(), 2u);
    // "a/sub/inner" sorts after both "a/hard" and "a/real", so it is the second entry whichever
    // name of the pair was reported.
    EXPECT_EQ(files[1], t.Path("a/sub/inner"));
    // The hard link pair is reported under whichever name came first.
    EXPECT_TRUE(files[0] == real || files[0] == t.Path("a/hard"));

    // A new run forgets: the same tree is reported again.
    Recorder again;
    EXPECT_EQ(Walk(scanner, again, {t.Path("a")}).size(), 2u);
}

TEST(FileScanner, RootSpellingIsKeptInThePaths) {
    TempTree t;
    t.File("f", "x");
    FileScanner scanner;
    Recorder rec;
    Walk(scanner, rec, {t.Root() + "/"});
    ASSERT_EQ(rec.files.size(), 1u);
    // The separator given with the root is not doubled in front of the name, and the begin line
    // below shows the root without it.
    EXPECT_EQ(rec.files[0], t.Root() + "/f");
    EXPECT_EQ(rec.log.front(), "begin " + t.Root());
}

TEST(FileScanner, MissingOrUnlistableFoldersGiveNothing) {
    TempTree t;
    t.File("open/f", "x");
    t.File("closed/g", "x");
    FileScanner scanner;
    Recorder missing;
    EXPECT_TRUE(Walk(scanner, missing, {t.Path("nothing-here")}).empty());
    // A root that cannot be opened raises not even a begin event.
    EXPECT_TRUE(missing.log.empty());
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    ::chmod(t.Path("closed").c_str(), 0);
    Recorder rec;
    // An expectation rather than an assertion, so a mismatch still reaches the line that restores
    // the folder's mode.
    EXPECT_EQ(Walk(scanner, rec, {t.Root()}), std::vector<std::string>{t.Path("open/f")});
    ::chmod(t.Path("closed").c_str(), 0755);
}

TEST(FileScanner, AbortRaisesTheEventAtOnceAndEndsTheWalkAtThatEntry) {
    TempTree t;
    for (int i = 0; i < 20; ++i)
        t.File("f" + std::to_string(i), "x");
    t.File("sub/g", "x");
    FileScanner scanner;
    Recorder rec;
    EXPECT_FALSE(scanner.IsWalking());
    scanner.SetEvents(&rec);
    scanner.Abort(); // not walking: nothing
    EXPECT_TRUE(rec.log.empty());
    rec.onProgress = [&] {
        EXPECT_TRUE(scanner.IsWalking());
        if (rec.progress == 5) {
            // Abort raises its event before it returns, which is why the log can be checked on the
            // very next line, still inside the progress handler.
            scanner.Abort();
            EXPECT_EQ(rec.log.back(), "abort");
        }
    };
    Walk(scanner, rec, {t.Root()});
    EXPECT_EQ(rec.progress, 5);
    // The fifth entry is dropped, so at most the four before it were reported. Dot entries and the
    // subfolder count as entries too, so there may be fewer.
    EXPECT_LE(rec.files.size(), 4u);
    EXPECT_FALSE(scanner.IsWalking());
}

TEST(FileScanner, EveryFolderIsClosedWhenTheWalkEnds) {
    // Folders are closed in batches: more folders than one batch, a walk
    // that ends normally and one ended by its event handler.
    TempTree t;
    // With the root this makes 1 + 150 + 150 = 301 folders, but only 150 files.
    for (int i = 0; i < 150; ++i)
        t.File("d" + std::to_string(i) + "/sub/f", "x");
    FileScanner scanner;
    Recorder first; // the scanner keeps what it needs for closing from here on
    Walk(scanner, first, {t.Path("d0")});
    // Taken after the warm-up walk, so that descriptors the scanner itself holds on to are part of
    // the baseline and do not look like folders left open.
    const std::size_t before = OpenDescriptors();
    Recorder rec;
    EXPECT_EQ(Walk(scanner, rec, {t.Root()}).size(), 150u);
    EXPECT_EQ(OpenDescriptors(), before);

    Recorder failing;
    // Throws at the 70th file, with folders still open and others waiting to be closed. The
    // exception has to pass through Search to the caller, and the scanner must be idle and usable
    // afterwards.
    failing.onFile = [&](const std::string&) {
        if (failing.files.size() == 70)
            throw std::runtime_error("stop here");
    };
    EXPECT_THROW(Walk(scanner, failing, {t.Root()}), std::runtime_error);
    EXPECT_FALSE(scanner.IsWalking());
    EXPECT_EQ(OpenDescriptors(), before);

    // The same scanner walking on another thread.
    Recorder elsewhere;
    // Joined at once, so the scanner is never used by two threads at the same time.
    std::thread([&] { Walk(scanner, elsewhere, {t.Root()}); }).join();
    EXPECT_EQ(elsewhere.files.size(), 150u);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(FileScanner, FileGoneBetweenListingAndQueryIsPassedOver) {
    TempTree t;
    for (int i = 0; i < 3; ++i)
        t.File("f" + std::to_string(i), "x");
    t.File("sub/after", "x");
    FileScanner scanner;
    Recorder rec;
    // The listing is read in one batch, so the names removed here still come.
    rec.onFile = [&](const std::string& path) {
        // The first file reported removes the other two, whose names are already in the listing
        // but can no longer be queried. One of the three plus sub/after makes two. When sub/after
        // arrives, the remaining file is removed as well, after it was recorded.
        for (int i = 0; i < 3; ++i)
            if (t.Path("f" + std::to_string(i)) != path)
                ::unlink(t.Path("f" + std::to_string(i)).c_str());
    };
    const auto files = Walk(scanner, rec, {t.Root()});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.back(), t.Path("sub/after"));
    EXPECT_FALSE(scanner.IsWalking());
}

} // namespace

namespace {

// The pattern must be a valid one, since the parse result is dereferenced directly and the error
// text is dropped.
quelvo::PathGlob Glob(const std::string& pattern) {
    std::string error;
    return *quelvo::PathGlob::Parse(pattern, error);
}

} // namespace

TEST(FileScanner, ExclusionsMatchBelowTheRootAndAnExcludedFolderIsNotEntered) {
    TempTree t;
    t.File("keep.txt", "x");
    t.File("drop.tmp", "x");
    t.File("sub/deep.tmp", "x"); // '*' stays within one name
    t.File("sub/.git/config", "x");
    t.File(".git/HEAD", "x");
    t.File("build/out.o", "x");
    t.File("lib/build/out.o", "x"); // "build" alone is the top folder only
    FileScanner scanner;
    scanner.SetExclusions({Glob("*.tmp"), Glob("**/.git"), Glob("build")});
    Recorder rec;
    // The root is given with a trailing separator: paths are still matched
    // from below it.
    EXPECT_EQ(Walk(scanner, rec, {t.Root() + "/"}),
              (std::vector<std::string>{t.Path("keep.txt"), t.Path("lib/build/out.o"),
                                        t.Path("sub/deep.tmp")}));
    // The file list alone would not show a folder that was entered and then filtered, so the begin
    // lines are searched as well.
    for (const std::string& line : rec.log) {
        EXPECT_EQ(line.find(".git"), std::string::npos) << line;
        EXPECT_NE(line, "begin " + t.Path("build"));
    }
}

TEST(FileScanner, SizeBoundsAreInclusive) {
    TempTree t;
    t.File("1023", std::string(1023, 'x'));
    t.File("1024", std::string(1024, 'x'));
    t.File("2048", std::string(2048, 'x'));
    t.File("2049", std::string(2049, 'x'));
    FileScanner scanner;
    // Files one byte outside either bound, 1023 and 2049, are dropped, while those exactly on a
    // bound stay.
    scanner.SetMinimumSize(1024);
    scanner.SetMaximumSize(2048);
    Recorder rec;
    EXPECT_EQ(Walk(scanner, rec, {t.Root()}),
              (std::vector<std::string>{t.Path("1024"), t.Path("2048")}));
}

TEST(FileScanner, OneFileSystemStaysOffOtherMountsAndBindMounts) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs the superuser";
    // Declared before the mounts, so these trees are destroyed after them: locals go in reverse
    // order, and the unmounting comes first.
    TempTree t, outside;
    t.File("here", "x");
    t.File("tmpfs/.keep", "");
    t.File("bind/.keep", "");
    outside.File("there", "x");
    const std::string tmpfs = t.Path("tmpfs"), bind = t.Path("bind");
    // Unmounted however the test ends.
    struct Mount {
        // Stays empty until the mount has succeeded, so the destructor unmounts nothing that was
        // never mounted.
        std::string at;
        ~Mount() {
            if (!at.empty())
                std::system(("umount '" + at + "'").c_str());
        }
    } tmpfsMount, bindMount;
    ASSERT_EQ(std::system(("mount -t tmpfs none '" + tmpfs + "'").c_str()), 0);
    tmpfsMount.at = tmpfs;
    // A bind mount of the same file system: same device, another mount.
    if (std::system(("mount --bind '" + outside.Root() + "' '" + bind + "'").c_str()) == 0)
        bindMount.at = bind;
    // Written after the mount, so it lands in the tmpfs and not in the folder underneath.
    std::ofstream(tmpfs + "/other") << "x";
    FileScanner scanner;
    Recorder all;
    const auto everything = Walk(scanner, all, {t.Root()});
    // "here" and the tmpfs file make two; the bind mount adds "there" as a third. The .keep files
    // only create the mount points and, being empty, are not reported.
    EXPECT_EQ(everything.size(), bindMount.at.empty() ? 2u : 3u);
    scanner.SetOneFileSystem(true);
    Recorder own;
    EXPECT_EQ(Walk(scanner, own, {t.Root()}), (std::vector<std::string>{t.Path("here")}));
    // A location on another mount is walked: the rule is about crossing.
    Recorder named;
    EXPECT_EQ(Walk(scanner, named, {tmpfs}), (std::vector<std::string>{tmpfs + "/other"}));
    // Skipping comes last, so the checks above have run even where no bind mount is possible.
    if (bindMount.at.empty())
        GTEST_SKIP() << "no bind mount could be made; the tmpfs part ran";
}
