// What a removal may touch: only files inside the searched folders, reached
// through the folders the walk met, whatever happens to those folders while
// the run goes on; and in media mode only what the user can get back.
#include "ResStrings.h"
#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "removal/Removal.h"
#include "removal/TrashHome.h"
#include "removal/Verification.h"
#include "search/Crc32.h"
#include "support/ExfatStick.h"
#include "support/TempTree.h"
#include "support/Trails.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using quelvo::CountDifferingMediaRemovals;
using quelvo::DeleteOption;
using quelvo::FoundFiles;
using quelvo::RemovalContext;
using quelvo::RemovalHooks;
using quelvo::RemovalOutcome;
using quelvo::RemovalSettings;
using quelvo::RunRemoval;
using quelvo::Zoek_Rec;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::Exists;
using testsupport::ReadAll;
using testsupport::TempTree;

// The names and bytes of everything directly in a folder.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out[e.path().filename().string()] =
            e.is_symlink() ? "-> " + std::filesystem::read_symlink(e.path()).string()
                           : ReadAll(e.path().string());
    return out;
}

class SafetyTest : public ::testing::Test {
protected:
    void SetUp() override { location = tree.Folder("loc"); }

    Zoek_Rec Record(const std::string& path, bool withTrail) {
        Zoek_Rec rec = testsupport::WalkRecord(location, path);
        if (!withTrail)
            rec.Folder.reset(); // a record made by hand: reached by its path
        return rec;
    }
    RemovalHooks Hooks() {
        RemovalHooks hooks;
        hooks.message = [this](const std::string& text, const std::string& reason) {
            messages.push_back(text);
            reasons.push_back(reason);
        };
        return hooks;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Zoek_Rec& rec : store)
            names.push_back(rec.FileName);
        return names;
    }

    // Empties the store and what the last run said, for the next case.
    void Reset() {
        store.Clear();
        lines.clear();
        messages.clear();
        reasons.clear();
    }
    // Runs a shell command that mounts something at `at`: true when it
    // did, and `at` is then unmounted when the test ends.
    bool Mounted(const std::string& command, const std::string& at) {
        if (std::system(command.c_str()) != 0)
            return false;
        mounts.push_back(at);
        return true;
    }
    void TearDown() override {
        for (auto at = mounts.rbegin(); at != mounts.rend(); ++at)
            std::system(
                ("umount '" + *at + "' >/dev/null 2>&1 || umount -l '" + *at + "'").c_str());
    }

    TempTree tree;
    std::vector<std::string> mounts;
    std::string location;
    FoundFiles store;
    std::vector<std::string> lines, messages, reasons;
    platform::SymlinkShortcutMaker links;
};

// A searched subfolder is swapped for a link to a folder outside the
// locations between two entries of the run: the entries in it fail with a
// message, nothing outside is touched, and the run goes on.
TEST_F(SafetyTest, SubfolderSwappedForALinkMidRunLeavesEverythingOutsideAlone) {
    struct Case {
        const char* name;
        DeleteOption option;
        bool altFolder;
    };
    const Case cases[] = {
        {"delete", DeleteOption::DeletePermanently, false},
        {"shred", DeleteOption::Shred, false},
        {"trash with links", DeleteOption::TrashWithShortcuts, false},
        {"alternative folder", DeleteOption::DeletePermanently, true},
    };
    int n = 0;
    for (const bool withTrail : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withTrail ? ", trail" : ", no trail"));
            store.Clear();
            lines.clear();
            messages.clear();
            const std::string tag = "s" + std::to_string(n++);
            const std::string same = "same bytes " + tag, other = "other bytes " + tag;
            const std::string keptA = tree.File("loc/" + tag + "/keep/a.bin", same);
            const std::string dupA = tree.File("loc/" + tag + "/sub/a.bin", same);
            const std::string keptB = tree.File("loc/" + tag + "/keep/b.bin", other);
            const std::string dupB = tree.File("loc/" + tag + "/more/b.bin", other);
            // Outside the locations: a file of the same name and bytes.
            const std::string outside = tree.Folder("outside-" + tag);
            tree.File("outside-" + tag + "/a.bin", same);
            const auto before = Contents(outside);
            const std::string alt = tree.Folder("alt-" + tag);

            for (const auto& path : {keptA, dupA, keptB, dupB})
                store.Append(Record(path, withTrail));

            platform::LinuxFileOperations ops;
            RemovalContext ctx{store, lines, ops, links, Hooks()};
            const std::string sub = tree.Path("loc/" + tag + "/sub");
            ctx.Hooks.beforeEntry = [&](std::size_t p) {
                if (p < store.Count() && store.Get(p).FileName == dupA && Exists(sub) &&
                    !std::filesystem::is_symlink(sub)) {
                    std::filesystem::rename(sub, sub + ".away");
                    std::filesystem::create_directory_symlink(outside, sub);
                }
            };
            RemovalSettings settings;
            settings.Option = c.option;
            settings.AltFolder = c.altFolder ? alt : std::string();
            const RemovalOutcome outcome = RunRemoval(ctx, settings);

            EXPECT_EQ(Contents(outside), before);
            EXPECT_TRUE(std::filesystem::is_empty(alt) || c.altFolder);
            if (c.altFolder) {
                // Group B's second copy went through the folder as usual.
                EXPECT_EQ(Contents(alt), (std::map<std::string, std::string>{{"b.bin", other}}));
            }
            EXPECT_EQ(ReadAll(sub + ".away/a.bin"), same);
            EXPECT_EQ(ReadAll(keptA), same);
            EXPECT_EQ(ReadAll(keptB), other);
            EXPECT_FALSE(Exists(dupB)); // the run went on
            EXPECT_EQ(outcome.Removed, 1u);
            EXPECT_THAT(Names(), ElementsAre(keptA, dupA, keptB));
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_THAT(messages[0], HasSubstr(dupA + " has not been removed: "));
            EXPECT_THAT(messages[0], HasSubstr("changed since the search"));
        }
    }
}

