// The search on trees as users have them: trails to every record's folder,
// trash folders, one file under two paths, paths past the system's limit,
// and files that vanish or cannot be read while the search runs.
#include "search/DuplicateSearch.h"
#include "search/FolderTrail.h"
#include "search/HashPool.h"
#include "support/LiveTree.h"
#include "support/TempTree.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using quelvo::BaseNameOf;
using quelvo::DuplicateSearch;
using quelvo::FolderOf;
using quelvo::FolderTrail;
using quelvo::FolderTrailPtr;
using quelvo::FoundFiles;
using quelvo::KeyList;
using quelvo::MediaCriteria;
using quelvo::OpenTrail;
using quelvo::SearchObserver;
using quelvo::SearchOutcome;
using quelvo::SearchSettings;
using quelvo::SetReadFaultForTesting;
using quelvo::SmallFileBytes;
using quelvo::TrailOpen;
using quelvo::Zoek_Rec;

using testsupport::Bytes;
using testsupport::ScopedEnv;
using testsupport::ScopedMount;
using testsupport::TempTree;

namespace {

class Observer : public SearchObserver {
public:
    void BeginFolder(const std::string& folder) override { folders.push_back(folder); }
    void Warning(const std::string& text) override { warnings.push_back(text); }
    std::vector<std::string> folders, warnings;
};

class SearchTrees : public ::testing::Test {
protected:
    void TearDown() override {
        SetReadFaultForTesting({});
        // Deep folders are past what a removal by path can reach.
        testsupport::RemoveContents(tree.Root());
    }

    SearchOutcome Run(std::vector<std::string> locations, bool filesMode = true) {
        observer = Observer{};
        settings.Locations = std::move(locations);
        settings.FilesMode = filesMode;
        settings.Threads = 2;
        if (!filesMode)
            settings.Criteria = [] { return MediaCriteria{true, true, false, false}; };
        return search.Run(settings, store, keys, observer);
    }
    // The store's paths relative to the tree.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const Zoek_Rec& rec : store)
            names.insert(rec.FileName.substr(tree.Root().size() + 1));
        return names;
    }
    bool Walked(const std::string& folder) const {
        return std::find(observer.folders.begin(), observer.folders.end(), folder) !=
               observer.folders.end();
    }

    TempTree tree;
    SearchSettings settings;
    DuplicateSearch search;
    FoundFiles store;
    KeyList keys;
    Observer observer;
};

std::string TagBlock(const std::string& title, const std::string& artist) {
    std::string t = title, a = artist;
    t.resize(30, '\0');
    a.resize(30, '\0');
    return "TAG" + t + a + std::string(30, '\0') + "2000" + std::string(31, '\0');
}

// The trail's folder, opened, is the record's folder.
void ExpectTrailLeadsToFolderOf(const Zoek_Rec& rec) {
    ASSERT_TRUE(rec.Folder) << rec.FileName;
    EXPECT_EQ(rec.Folder->Path(), FolderOf(rec.FileName));
    const TrailOpen opened = OpenTrail(*rec.Folder);
    ASSERT_TRUE(opened.Fd.valid()) << opened.Reason;
    struct stat viaTrail {};
    ASSERT_EQ(::fstat(opened.Fd.get(), &viaTrail), 0);
    struct stat file {};
    ASSERT_EQ(
        ::fstatat(opened.Fd.get(), BaseNameOf(rec.FileName).c_str(), &file, AT_SYMLINK_NOFOLLOW),
        0);
    EXPECT_EQ(static_cast<std::uint64_t>(file.st_ino), rec.Inode);
}