// The trash takes a path, so a swap can still fall between the last look
// and GIO's own: what arrived in the trash is checked, and a file that is
// not the one checked goes back where it came from.
TEST_F(SafetyTest, WhatTheTrashGotInPlaceOfTheCheckedFileGoesBack) {
    const std::string same = "trash swap bytes";
    const std::string kept = tree.File("loc/keep/t.bin", same);
    const std::string dup = tree.File("loc/sub/t.bin", same);
    const std::string outside = tree.Folder("outside");
    tree.File("outside/t.bin", same);
    const auto before = Contents(outside);
    store.Append(Record(kept, true));
    store.Append(Record(dup, true));

    const std::string sub = tree.Path("loc/sub");
    platform::OperationTrace trace;
    trace.beforeTrashCall = [&] {
        std::filesystem::rename(sub, sub + ".away");
        std::filesystem::create_directory_symlink(outside, sub);
    };
    platform::LinuxFileOperations ops({}, trace);
    RemovalContext ctx{store, lines, ops, links, Hooks()};
    const auto trashInfo = [] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(testsupport::TrashHome::TrashInfo(), ec))
            names.insert(e.path().filename().string());
        return names;
    };
    const auto infoBefore = trashInfo();
    const RemovalOutcome outcome = RunRemoval(ctx, {DeleteOption::Trash, {}, true});

    EXPECT_EQ(outcome.Failed, 1u);
    EXPECT_EQ(Contents(outside), before);
    EXPECT_EQ(trashInfo(), infoBefore);
    EXPECT_EQ(ReadAll(sub + ".away/t.bin"), same);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], FillText(ResStrings::RemovalFailed, {dup}));
    EXPECT_THAT(reasons[0], HasSubstr("put back"));
    EXPECT_THAT(Names(), ElementsAre(kept, dup));
}

// A file written to between the last look and the trash's move (a program
// saving in place) holds bytes the kept copy lacks: it comes back out of
// the trash under its name, and the removal fails.
TEST_F(SafetyTest, AFileWrittenToAsItGoesToTheTrashComesBack) {
    const std::string same = "bytes written to in the last moment";
    const std::string kept = tree.File("loc/keep/w.bin", same);
    const std::string dup = tree.File("loc/sub/w.bin", same);
    store.Append(Record(kept, true));
    store.Append(Record(dup, true));
    platform::OperationTrace trace;
    trace.beforeTrashCall = [&] {
        const int fd = ::open(dup.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "!", 1), 1);
        ::close(fd);
    };
    platform::LinuxFileOperations ops({}, trace);
    RemovalContext ctx{store, lines, ops, links, Hooks()};
    const auto trash = [] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& folder :
             {testsupport::TrashHome::TrashFiles(), testsupport::TrashHome::TrashInfo()})
            for (const auto& e : std::filesystem::directory_iterator(folder, ec))
                names.insert(e.path().string());
        return names;
    };
    const auto trashBefore = trash();
    const RemovalOutcome outcome = RunRemoval(ctx, {DeleteOption::Trash, {}, true});

    EXPECT_EQ(outcome.Removed, 0u);
    EXPECT_EQ(outcome.Failed, 1u);
    EXPECT_EQ(ReadAll(dup), same + "!");
    EXPECT_EQ(trash(), trashBefore);
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_THAT(reasons[0], HasSubstr("changed while its bytes were compared"));
    EXPECT_THAT(Names(), ElementsAre(kept, dup));
}

// A file system of its own, so that the trash used is that file system's
// top folder's (".Trash-UID"), not the home trash.
class OtherVolumeTest : public SafetyTest {
protected:
    void SetUp() override {
        SafetyTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a file system needs root";
        const std::string image = tree.Path("volume.img");
        volume = tree.Folder("volume");
        const std::string make = "truncate -s 8M '" + image + "' && mkfs.ext4 -q '" + image +
                                 "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + volume +
                                 "' >/dev/null 2>&1";
        if (!Mounted(make, volume))
            GTEST_SKIP() << "no loop-mounted ext4 here";
    }
    std::set<std::string> Entries(const std::string& folder) const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            names.insert(e.path().filename().string());
        return names;
    }
    std::string volume;
};

TEST_F(OtherVolumeTest, TheTopFoldersTrashIsCheckedAndASwapInItIsPutBack) {
    const std::string loc = volume + "/loc";
    const std::string same = "volume bytes";
    const std::string kept = tree.File("volume/loc/keep/t.bin", same);
    const std::string dup = tree.File("volume/loc/sub/t.bin", same);
    const std::string dup2 = tree.File("volume/loc/sub2/t.bin", same);
    const std::string outside = tree.Folder("volume/outside");
    tree.File("volume/outside/t.bin", same);
    const auto before = Contents(outside);
    for (const auto& path : {kept, dup, dup2})
        store.Append(testsupport::WalkRecord(loc, path));

    // The first duplicate's folder is swapped inside the trash call; the
    // second goes to the volume's trash as usual.
    const std::string sub = tree.Path("volume/loc/sub");
    platform::OperationTrace trace;
    trace.beforeTrashCall = [&] {
        if (!std::filesystem::is_symlink(sub) && Exists(sub + "/t.bin")) {
            std::filesystem::rename(sub, sub + ".away");
            std::filesystem::create_directory_symlink(outside, sub);
        }
    };
    platform::LinuxFileOperations ops({}, trace);
    RemovalContext ctx{store, lines, ops, links, Hooks()};
    const RemovalOutcome outcome = RunRemoval(ctx, {DeleteOption::Trash, {}, true});

    EXPECT_EQ(Contents(outside), before);
    EXPECT_EQ(ReadAll(sub + ".away/t.bin"), same);
    EXPECT_EQ(outcome.Failed, 1u);
    EXPECT_EQ(outcome.Removed, 1u);
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_THAT(reasons[0], HasSubstr("put back"));
    EXPECT_FALSE(Exists(dup2));
    const std::string trash = volume + "/.Trash-" + std::to_string(::getuid());
    EXPECT_EQ(Entries(trash + "/files"), std::set<std::string>{"t.bin"});
    EXPECT_EQ(Entries(trash + "/info"), std::set<std::string>{"t.bin.trashinfo"});
    EXPECT_EQ(ReadAll(trash + "/files/t.bin"), same);
    EXPECT_THAT(Names(), ElementsAre(kept, dup));
}

// An overlay shows its layers' files under a device of its own: a lower
// file and its overlay name, or an upper file and its overlay name, are one
// file. Neither may be removed as the other's duplicate.
class OverlayTest : public SafetyTest {
protected:
    void SetUp() override {
        SafetyTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting an overlay needs root";
        for (const char* part : {"lower", "upper", "work", "merged"})
            tree.Folder(std::string("ov/") + part);
        tree.File("ov/lower/low.txt", "only in the lower layer");
        tree.File("ov/upper/up.txt", "only in the upper layer");
        merged = tree.Path("ov/merged");
        const std::string mount = "mount -t overlay overlay -o lowerdir='" + tree.Path("ov/lower") +
                                  "',upperdir='" + tree.Path("ov/upper") + "',workdir='" +
                                  tree.Path("ov/work") + "' '" + merged + "' >/dev/null 2>&1";
        if (!Mounted(mount, merged))
            GTEST_SKIP() << "no overlay mount here";
    }
    std::string merged;
};