TEST_F(SearchTrees, EveryRecordCarriesTheTrailToItsFolderInBothModes) {
    tree.File("a/b/x", "twin");
    tree.File("a/b/y", "twin");
    tree.File("c/z", "twin");
    tree.File("a/b/1.mp3", "x" + TagBlock("Song", "Artist"));
    tree.File("c/2.mp3", "yy" + TagBlock("Song", "Artist"));
    // The location as the user spelled it, trailing separator included.
    const std::string location = tree.Root() + "/";
    Run({location});
    ASSERT_EQ(Names(), (std::set<std::string>{"a/b/x", "a/b/y", "c/z"}));
    std::map<std::string, FolderTrailPtr> byFolder;
    for (const Zoek_Rec& rec : store) {
        ASSERT_TRUE(rec.Folder) << rec.FileName;
        ExpectTrailLeadsToFolderOf(rec);
        const FolderTrail* top = rec.Folder.get();
        while (top->Parent)
            top = top->Parent.get();
        EXPECT_EQ(top->Name, location);
        auto [it, first] = byFolder.emplace(FolderOf(rec.FileName), rec.Folder);
        if (!first) {
            EXPECT_EQ(it->second, rec.Folder) << "one trail per folder";
        }
    }

    settings.Masks = {"*.mp3"};
    Run({location}, false);
    ASSERT_EQ(Names(), (std::set<std::string>{"a/b/1.mp3", "c/2.mp3"}));
    for (const Zoek_Rec& rec : store)
        ExpectTrailLeadsToFolderOf(rec);

    // A folder swapped for a link since the walk: the trail no longer opens.
    std::filesystem::rename(tree.Path("a/b"), tree.Path("a/elsewhere"));
    std::filesystem::create_directory_symlink("elsewhere", tree.Path("a/b"));
    for (const Zoek_Rec& rec : store) {
        ASSERT_TRUE(rec.Folder);
        if (rec.FileName.find("/a/b/") == std::string::npos)
            continue;
        const TrailOpen opened = OpenTrail(*rec.Folder);
        EXPECT_FALSE(opened.Fd.valid());
        EXPECT_TRUE(opened.Changed) << opened.Reason;
    }
}

TEST_F(SearchTrees, TheUsersTrashIsNotWalkedBelowALocation) {
    struct Case {
        const char* xdgDataHome; // relative to the tree; null: unset
        const char* trash;       // the trash the case sets up, relative to the tree
    };
    const Case cases[] = {
        {nullptr, "home/.local/share/Trash"},
        {"home/xdg", "home/xdg/Trash"},
        {"data", "data/Trash"}, // outside the home folder: searched as a second location
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trash);
        testsupport::RemoveContents(tree.Root());
        tree.File("home/docs/letter.txt", "twin text");
        tree.File(std::string(c.trash) + "/files/letter.txt", "twin text");
        tree.File(std::string(c.trash) + "/info/letter.txt.trashinfo", "[Trash Info]");
        const std::string xdg = c.xdgDataHome ? tree.Path(c.xdgDataHome) : std::string();
        ScopedEnv home("HOME", tree.Path("home").c_str());
        ScopedEnv data("XDG_DATA_HOME", c.xdgDataHome ? xdg.c_str() : nullptr);
        std::vector<std::string> locations{tree.Path("home")};
        if (c.xdgDataHome)
            locations.push_back(xdg);
        Run(locations);
        EXPECT_TRUE(store.Empty()) << *Names().begin();
        EXPECT_FALSE(Walked(tree.Path(c.trash)));

        // Named by the user, the trash (or a folder in it) is searched,
        // also after a location that left it out.
        Run({tree.Path("home"), tree.Path(c.trash)});
        EXPECT_EQ(Names(), (std::set<std::string>{std::string(c.trash) + "/files/letter.txt",
                                                  "home/docs/letter.txt"}));
        Run({tree.Path(std::string(c.trash) + "/files"), tree.Path("home/docs")});
        EXPECT_EQ(store.Count(), 2u);
    }
}

// Other people's homes (searched as root, or a backup of a home) hold
// trashes of their own, in the usual place: left out as the user's is.
TEST_F(SearchTrees, AnyHomesTrashIsNotWalkedBelowALocation) {
    ScopedEnv home("HOME", tree.Path("me").c_str());
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    tree.File("homes/alice/docs/novel.txt", "alice's novel");
    tree.File("homes/alice/.local/share/Trash/files/novel.txt", "alice's novel");
    tree.File("homes/bob/notes.txt", "bob's notes");
    tree.File("homes/bob/.local/share/Trash/files/notes.txt", "bob's notes");
    // Not a trash's place: ordinary folders.
    tree.File("homes/carol/a.txt", "carol's");
    tree.File("homes/carol/share/Trash/a.txt", "carol's");
    tree.File("homes/carol/x.local/share/Trash/a.txt", "carol's");
    Run({tree.Path("homes")});
    EXPECT_EQ(Names(), (std::set<std::string>{"homes/carol/a.txt", "homes/carol/share/Trash/a.txt",
                                              "homes/carol/x.local/share/Trash/a.txt"}));
    Run({tree.Path("homes/alice/.local")});
    EXPECT_TRUE(store.Empty());
    // Named by the user, such a trash is searched.
    Run({tree.Path("homes/alice/docs"), tree.Path("homes/alice/.local/share/Trash")});
    EXPECT_EQ(store.Count(), 2u);
}