TEST_F(OverlayTest, AFileAndItsOverlayNameAreNeverEachOthersDuplicate) {
    struct Case {
        const char* kept;
        const char* dup;
        const char* bytes;
    };
    const Case cases[] = {
        {"ov/merged/low.txt", "ov/lower/low.txt", "only in the lower layer"},
        {"ov/upper/up.txt", "ov/merged/up.txt", "only in the upper layer"},
    };
    for (const DeleteOption option : {DeleteOption::DeletePermanently, DeleteOption::Trash}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.kept) + " kept, " + c.dup + " removed");
            store.Clear();
            messages.clear();
            const std::string kept = tree.Path(c.kept), dup = tree.Path(c.dup);
            // Each as a search of its own top folder lists it.
            for (const auto& path : {kept, dup})
                store.Append(testsupport::WalkRecord(
                    std::filesystem::path(path).parent_path().string(), path));
            platform::LinuxFileOperations ops;
            RemovalContext ctx{store, lines, ops, links, Hooks()};
            const RemovalOutcome outcome = RunRemoval(ctx, {option, {}, true});

            EXPECT_EQ(outcome.Removed, 0u);
            EXPECT_EQ(ReadAll(kept), c.bytes);
            EXPECT_EQ(ReadAll(dup), c.bytes);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_THAT(messages[0], HasSubstr("overlay"));
        }
    }
}

// A FUSE view of a folder, beside the folder itself: each file of the view
// is the folder's file under a device and inode of the view's own.
class FuseViewTest : public SafetyTest {
protected:
    void SetUp() override {
        SafetyTest::SetUp();
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse here";
        source = tree.Folder("loc/source");
        tree.File("loc/source/only.txt", "the only copy");
        view = tree.Folder("loc/view");
        if (!MountView(view))
            GTEST_SKIP() << "no FUSE view here (python3-fusepy and fuse3 are needed)";
    }
    // Mounts a view of source at `at`; true once it has a device of its own.
    bool MountView(const std::string& at) {
        const std::string start = "/usr/bin/python3 " QUELVO_FUSE_VIEW " '" + source + "' '" + at +
                                  "' 0 >/dev/null 2>&1 &";
        if (!Mounted(start, at))
            return false;
        struct stat top {
        }, seen{};
        if (::stat(source.c_str(), &top) != 0)
            return false;
        for (int i = 0; i < 200; ++i) {
            if (::stat(at.c_str(), &seen) == 0 && seen.st_dev != top.st_dev)
                return true;
            ::usleep(25'000);
        }
        return false;
    }
    std::string source, view;
};

TEST_F(FuseViewTest, AFileIsNeverTakenForItsOwnTwinThroughAView) {
    const std::string kept = view + "/only.txt", dup = source + "/only.txt";
    // A true copy on the view's side of the pair: it must still go. Written
    // in the clock tick of a.txt, it would share both its times, and now
    // and then the view hands those on to the nanosecond (it passes them
    // as floating seconds): the pair then looks like one file seen twice
    // and is rightly kept. A copy's own modification time keeps it apart.
    tree.File("loc/source/a.txt", "two true copies");
    const auto copy = [this] {
        tree.File("loc/b.txt", "two true copies");
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.Path("loc/b.txt").c_str(), old, 0), 0);
    };
    copy();
    for (const DeleteOption option : {DeleteOption::DeletePermanently, DeleteOption::Trash,
                                      DeleteOption::Shred, DeleteOption::DeleteWithShortcuts}) {
        SCOPED_TRACE(static_cast<int>(option));
        store.Clear();
        messages.clear();
        store.Append(Record(kept, true));
        store.Append(Record(dup, true));
        store.Append(Record(view + "/a.txt", true));
        store.Append(Record(tree.Path("loc/b.txt"), true));
        platform::LinuxFileOperations ops;
        RemovalContext ctx{store, lines, ops, links, Hooks()};
        const RemovalOutcome outcome = RunRemoval(ctx, {option, {}, true});

        EXPECT_EQ(ReadAll(dup), "the only copy");
        EXPECT_EQ(outcome.Refused, 1u);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_THAT(messages[0], HasSubstr("one file seen through two mounts"));
        EXPECT_EQ(outcome.Removed, 1u);
        EXPECT_FALSE(Exists(tree.Path("loc/b.txt")));
        copy();
        ::unlink(tree.Path("loc/b.txt.lnk").c_str());
    }
}

// Two views of one folder, the folder itself not searched: neither view
// sees the other's opens, and each numbers its files in the order they were
// first looked up. Removing one view's file as the other's twin would take
// the only copy. Only their times tell: the change time, which no copy can
// take over, is the folder's file's in both.
TEST_F(FuseViewTest, TwoViewsOfOneFolderNeverTakeEachOthersFiles) {
    const std::string second = tree.Folder("loc/second");
    ASSERT_TRUE(MountView(second)) << "the second view did not come up";
    const std::vector<std::string> names{"only.txt", "b.txt", "c.txt", "d.txt"};
    for (std::size_t i = 1; i < names.size(); ++i)
        tree.File("loc/source/" + names[i], "the only copy of " + names[i]);
    // Looked up in opposite orders, so the views' inode numbers differ.
    std::set<std::pair<ino_t, ino_t>> numbers;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        struct stat st {};
        ASSERT_EQ(::stat((second + "/" + *it).c_str(), &st), 0);
    }
    for (const std::string& name : names) {
        struct stat a {
        }, b{};
        ASSERT_EQ(::stat((view + "/" + name).c_str(), &a), 0);
        ASSERT_EQ(::stat((second + "/" + name).c_str(), &b), 0);
        if (a.st_ino != b.st_ino)
            numbers.insert({a.st_ino, b.st_ino});
    }
    ASSERT_FALSE(numbers.empty()) << "the views gave their files the same numbers";

    for (const DeleteOption option : {DeleteOption::DeletePermanently, DeleteOption::Trash}) {
        SCOPED_TRACE(static_cast<int>(option));
        store.Clear();
        messages.clear();
        for (const std::string& name : names) {
            store.Append(Record(view + "/" + name, true));
            store.Append(Record(second + "/" + name, true));
        }
        platform::LinuxFileOperations ops;
        RemovalContext ctx{store, lines, ops, links, Hooks()};
        const RemovalOutcome outcome = RunRemoval(ctx, {option, {}, true});

        EXPECT_EQ(outcome.Removed, 0u);
        EXPECT_EQ(outcome.Refused, names.size());
        ASSERT_EQ(messages.size(), names.size());
        for (const std::string& message : messages)
            EXPECT_THAT(message, HasSubstr("one file seen through two mounts"));
        EXPECT_EQ(ReadAll(source + "/only.txt"), "the only copy");
    }
}

// Beyond PATH_MAX: delete, shred, links and the copy into the alternative
// folder work relative to folder handles; the trash, which GIO takes only
// by path, fails with a message that names the limit.
// exfat-fuse numbers a file by the name it was looked up by: on the
// case-insensitive stick "q/one" and "Q/one" are one file under two inode
// numbers on one device, its bytes equal to its own. A list that names it
// both ways (a result edited by hand) must not take the only copy. exFAT
// folds letters past ASCII as well.
TEST_F(SafetyTest, OneFileUnderTwoCasesOfItsNameIsNeverItsOwnTwin) {
    testsupport::ExfatStick stick(tree.Path("stick.img"), tree.Path("loc/stick"));
    if (!stick.Missing().empty())
        GTEST_SKIP() << stick.Missing();
    const std::pair<const char*, const char*> spellings[] = {
        {"q", "Q"}, {"café", "CAFÉ"}, {"ärger", "ÄRGER"}, {"ωμέγα", "ΩΜΈΓΑ"}, {"жук", "ЖУК"}};
    for (const auto& [listed, cased] : spellings) {
        const std::string one =
            tree.File("loc/stick/" + std::string(listed) + "/one", "the only copy");
        for (const DeleteOption option :
             {DeleteOption::DeletePermanently, DeleteOption::Trash, DeleteOption::Shred}) {
            SCOPED_TRACE(std::string(cased) + " " + std::to_string(static_cast<int>(option)));
            Reset();
            store.Append(Record(stick.Root() + "/" + listed + "/one", true));
            store.Append(Record(stick.Root() + "/" + cased + "/one", true));
            platform::LinuxFileOperations ops;
            RemovalContext ctx{store, lines, ops, links, Hooks()};
            const RemovalOutcome outcome = RunRemoval(ctx, {option, {}, true});
            EXPECT_EQ(ReadAll(one), "the only copy");
            EXPECT_EQ(outcome.Refused, 1u);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_THAT(messages[0], HasSubstr("may be one file under two names"));
        }
    }
}