// A trash that is not the one in use is still a trash: another user's home
// (an administrator searching /home), or this user's under an earlier
// XDG_DATA_HOME. Its copy, met first, would be kept and the live file
// removed.
TEST_F(SearchTrees, AnyTrashByItsLayoutIsNotWalkedBelowALocation) {
    ScopedEnv home("HOME", tree.Path("me").c_str());
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    const char* const trashes[] = {"other/.local/share/Trash", "backup/stick/.Trash-1000"};
    for (const char* trash : trashes) {
        SCOPED_TRACE(trash);
        testsupport::RemoveContents(tree.Root());
        tree.File("other/docs/letter.txt", "twin text");
        tree.File(std::string(trash) + "/files/letter.txt", "twin text");
        tree.File(std::string(trash) + "/info/letter.txt.trashinfo", "[Trash Info]");
        // Not a trash's layout: an ordinary folder, searched.
        tree.File("plain/Trash/files/note", "ordinary");
        tree.File("plain/Trash/note", "ordinary");
        Run({tree.Root()});
        EXPECT_EQ(Names(), (std::set<std::string>{"plain/Trash/files/note", "plain/Trash/note"}));
        EXPECT_FALSE(Walked(tree.Path(trash)));
        // Named by the user, it is searched.
        Run({tree.Path("other"), tree.Path(trash)});
        EXPECT_EQ(store.Count(), 2u);
    }
}

TEST_F(SearchTrees, AMountsOwnTrashFoldersAreNotWalked) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs the superuser";
    const std::string top = tree.Folder("mnt");
    ScopedMount mount("none", top, "tmpfs");
    ASSERT_TRUE(mount.ok()) << std::strerror(errno);
    tree.File("mnt/a", "in the per-user trash");
    tree.File("mnt/.Trash-1000/files/a", "in the per-user trash");
    tree.File("mnt/b", "in the shared trash");
    tree.File("mnt/.Trash/1000/files/b", "in the shared trash");
    // Not at the top of a mount: ordinary folders.
    tree.File("mnt/c", "deeper down");
    tree.File("mnt/sub/.Trash-1000/c", "deeper down");
    tree.File("plain/d", "not a mount");
    tree.File("plain/.Trash-1000/d", "not a mount");
    tree.File("mnt/e", "odd name");
    tree.File("mnt/.Trash-10x0/e", "odd name");
    Run({tree.Root()});
    EXPECT_EQ(Names(),
              (std::set<std::string>{"mnt/c", "mnt/sub/.Trash-1000/c", "plain/d",
                                     "plain/.Trash-1000/d", "mnt/e", "mnt/.Trash-10x0/e"}));
    // Named by the user, a mount's trash is searched, also after a location
    // that left it out.
    Run({tree.Path("mnt"), tree.Path("mnt/.Trash-1000")});
    EXPECT_TRUE(Names().count("mnt/.Trash-1000/files/a"));
    EXPECT_TRUE(Names().count("mnt/a"));
}

TEST_F(SearchTrees, OneFileUnderTwoPathsIsNotItsOwnTwin) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "a bind mount needs the superuser";
    const std::string f1 = tree.File("f1", "the only copy");
    const std::string f2 = tree.File("f2", "other content");
    ScopedMount bind(f1, f2, nullptr, MS_BIND);
    ASSERT_TRUE(bind.ok()) << std::strerror(errno);
    Run({tree.Root()});
    EXPECT_TRUE(store.Empty()) << *Names().begin();

    // With a true twin beside it, the file is listed once.
    tree.File("f3", "the only copy");
    Run({tree.Root()});
    ASSERT_EQ(store.Count(), 2u);
    EXPECT_NE(store.Get(0).Inode, store.Get(1).Inode);
    EXPECT_TRUE(Names().count("f3"));
}