TEST_F(SafetyTest, FilesDeeperThanThePathLimitAreRemovedExceptByTheTrash) {
    struct Case {
        const char* name;
        DeleteOption option;
        bool altFolder;
        bool removed;
    };
    const Case cases[] = {
        {"delete", DeleteOption::DeletePermanently, false, true},
        {"shred", DeleteOption::Shred, false, true},
        {"delete with links", DeleteOption::DeleteWithShortcuts, false, true},
        {"trash", DeleteOption::Trash, false, false},
        {"trash with links", DeleteOption::TrashWithShortcuts, false, false},
        {"alternative folder", DeleteOption::DeletePermanently, true, false},
    };
    const std::string deepBase = tree.Folder("loc/deep");
    const std::string deep = testsupport::MakeDeepChain(deepBase, 70, 100, 'd');
    ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const std::string name = "f" + std::to_string(n++) + ".bin";
        const std::string data = testsupport::Bytes(9000, static_cast<unsigned>(n));
        const std::string kept = tree.File("loc/keep/" + name, data);
        const std::string dup = deep + "/" + name;
        testsupport::WriteAt(dup, data);
        store.Append(Record(kept, true));
        store.Append(Record(dup, true));
        const std::string alt = tree.Folder("alt" + std::to_string(n));

        platform::LinuxFileOperations ops;
        RemovalContext ctx{store, lines, ops, links, Hooks()};
        RemovalSettings settings;
        settings.Option = c.option;
        settings.AltFolder = c.altFolder ? alt : std::string();
        const RemovalOutcome outcome = RunRemoval(ctx, settings);

        EXPECT_EQ(testsupport::ExistsAt(dup), !c.removed);
        EXPECT_EQ(outcome.Removed, c.removed ? 1u : 0u);
        EXPECT_EQ(ReadAll(kept), data);
        if (c.removed) {
            EXPECT_TRUE(messages.empty());
        } else {
            std::string left;
            ASSERT_TRUE(testsupport::ReadAt(dup, left));
            EXPECT_EQ(left, data);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], FillText(ResStrings::RemovalFailed, {dup}));
            EXPECT_THAT(reasons[0], HasSubstr("PATH_MAX"));
        }
        if (c.option == DeleteOption::DeleteWithShortcuts) {
            std::string target;
            const int dir = testsupport::OpenFolderAt(deep);
            char buf[PATH_MAX];
            const ssize_t len = ::readlinkat(dir, (name + ".lnk").c_str(), buf, sizeof buf);
            ::close(dir);
            ASSERT_GT(len, 0);
            EXPECT_EQ(std::string(buf, static_cast<std::size_t>(len)), kept);
        }
        if (c.altFolder) {
            EXPECT_EQ(ReadAll(alt + "/" + name), data);
        }
    }
    const int fd = testsupport::OpenFolderAt(deepBase);
    testsupport::EmptyFolderAt(fd);
    ::close(fd);
}

// A write to either copy after the last comparison has read past it (here
// from the pump, which runs between blocks) makes the two differ again: the
// duplicate stays, under every option that would take it away.
TEST_F(SafetyTest, AWriteWhileTheBytesAreComparedKeepsTheDuplicate) {
    struct Case {
        const char* name;
        DeleteOption option;
        bool writeKept; // else the duplicate is written
    };
    const Case cases[] = {
        {"delete, kept written", DeleteOption::DeletePermanently, true},
        {"delete, duplicate written", DeleteOption::DeletePermanently, false},
        {"shred, kept written", DeleteOption::Shred, true},
        {"shred, duplicate written", DeleteOption::Shred, false},
        {"trash, duplicate written", DeleteOption::Trash, false},
        {"delete with links, kept written", DeleteOption::DeleteWithShortcuts, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const std::string tag = "w" + std::to_string(n++);
        const std::string same = "bytes compared once " + tag;
        const std::string kept = tree.File("loc/" + tag + "/keep/w.bin", same);
        const std::string dup = tree.File("loc/" + tag + "/dup/w.bin", same);
        // Written long ago, so that the write below shows in the time
        // whatever the file system clock's grain.
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), old, 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, dup.c_str(), old, 0), 0);
        store.Append(Record(kept, true));
        store.Append(Record(dup, true));

        const std::string written = c.writeKept ? kept : dup;
        platform::LinuxFileOperations ops;
        RemovalContext ctx{store, lines, ops, links, Hooks()};
        bool wrote = false;
        ctx.Hooks.pump = [&] {
            if (wrote)
                return;
            wrote = true;
            const int fd = ::open(written.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::pwrite(fd, "X", 1, 0), 1);
            ::close(fd);
        };
        const RemovalOutcome outcome = RunRemoval(ctx, {c.option, {}, true});

        ASSERT_TRUE(wrote);
        const std::string changed = "X" + same.substr(1);
        EXPECT_EQ(ReadAll(kept), c.writeKept ? changed : same);
        EXPECT_EQ(ReadAll(dup), c.writeKept ? same : changed);
        EXPECT_EQ(outcome.Removed, 0u);
        EXPECT_THAT(Names(), ElementsAre(kept, dup));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_THAT(messages[0] + reasons[0], HasSubstr("while"));
    }
}

// --- media mode: tags alike, bytes not ------------------------------------------

class MediaBytesTest : public SafetyTest {
protected:
    // One song's three files: the kept copy, another recording (other bytes,
    // same tags), and a byte-identical copy.
    void Fill(const std::string& tag) {
        kept = tree.File("loc/" + tag + "/one.mp3", "recording one");
        differing = tree.File("loc/" + tag + "/two.mp3", "recording two, longer");
        identical = tree.File("loc/" + tag + "/three.mp3", "recording one");
        for (const auto& path : {kept, differing, identical}) {
            Zoek_Rec rec = Record(path, true);
            rec.Crc.clear();
            rec.HasKey = false;
            rec.MediaKey = "Artist";
            store.Append(rec);
        }
    }
    std::string kept, differing, identical;
};

TEST_F(MediaBytesTest, OnlyTheTrashTakesAFileWhoseBytesDifferFromTheKeptCopy) {
    struct Case {
        const char* name;
        DeleteOption option;
        bool altFolder;
        bool differingGoes;
        std::size_t counted; // what the window asks about beforehand
    };
    const Case cases[] = {
        {"trash", DeleteOption::Trash, false, true, 1},
        {"trash with links", DeleteOption::TrashWithShortcuts, false, true, 1},
        {"delete", DeleteOption::DeletePermanently, false, false, 0},
        {"delete with links", DeleteOption::DeleteWithShortcuts, false, false, 0},
        {"shred", DeleteOption::Shred, false, false, 0},
        {"alternative folder", DeleteOption::Shred, true, true, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.Clear();
        lines.clear();
        messages.clear();
        const std::string tag = "m" + std::to_string(n++);
        Fill(tag);
        const std::string alt = tree.Folder("alt-" + tag);
        RemovalSettings settings;
        settings.Option = c.option;
        settings.FilesMode = false;
        settings.AltFolder = c.altFolder ? alt : std::string();
        EXPECT_EQ(CountDifferingMediaRemovals(store, settings), c.counted);
        EXPECT_EQ(CountDifferingMediaRemovals(store, RemovalSettings{c.option, {}, true}), 0u);

        platform::LinuxFileOperations ops;
        RemovalContext ctx{store, lines, ops, links, Hooks()};
        const RemovalOutcome outcome = RunRemoval(ctx, settings);

        EXPECT_FALSE(Exists(identical));
        EXPECT_EQ(ReadAll(kept), "recording one");
        if (c.differingGoes) {
            EXPECT_FALSE(Exists(differing));
            EXPECT_EQ(testsupport::InTrash("two.mp3") + testsupport::InTrash("two.2.mp3") > 0,
                      true);
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(outcome.KeptDiffering, 0u);
            EXPECT_THAT(Names(), ElementsAre(kept));
        } else {
            EXPECT_EQ(ReadAll(differing), "recording two, longer");
            EXPECT_EQ(outcome.KeptDiffering, 1u);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_THAT(messages[0], HasSubstr(differing + " has not been removed: "));
            EXPECT_THAT(messages[0], HasSubstr("only the trash options"));
            EXPECT_THAT(Names(), ElementsAre(kept, differing));
        }
        if (c.altFolder) {
            EXPECT_EQ(ReadAll(alt + "/two.mp3"), "recording two, longer");
        }
    }
}

// Another removal holding either file (its kept copy shared, its duplicate
// exclusive, from its look at the pair to the act) keeps the recording
// whose bytes differ where it is, as it keeps a byte-equal copy: two runs
// with opposite choices never send both recordings to the trash.
TEST_F(MediaBytesTest, ARecordingAnotherRemovalHoldsStays) {
    struct Case {
        const char* name;
        bool lockKept; // else the duplicate
        int how;
        bool stays;
    };
    const Case cases[] = {
        {"another removal keeps the duplicate", false, LOCK_SH, true},
        {"another removal takes the kept copy", true, LOCK_EX, true},
        {"another removal keeps the same copy", true, LOCK_SH, false},
    };
    int n = 0;
    for (const Case& c : cases)
        for (const char* other : {"another length", "same length"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + other);
            Reset();
            const std::string tag = "l" + std::to_string(n++);
            const std::string one = tree.File("loc/" + tag + "/one.mp3", "recording one");
            const std::string two =
                tree.File("loc/" + tag + "/two.mp3",
                          other[0] == 'a' ? "recording two, longer" : "recording two");
            for (const auto& path : {one, two}) {
                Zoek_Rec rec = Record(path, true);
                rec.MediaKey = "Artist";
                store.Append(rec);
            }
            const int fd = ::open((c.lockKept ? one : two).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, c.how), 0);
            platform::LinuxFileOperations ops;
            RemovalContext ctx{store, lines, ops, links, Hooks()};
            const RemovalOutcome outcome = RunRemoval(ctx, {DeleteOption::Trash, {}, false});
            ::close(fd);

            EXPECT_EQ(ReadAll(one), "recording one");
            EXPECT_EQ(Exists(two), c.stays);
            EXPECT_EQ(outcome.Removed, c.stays ? 0u : 1u);
            if (c.stays) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_THAT(messages[0], HasSubstr("(locked)"));
            }
        }
}