TEST_F(SearchTrees, TwinsBeyondThePathLengthLimitAreFoundAndChecked) {
    const std::string name(100, 'd');
    const std::string small = "a small twin far down";
    const std::string large = Bytes(3 * SmallFileBytes + 5, 9);
    const std::string deepest =
        testsupport::MakeDeepFolders(tree.Root(), 70, name, [&](int fd, int level) {
            if (level == 45 || level == 70) {
                testsupport::WriteAt(fd, "song-" + std::to_string(level) + ".mp3",
                                     std::string(level == 45 ? 1 : 2, 'x') +
                                         TagBlock("Song", "Artist"));
            }
            if (level == 45) {
                testsupport::WriteAt(fd, "small-45", small);
                testsupport::WriteAt(fd, "large-45", large);
            }
            if (level == 70) {
                testsupport::WriteAt(fd, "small-70", small);
                testsupport::WriteAt(fd, "large-70", large);
                testsupport::WriteAt(fd, "other-70", Bytes(large.size(), 10));
            }
        });
    ASSERT_GT(deepest.size(), std::size_t{PATH_MAX});
    Run({tree.Root()});
    EXPECT_TRUE(observer.warnings.empty()) << observer.warnings.front();
    std::set<std::string> found;
    for (const Zoek_Rec& rec : store) {
        found.insert(BaseNameOf(rec.FileName));
        EXPECT_EQ(rec.FileName.rfind(tree.Root() + "/" + name + "/", 0), 0u);
        ExpectTrailLeadsToFolderOf(rec);
    }
    EXPECT_EQ(found, (std::set<std::string>{"small-45", "small-70", "large-45", "large-70"}));

    settings.Masks = {"*.mp3"};
    Run({tree.Root()}, false);
    found.clear();
    for (const Zoek_Rec& rec : store) {
        found.insert(BaseNameOf(rec.FileName));
        ExpectTrailLeadsToFolderOf(rec);
    }
    EXPECT_EQ(found, (std::set<std::string>{"song-45.mp3", "song-70.mp3"}));
}

TEST_F(SearchTrees, AnUnreadableFileIsNobodysTwinAndTheRunGoesOn) {
    // The kernel gives no read error on demand; the reader is told to fail.
    const std::string large = Bytes(2 * SmallFileBytes + 1, 4);
    tree.File("small-1", "same");
    tree.File("small-2", "same");
    const std::string badSmall = tree.File("small-bad", "same");
    tree.File("large-1", large);
    tree.File("large-2", large);
    const std::string badLarge = tree.File("large-bad", large);
    SetReadFaultForTesting(
        [&](const std::string& path) { return path == badSmall || path == badLarge ? EIO : 0; });
    const SearchOutcome out = Run({tree.Root()});
    EXPECT_FALSE(out.EarlyExit);
    EXPECT_EQ(Names(), (std::set<std::string>{"small-1", "small-2", "large-1", "large-2"}));
    const std::string reason = std::strerror(EIO);
    EXPECT_EQ(std::set<std::string>(observer.warnings.begin(), observer.warnings.end()),
              (std::set<std::string>{"Openen van " + badSmall + " is mislukt: " + reason,
                                     "Openen van " + badLarge + " is mislukt: " + reason}));
}

TEST_F(SearchTrees, PseudoFileSystemsAreNotWalkedBelowALocation) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs the superuser";
    ScopedMount proc("proc", tree.Folder("proc"), "proc");
    ScopedMount sys("sysfs", tree.Folder("sys"), "sysfs");
    ASSERT_TRUE(proc.ok() && sys.ok()) << std::strerror(errno);
    ScopedMount tmp("none", tree.Folder("tmp"), "tmpfs");
    ASSERT_TRUE(tmp.ok());
    tree.File("a", "twin");
    tree.File("tmp/b", "twin");
    Run({tree.Root()});
    EXPECT_EQ(Names(), (std::set<std::string>{"a", "tmp/b"}));
    EXPECT_FALSE(Walked(tree.Path("proc")));
    EXPECT_FALSE(Walked(tree.Path("sys")));
    EXPECT_TRUE(Walked(tree.Path("tmp")));
    // Named by the user, it is walked as asked.
    Run({tree.Path("sys/kernel/mm")});
    EXPECT_TRUE(Walked(tree.Path("sys/kernel/mm")));
}

} // namespace