// Whether another could take each file of the pair the moment it goes: the
// kept copy for removal (exclusive), the duplicate for keeping (shared).
class LockProbe final : public platform::FileOperations {
public:
    explicit LockProbe(std::string kept) : kept_(std::move(kept)) {}
    std::vector<std::string> Free; // what another removal could have taken

    platform::OpResult Trash(const platform::FileAt& file) override {
        Probe(kept_, LOCK_EX);
        Probe(file.Path, LOCK_SH);
        return real_.Trash(file);
    }
    platform::OpResult DeletePermanently(const platform::FileAt& file) override {
        return real_.DeletePermanently(file);
    }
    platform::OpResult CopyIntoFolder(const platform::FileAt& file, const std::string& folder,
                                      std::string* copiedTo) override {
        return real_.CopyIntoFolder(file, folder, copiedTo);
    }
    platform::OpResult Shred(const platform::FileAt& file) override { return real_.Shred(file); }

private:
    void Probe(const std::string& path, int how) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, how | LOCK_NB) == 0)
            Free.push_back(path);
        if (fd >= 0)
            ::close(fd);
    }
    std::string kept_;
    platform::LinuxFileOperations real_;
};

// Every duplicate goes with both files of its pair still locked, whatever
// its bytes, also by the alternative folder's step.
TEST_F(MediaBytesTest, EveryRecordingGoesWithItsPairLocked) {
    for (const bool altFolder : {false, true}) {
        SCOPED_TRACE(altFolder ? "alternative folder" : "trash");
        Reset();
        Fill(altFolder ? "p-alt" : "p-trash");
        LockProbe ops(kept);
        RemovalContext ctx{store, lines, ops, links, Hooks()};
        RemovalSettings settings{DeleteOption::Trash, {}, false};
        if (altFolder)
            settings.AltFolder = tree.Folder("alt-p");
        const RemovalOutcome outcome = RunRemoval(ctx, settings);

        EXPECT_EQ(outcome.Removed, 2u);
        EXPECT_THAT(ops.Free, ElementsAre());
    }
}

// The tags that grouped a pair whose bytes differ are the ones the walk
// read. A file written to since (retagged, say) may carry others now: the
// duplicate stays, whichever of the two was written to.
TEST_F(MediaBytesTest, ARecordingWrittenToSinceTheWalkStays) {
    struct Case {
        const char* name;
        int written; // 0 none, 1 the kept copy, 2 the duplicate
        const char* reason;
    };
    const Case cases[] = {
        {"neither written to", 0, nullptr},
        {"kept copy retagged", 1, "its kept copy "},
        {"duplicate retagged", 2, "it is no longer the file the search found."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const std::string tag = "r" + std::to_string(n++);
        const std::string one = tree.File("loc/" + tag + "/one.mp3", "recording one TAGArtist");
        const std::string two = tree.File("loc/" + tag + "/two.mp3", "recording two TAGArtist");
        for (const auto& path : {one, two}) {
            // Written long ago, so that a write shows in the times whatever
            // the file system clock's grain.
            const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            Zoek_Rec rec = Record(path, true);
            rec.MediaKey = "Artist";
            rec.ModifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
            rec.ChangedNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
            store.Append(rec);
        }
        if (c.written != 0) {
            const int fd = ::open((c.written == 1 ? one : two).c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::pwrite(fd, "Other!", 6, 17), 6);
            ::close(fd);
        }
        platform::LinuxFileOperations ops;
        RemovalContext ctx{store, lines, ops, links, Hooks()};
        RemovalSettings settings{DeleteOption::Trash, {}, false};
        EXPECT_EQ(CountDifferingMediaRemovals(store, settings), c.reason ? 0u : 1u);
        const RemovalOutcome outcome = RunRemoval(ctx, settings);

        EXPECT_TRUE(Exists(one));
        EXPECT_EQ(Exists(two), c.reason != nullptr);
        EXPECT_EQ(outcome.Removed, c.reason ? 0u : 1u);
        if (c.reason) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_THAT(messages[0], HasSubstr(two + " has not been removed: " + c.reason));
        }
    }
}

} // namespace
