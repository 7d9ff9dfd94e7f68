// quelvo-find --restore: removals on real trees with the real trash (GIO)
// in a throw-away data home, undone from their journals, and the trees
// compared byte for byte with what they were.
#include "cli/BlockedTool.h"
#include "cli/RunTool.h"
#include "removal/TrashHome.h"
#include "support/ExfatStick.h"
#include "support/LiveTree.h"
#include "support/TempTree.h"
#include "support/TestHome.h"

#include <csignal>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clitest::Result;
using clitest::RunTool;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::Exists;
using testsupport::ReadAll;
using testsupport::TempTree;
using testsupport::TrashHome;

// Every path under root with what it holds: a file's bytes, a link's
// target, or that it is a folder.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (entry.is_symlink())
            tree[path] = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[path] = "folder";
        else
            tree[path] = "file:" + ReadAll(path);
    }
    return tree;
}

std::vector<std::string> InFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

// A trash record's Path= value as bytes.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::string> Journals() {
    return InFolder(TrashHome::Journals());
}

class RestoreTest : public ::testing::Test {
protected:
    // Two groups in three folders, one name that is not UTF-8, one file of
    // its own.
    std::string Fill(const std::string& tag) {
        const std::string a = testsupport::Bytes(7000, 1), b = testsupport::Bytes(300, 2);
        for (const char* f : {"1/a.bin", "2/a.bin", "3/deep/a copy.bin"})
            tree.File(tag + "/" + f, a);
        tree.File(tag + "/1/caf\xe9.txt", b);
        tree.File(tag + "/2/b.txt", b);
        tree.File(tag + "/2/own.txt", "nobody's twin");
        return tree.Path(tag);
    }

    TempTree tree;
};

TEST_F(RestoreTest, EachOptionIsUndoneAndTheTrashNoLongerListsTheFiles) {
    struct Case {
        const char* option;
        bool alt;
        bool restorable; // trashed: the tree comes back whole
    };
    const Case cases[] = {
        {"trash", false, true},        {"trash-link", false, true}, {"delete", false, false},
        {"delete-link", false, false}, {"shred", false, false},     {"delete", true, false},
        {"trash-link", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string tag = std::string(c.option) + (c.alt ? "-alt" : "") + std::to_string(n++);
        SCOPED_TRACE(tag);
        const std::string root = Fill(tag);
        const std::string alt = tree.Folder(tag + "-copies");
        const auto before = Snapshot(root);
        std::vector<std::string> args = {"-q", "--delete", c.option, root};
        if (c.alt)
            args.insert(args.end() - 1, {"--alt-folder", alt});
        const Result removal = RunTool(args);
        ASSERT_EQ(removal.exit, 0) << removal.err;
        ASSERT_NE(Snapshot(root), before);

        const Result list = RunTool({"--list-runs"});
        EXPECT_EQ(list.exit, 0) << list.err;
        const std::string lastRun = list.out.substr(list.out.rfind('\n', list.out.size() - 2) + 1);
        // Three duplicates went; the alternative folder's step always trashes.
        const int restorable = c.restorable ? 3 : (c.alt ? 2 : 0);
        EXPECT_THAT(lastRun, HasSubstr(std::string("  ") + c.option + "  3 removed  " +
                                       std::to_string(restorable) + " restorable\n"));

        const Result restore = RunTool({"--restore", "last"});
        EXPECT_EQ(restore.exit, 0) << restore.err;
        EXPECT_EQ(restore.err, "");
        auto after = Snapshot(root);
        if (c.restorable) {
            EXPECT_EQ(after, before) << restore.out;
        } else {
            // What was deleted stays gone and is said to be; the rest is back.
            int gone = 0;
            for (const auto& [path, content] : before) {
                if (after.count(path))
                    EXPECT_EQ(after[path], content) << path;
                else
                    ++gone;
            }
            EXPECT_EQ(gone, 3 - restorable);
            // The link of a file that cannot come back stays: it still leads
            // to the bytes the file held.
            const bool links = std::string(c.option).find("-link") != std::string::npos;
            std::size_t linksLeft = 0;
            for (const auto& [path, content] : after)
                if (!before.count(path)) {
                    EXPECT_TRUE(links) << path;
                    ASSERT_EQ(content.rfind("link:", 0), 0u) << path;
                    EXPECT_EQ(after[content.substr(5)], before.at(path.substr(0, path.size() - 4)));
                    ++linksLeft;
                }
            EXPECT_EQ(linksLeft, links ? static_cast<std::size_t>(gone) : 0u);
            EXPECT_EQ(after.size(), before.size() - static_cast<std::size_t>(gone) + linksLeft);
            const std::string why =
                std::string(c.option) == "shred" ? "(shredded)" : "(deleted permanently)";
            EXPECT_THAT(restore.out, HasSubstr(why));
        }
        // The copies in the alternative folder stay where they are.
        EXPECT_EQ(InFolder(alt).size(), c.alt ? 2u : 0u);
        if (c.alt) {
            EXPECT_THAT(restore.out, HasSubstr("(the copy in the alternative folder)"));
        }
        EXPECT_THAT(InFolder(TrashHome::TrashFiles()), IsEmpty());
        EXPECT_THAT(InFolder(TrashHome::TrashInfo()), IsEmpty());
    }
}

// A tree reached through a second mount of its file system (a bind mount):
// the desktop trash would refuse every file, so each goes to the trash at
// the top of that mount, and the run comes back from there.
TEST_F(RestoreTest, ATreeUnderABindMountIsTrashedOnItsMountAndComesBack) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs root";
    const std::string source = Fill("source");
    const std::string view = tree.Folder("view");
    testsupport::ScopedMount bind(source, view, nullptr, MS_BIND);
    ASSERT_TRUE(bind.ok());
    const auto withoutTrash = [](std::map<std::string, std::string> files) {
        std::erase_if(files,
                      [](const auto& f) { return f.first.find("/.Trash-") != std::string::npos; });
        return files;
    };
    for (const char* option : {"trash", "trash-link"}) {
        SCOPED_TRACE(option);
        const auto before = Snapshot(view);
        const Result removal = RunTool({"-q", "--delete", option, view});
        ASSERT_EQ(removal.exit, 0) << removal.err;
        const std::string files = view + "/.Trash-" + std::to_string(::getuid()) + "/files";
        EXPECT_EQ(InFolder(files).size(), 3u);
        EXPECT_THAT(InFolder(TrashHome::TrashFiles()), IsEmpty());

        const Result restore = RunTool({"--restore", "last"});
        EXPECT_EQ(restore.exit, 0) << restore.err;
        EXPECT_EQ(restore.err, "");
        EXPECT_EQ(withoutTrash(Snapshot(view)), withoutTrash(before)) << restore.out;
        EXPECT_THAT(InFolder(files), IsEmpty());
    }
}

// exFAT and FAT (USB sticks, SD cards) have neither the no-replace rename
// nor hard links, the two moves a restore had; the stick's own trash kept
// every file. The trash's own move (past an entry without its record) had
// only the first and failed. Their names are case-insensitive too: a name
// taken in another case is taken.
TEST_F(RestoreTest, AStickWithoutHardLinksGetsItsFilesBackFromItsTrash) {
    testsupport::ExfatStick stick(tree.Path("stick.img"), tree.Path("stick"));
    if (!stick.Missing().empty())
        GTEST_SKIP() << stick.Missing();
    const std::string root = stick.Root();
    const std::string a = testsupport::Bytes(5000, 3), b = testsupport::Bytes(4000, 4);
    const std::string a1 = tree.File("stick/1/a.bin", a), a2 = tree.File("stick/2/a.bin", a);
    const std::string b1 = tree.File("stick/1/b", b), b2 = tree.File("stick/2/b", b);
    const std::string trash = ".Trash-" + std::to_string(::getuid());
    tree.Folder("stick/" + trash + "/info");
    const std::string orphan = tree.File("stick/" + trash + "/files/a.bin", "no record");
    const Result removal = RunTool({"-q", "--delete", "trash", root});
    ASSERT_EQ(removal.exit, 0) << removal.err;
    const std::string dupA = Exists(a1) ? a2 : a1, dupB = Exists(b1) ? b2 : b1;
    ASSERT_FALSE(Exists(dupA));
    ASSERT_FALSE(Exists(dupB));
    const std::string files = root + "/.Trash-" + std::to_string(::getuid()) + "/files";
    EXPECT_EQ(InFolder(files).size(), 3u);
    const std::string upperB = dupB.substr(0, dupB.size() - 1) + "B";
    std::ofstream(upperB) << "the user's B";

    const Result r = RunTool({"--restore", "last"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(ReadAll(dupA), a);
    EXPECT_EQ(ReadAll(upperB), "the user's B");
    EXPECT_EQ(ReadAll(dupB + " (restored)"), b);
    EXPECT_EQ(InFolder(files), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(ReadAll(orphan), "no record");
    EXPECT_EQ(ReadAll(a1), a);
    EXPECT_EQ(ReadAll(b1 == dupB ? b2 : b1), b);
}

TEST_F(RestoreTest, DryRunTellsAndTouchesNothing) {
    const std::string root = Fill("dry");
    ASSERT_EQ(RunTool({"-q", "--delete", "trash-link", root}).exit, 0);
    const auto removed = Snapshot(root);
    const Result dry = RunTool({"--restore", "last", "--dry-run"});
    EXPECT_EQ(dry.exit, 0) << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("Would restore: "));
    EXPECT_THAT(dry.out, HasSubstr("Would remove link: "));
    EXPECT_EQ(Snapshot(root), removed);
    EXPECT_EQ(InFolder(TrashHome::TrashFiles()).size(), 3u);
}

// Nothing is ever overwritten, and a link the user changed is theirs.
TEST_F(RestoreTest, ATakenNameGetsARestoredNameAndAChangedLinkIsLeft) {
    const std::string root = tree.Path("taken");
    const std::string a = testsupport::Bytes(5000, 3), b = testsupport::Bytes(4000, 4);
    const std::string a1 = tree.File("taken/1/a.bin", a), a2 = tree.File("taken/2/a.bin", a);
    const std::string b1 = tree.File("taken/1/b", b), b2 = tree.File("taken/2/b", b);
    ASSERT_EQ(RunTool({"-q", "--delete", "trash-link", root}).exit, 0);
    const std::string dupA = Exists(a1) ? a2 : a1, dupB = Exists(b1) ? b2 : b1;
    ASSERT_FALSE(Exists(dupA));
    ASSERT_FALSE(Exists(dupB));
    const std::string restoredA = dupA.substr(0, dupA.size() - 4) + " (restored).bin";
    const std::string restoredA2 = dupA.substr(0, dupA.size() - 4) + " (restored 2).bin";

    // Meanwhile: new files under the removed names (and the first restored
    // name), and one link pointed elsewhere.
    std::ofstream(dupA) << "new a";
    std::ofstream(restoredA) << "older restore";
    std::ofstream(dupB) << "new b";
    fs::remove(dupA + ".lnk");
    fs::create_symlink("/somewhere/else", dupA + ".lnk");

    const Result r = RunTool({"--restore", "last"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ReadAll(dupA), "new a");
    EXPECT_EQ(ReadAll(restoredA), "older restore");
    EXPECT_EQ(ReadAll(restoredA2), a);
    EXPECT_EQ(ReadAll(dupB), "new b");
    EXPECT_EQ(ReadAll(dupB + " (restored)"), b);
    EXPECT_THAT(r.out,
                HasSubstr("Restored: " + dupA + " as " + restoredA2 + " (the name was taken)\n"));
    EXPECT_EQ(fs::read_symlink(dupA + ".lnk"), "/somewhere/else");
    EXPECT_THAT(r.out, HasSubstr("Link left: " + dupA + ".lnk"));
    EXPECT_THAT(r.out, HasSubstr("Link removed: " + dupB + ".lnk\n"));
    EXPECT_FALSE(Exists(dupB + ".lnk"));
    EXPECT_THAT(InFolder(TrashHome::TrashInfo()), IsEmpty());

    // Restored again: the files beside their names are back, not lost.
    const auto after = Snapshot(root);
    const Result again = RunTool({"--restore", "last"});
    EXPECT_EQ(again.exit, 0) << again.out;
    EXPECT_THAT(again.out, Not(HasSubstr("Not restored")));
    EXPECT_THAT(again.out, HasSubstr("Already back: " + dupA + " as " + restoredA2 + "\n"));
    EXPECT_THAT(again.out, HasSubstr("Already back: " + dupB + " as " + dupB + " (restored)\n"));
    EXPECT_EQ(Snapshot(root), after);
}

// A run cut off right after a file went (its outcome never written), the
// name taken since: the file comes back beside it, and a second restore
// finds it there.
TEST_F(RestoreTest, AFileOfARunCutOffIsFoundBesideItsNameWhenRestoredAgain) {
    const std::string root = tree.Path("cut-beside");
    const std::string a = testsupport::Bytes(6000, 9);
    const std::string a1 = tree.File("cut-beside/1/a.bin", a);
    const std::string a2 = tree.File("cut-beside/2/a.bin", a);
    ASSERT_EQ(RunTool({"-q", "--delete", "trash", root}).exit, 0);
    const std::string dup = Exists(a1) ? a2 : a1;
    const std::vector<std::string> journals = Journals();
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = TrashHome::Journals() + "/" + journals[0];
    std::string text = ReadAll(journal);
    ASSERT_NE(text.find("\"step\": \"done\""), std::string::npos) << text;
    text.erase(text.rfind('\n', text.size() - 2) + 1); // the "done" record
    std::ofstream(journal, std::ios::trunc) << text;
    std::ofstream(dup) << "new";

    const Result first = RunTool({"--restore", "last"});
    EXPECT_EQ(first.exit, 0) << first.out;
    const std::string beside = dup.substr(0, dup.size() - 4) + " (restored).bin";
    EXPECT_EQ(ReadAll(beside), a);
    const Result again = RunTool({"--restore", "last"});
    EXPECT_EQ(again.exit, 0) << again.out;
    EXPECT_THAT(again.out, HasSubstr("Already back: " + dup + " as " + beside + "\n"));
    EXPECT_EQ(ReadAll(dup), "new");
}

// A folder below the searched one swapped for a link since the run: the
// file and the link's removal never go through it, wherever it leads.
// Folders missing below the location are made again.
TEST_F(RestoreTest, AFolderNowALinkIsNeverFollowedOnTheWayBack) {
    const std::string root = tree.Path("swap");
    const std::string same = testsupport::Bytes(3000, 5);
    tree.File("swap/keep/a.bin", same);
    tree.File("swap/moved/a.bin", same);
    tree.File("swap/gone/deep/b.bin", "b twin");
    tree.File("swap/keep/b.bin", "b twin");
    const std::string elsewhere = tree.Folder("elsewhere");
    ASSERT_EQ(
        RunTool({"-q", "--keep", "in:" + tree.Path("swap/keep"), "--delete", "trash-link", root})
            .exit,
        0);
    ASSERT_FALSE(Exists(tree.Path("swap/moved/a.bin")));
    ASSERT_FALSE(Exists(tree.Path("swap/gone/deep/b.bin")));
    fs::rename(tree.Path("swap/moved"), tree.Path("swap/moved.old"));
    fs::create_symlink(elsewhere, tree.Path("swap/moved"));
    fs::remove_all(tree.Path("swap/gone"));

    const Result r = RunTool({"--restore", "last"});
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_THAT(InFolder(elsewhere), IsEmpty());
    EXPECT_THAT(r.out, HasSubstr("Not restored: " + tree.Path("swap/moved/a.bin") +
                                 " (a folder on its way is now a symbolic link"));
    EXPECT_EQ(ReadAll(tree.Path("swap/moved.old/a.bin.lnk")).size(), same.size()); // the link stays
    EXPECT_EQ(ReadAll(tree.Path("swap/gone/deep/b.bin")), "b twin");
}

TEST_F(RestoreTest, AFileGoneFromTheTrashIsReportedAndTheRestComesBack) {
    const std::string root = Fill("emptied");
    const auto before = Snapshot(root);
    ASSERT_EQ(RunTool({"-q", "--delete", "trash", root}).exit, 0);
    // The user empties part of the trash, and restores one file by hand.
    const auto trashed = InFolder(TrashHome::TrashFiles());
    ASSERT_EQ(trashed.size(), 3u);
    std::string lost, byHand;
    for (const std::string& name : trashed) {
        const std::string entry = TrashHome::TrashFiles() + "/" + name;
        const std::string info = TrashHome::TrashInfo() + "/" + name + ".trashinfo";
        if (lost.empty()) {
            lost = name;
            fs::remove(entry);
            fs::remove(info);
        } else if (byHand.empty()) {
            byHand = name;
            const std::string text = ReadAll(info);
            const auto at = text.find("Path=") + 5;
            fs::rename(entry, Unescaped(text.substr(at, text.find('\n', at) - at)));
            fs::remove(info);
        }
    }
    const Result r = RunTool({"--restore", "last"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.out, HasSubstr("(no longer in the trash)"));
    EXPECT_THAT(r.out, HasSubstr("Already back: "));
    EXPECT_THAT(r.out, HasSubstr("Restored: "));
    EXPECT_EQ(Snapshot(root).size(), before.size() - 1);
}

// Restoring must not leave the user with less than before: a file that
// cannot come back keeps the link that stands in its place.
TEST_F(RestoreTest, TheLinkOfAFileGoneFromTheTrashStays) {
    const std::string root = tree.Path("linked");
    const std::string a = testsupport::Bytes(3000, 5), b = testsupport::Bytes(2000, 6);
    const std::string a1 = tree.File("linked/1/a.bin", a), a2 = tree.File("linked/2/a.bin", a);
    const std::string b1 = tree.File("linked/1/b.bin", b), b2 = tree.File("linked/2/b.bin", b);
    ASSERT_EQ(RunTool({"-q", "--delete", "trash-link", root}).exit, 0);
    const std::string dupA = Exists(a1) ? a2 : a1, dupB = Exists(b1) ? b2 : b1;
    const std::string keptA = dupA == a1 ? a2 : a1;
    // The trash loses the first file.
    fs::remove(TrashHome::TrashFiles() + "/a.bin");
    fs::remove(TrashHome::TrashInfo() + "/a.bin.trashinfo");

    const Result r = RunTool({"--restore", "last"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.out, HasSubstr("Not restored: " + dupA + " (no longer in the trash)"));
    EXPECT_THAT(r.out, HasSubstr("Link left: " + dupA + ".lnk (its file could not be put back)"));
    EXPECT_EQ(fs::read_symlink(dupA + ".lnk"), keptA);
    EXPECT_EQ(ReadAll(dupB), b);
    EXPECT_FALSE(Exists(dupB + ".lnk"));
}

// The id of each recorded run, oldest first.
std::vector<std::string> RunIds() {
    const Result list = RunTool({"--list-runs"});
    std::vector<std::string> ids;
    for (std::size_t at = 0; at < list.out.size();) {
        const std::size_t end = list.out.find('\n', at);
        ids.push_back(list.out.substr(at, list.out.find(' ', at) - at));
        at = end == std::string::npos ? list.out.size() : end + 1;
    }
    return ids;
}

// "--restore last" once more after the last run came back: nothing is put
// back twice, the user is told that nothing of it was left, and the run
// before it that still has files in the trash is named, not taken unasked.
// A run whose files were put back by hand still has its links to take.
TEST_F(RestoreTest, ASecondRestoreOfTheLastRunSaysNothingWasLeftAndNamesTheRunBefore) {
    const std::string first = Fill("first");
    const auto firstBefore = Snapshot(first);
    ASSERT_EQ(RunTool({"-q", "--delete", "trash", first}).exit, 0);
    const auto firstRemoved = Snapshot(first);
    const std::string second = Fill("second");
    const auto secondBefore = Snapshot(second);
    ASSERT_EQ(RunTool({"-q", "--delete", "trash", second}).exit, 0);
    const std::vector<std::string> ids = RunIds();
    ASSERT_EQ(ids.size(), 2u);

    const Result once = RunTool({"--restore", "last"});
    EXPECT_EQ(once.exit, 0) << once.out << once.err;
    EXPECT_THAT(once.out, Not(HasSubstr("Nothing of run")));
    EXPECT_EQ(Snapshot(second), secondBefore);

    for (const char* dry : {"--dry-run", ""}) {
        std::vector<std::string> args = {"--restore", "last"};
        if (*dry)
            args.push_back(dry);
        const Result again = RunTool(args);
        EXPECT_EQ(again.exit, 0) << again.out << again.err;
        EXPECT_THAT(again.out, Not(HasSubstr("Restored: ")));
        EXPECT_THAT(again.out, HasSubstr("Nothing of run " + ids[1] + " was left to put back"));
        EXPECT_THAT(again.out, HasSubstr("The newest run before it with something to put back is " +
                                         ids[0] + ": quelvo-find --restore " + ids[0] + "\n"));
        EXPECT_EQ(Snapshot(first), firstRemoved);
        EXPECT_EQ(Snapshot(second), secondBefore);
    }
    EXPECT_EQ(RunTool({"--restore", ids[0]}).exit, 0);
    EXPECT_EQ(Snapshot(first), firstBefore);
    const Result none = RunTool({"--restore", "last"});
    EXPECT_THAT(none.out, HasSubstr("Nothing of run " + ids[1]));
    EXPECT_THAT(none.out, Not(HasSubstr("The newest run before it")));

    // Put back by hand, links left: the restore has something to do yet.
    const std::string linked = Fill("by-hand");
    const auto linkedBefore = Snapshot(linked);
    ASSERT_EQ(RunTool({"-q", "--delete", "trash-link", linked}).exit, 0);
    for (const std::string& name : InFolder(TrashHome::TrashFiles())) {
        const std::string info = TrashHome::TrashInfo() + "/" + name + ".trashinfo";
        const std::string text = ReadAll(info);
        const auto at = text.find("Path=") + 5;
        fs::rename(TrashHome::TrashFiles() + "/" + name,
                   Unescaped(text.substr(at, text.find('\n', at) - at)));
        fs::remove(info);
    }
    const Result links = RunTool({"--restore", "last"});
    EXPECT_EQ(links.exit, 0) << links.out << links.err;
    EXPECT_THAT(links.out, HasSubstr("Link removed: "));
    EXPECT_THAT(links.out, Not(HasSubstr("Nothing of run")));
    EXPECT_EQ(Snapshot(linked), linkedBefore);
}

// A journal cut in the middle of a record (the disk filled, the power
// went) still gives back everything it can tell of; the file whose
// outcome was cut off is found in the trash by where it came from.
TEST_F(RestoreTest, AJournalCutInARecordIsReportedAndStillRestores) {
    const std::string root = Fill("cut");
    const auto before = Snapshot(root);
    ASSERT_EQ(RunTool({"-q", "--delete", "trash", root}).exit, 0);
    const auto journals = Journals();
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = TrashHome::Journals() + "/" + journals[0];
    const std::string text = ReadAll(journal);
    const auto lastLine = text.rfind('\n', text.size() - 2) + 1;
    fs::resize_file(journal, lastLine + (text.size() - lastLine) / 2);

    const Result r = RunTool({"--restore", "last"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_THAT(r.err, HasSubstr("the journal ends in the middle of a record"));
    EXPECT_EQ(Snapshot(root), before);
    EXPECT_THAT(InFolder(TrashHome::TrashInfo()), IsEmpty());
    fs::remove(journal);
}

// The trash writes a file's record before it moves the file in, and a
// restore moves the file back before it takes the record away: a run or a
// restore killed in between leaves a record of nothing in the trash, which
// the restore takes away once the file is at its place.
TEST_F(RestoreTest, ARecordOfNothingLeftByAKillIsTakenAway) {
    struct Case {
        const char* name;
        bool outcomeWritten; // the removal's outcome made it into the journal
        bool recordWritten;  // the trash had written its record
    };
    const Case cases[] = {
        {"run killed before the trash wrote its record", false, false},
        {"run killed before the trash moved the file", false, true},
        {"restore killed before it took the record away", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag =
            std::string("orphan-") + (c.outcomeWritten ? "o" : "") + (c.recordWritten ? "r" : "");
        tree.File(tag + "/1/a.bin", "same bytes");
        tree.File(tag + "/2/a.bin", "same bytes");
        const std::string root = tree.Path(tag);
        const auto before = Snapshot(root);
        ASSERT_EQ(RunTool({"-q", "--delete", "trash", root}).exit, 0);
        const auto journals = Journals();
        ASSERT_EQ(journals.size(), 1u);
        const std::string journal = TrashHome::Journals() + "/" + journals[0];
        const auto inTrash = InFolder(TrashHome::TrashFiles());
        ASSERT_EQ(inTrash.size(), 1u);
        const std::string info = TrashHome::TrashInfo() + "/" + inTrash[0] + ".trashinfo";
        const std::string text = ReadAll(info);
        const auto from = text.find("Path=") + 5;
        const std::string origin = Unescaped(text.substr(from, text.find('\n', from) - from));
        fs::rename(TrashHome::TrashFiles() + "/" + inTrash[0], origin);
        if (!c.recordWritten)
            fs::resize_file(info, 0);
        if (!c.outcomeWritten) {
            const std::string lines = ReadAll(journal);
            std::ofstream(journal, std::ios::trunc)
                << lines.substr(0, lines.rfind('\n', lines.size() - 2) + 1);
        }

        const Result r = RunTool({"--restore", "last"});
        EXPECT_EQ(r.exit, 0) << r.out << r.err;
        EXPECT_EQ(Snapshot(root), before);
        EXPECT_THAT(InFolder(TrashHome::TrashInfo()), IsEmpty());
        fs::remove(info);
        fs::remove(journal);
    }
}

TEST_F(RestoreTest, BadJournalsAreReportedNeverFollowed) {
    const std::string root = Fill("bad");
    ASSERT_EQ(RunTool({"-q", "--delete", "trash", root}).exit, 0);
    const std::string folder = TrashHome::Journals();
    std::ofstream(folder + "/newer.jsonl") << "{\"quelvo_journal\": 99, \"time\": \"9999\"}\n";
    std::ofstream(folder + "/garbage.jsonl") << "\x01\x02 not json\n";
    fs::create_directory(folder + "/folder.jsonl");

    const Result list = RunTool({"--list-runs"});
    EXPECT_EQ(list.exit, 0);
    EXPECT_THAT(list.out, HasSubstr("  trash  3 removed  3 restorable\n"));
    EXPECT_THAT(list.err, HasSubstr("newer.jsonl was written by a newer version of Quelvo"));
    EXPECT_THAT(list.err, HasSubstr("garbage.jsonl is not a removal journal"));
    EXPECT_THAT(list.err, HasSubstr("folder.jsonl cannot be read: Is a directory"));

    for (const char* run : {"newer", "garbage", "folder", "nonexistent"}) {
        const Result r = RunTool({"--restore", run});
        EXPECT_EQ(r.exit, 1) << run;
        EXPECT_EQ(r.out, "") << run;
        EXPECT_THAT(r.err, HasSubstr("quelvo-find: error: ")) << run;
    }
    // "last" is the newest by its time: the one from the future, unread.
    const Result last = RunTool({"--restore", "last"});
    EXPECT_EQ(last.exit, 1);
    EXPECT_THAT(last.err, HasSubstr("nothing was restored"));
    EXPECT_EQ(InFolder(TrashHome::TrashFiles()).size(), 3u);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--restore", "last", root},
          {"--list-runs", "--dry-run"},
          {"--restore", "last", "--delete", "trash"},
          {"--restore"}}) {
        EXPECT_EQ(RunTool(args).exit, 2) << args.back();
    }
}

// Every occurrence of from in text replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A journal damaged or written by hand names files the run never touched:
// a restore never moves, unlinks or writes anything outside what the run
// took and where it took it from, and never follows another user's journal.
TEST_F(RestoreTest, AJournalTamperedWithTouchesNothingTheRunDidNotTake) {
    struct Case {
        const char* name;
        // A text of the journal and what it becomes: % stands for the
        // searched folder, @ for a folder beside it, $ for the trash.
        const char* from;
        const char* to;
        bool record; // the trash record is changed alike
        bool back;   // the trashed file still comes back
    };
    const Case cases[] = {
        {"its record names another file", "$/info/x.txt.trashinfo", "@/victim", false, true},
        {"its trash entry names another file", "$/files/x.txt", "@/victim", false, true},
        {"its path lies outside the locations", "%/a/x.txt", "@/planted", true, false},
        {"its path climbs out by ..", "%/a/x.txt", "%/../out/planted", true, false},
        {"its link lies outside the locations", "%/a/x.txt.lnk", "@/victim.lnk", false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = "tamper" + std::to_string(n++);
        tree.File(tag + "/t/a/x.txt", "same bytes");
        tree.File(tag + "/t/b/x.txt", "same bytes");
        const std::string root = tree.Path(tag + "/t");
        const std::string out = tree.Path(tag + "/out");
        tree.File(tag + "/out/victim", "same bytes"); // it could pass for the trashed file
        fs::create_symlink(root + "/b/x.txt", out + "/victim.lnk");
        const auto outside = Snapshot(out);
        ASSERT_EQ(RunTool({"-q", "--delete", "trash-link", root}).exit, 0);
        const auto journals = Journals();
        ASSERT_EQ(journals.size(), 1u);
        const std::string journal = TrashHome::Journals() + "/" + journals[0];
        const std::string info = TrashHome::TrashInfo() + "/x.txt.trashinfo";
        ASSERT_TRUE(Exists(info));
        const auto Placed = [&](const std::string& text) {
            return Replaced(Replaced(Replaced(text, "%", root), "@", out), "$",
                            std::string(std::getenv("XDG_DATA_HOME")) + "/Trash");
        };
        for (const std::string& file : {journal, info}) {
            if (file == info && !c.record)
                continue;
            const std::string text = Replaced(ReadAll(file), Placed(c.from), Placed(c.to));
            std::ofstream(file, std::ios::trunc) << text;
        }

        const Result r = RunTool({"--restore", "last"});
        EXPECT_EQ(Snapshot(out), outside) << r.out << r.err;
        EXPECT_EQ(r.exit, c.back ? 0 : 1) << r.out << r.err;
        EXPECT_EQ(Exists(root + "/a/x.txt"), c.back) << r.out;
        fs::remove(journal);
        fs::remove_all(TrashHome::TrashFiles());
        fs::remove_all(TrashHome::TrashInfo());
    }

    // Another user's journal: not even a dry run follows it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a journal to another user needs root";
    tree.File("owned/1/a.bin", "same bytes");
    tree.File("owned/2/a.bin", "same bytes");
    ASSERT_EQ(RunTool({"-q", "--delete", "trash", tree.Path("owned")}).exit, 0);
    const auto journals = Journals();
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = TrashHome::Journals() + "/" + journals[0];
    ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
    for (const char* dry : {"--dry-run", "-q"}) {
        const Result r = RunTool({dry, "--restore", "last"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr("belongs to another user (uid 65534)"));
    }
    EXPECT_THAT(RunTool({"--list-runs"}).err, HasSubstr("belongs to another user"));
    EXPECT_EQ(InFolder(TrashHome::TrashFiles()).size(), 1u);
    fs::remove(journal);
}

// Without a journal nothing is removed; a run with nothing to remove needs
// none and succeeds.
TEST_F(RestoreTest, NoJournalNoRemoval) {
    const std::string root = Fill("nojournal");
    const auto before = Snapshot(root);
    const std::string alone = tree.Folder("alone");
    tree.File("alone/one", "nobody's twin");
    tree.File("alone/two", "nor anybody's");
    const std::string state = std::getenv("XDG_STATE_HOME");
    const std::string notAFolder = tree.File("state-file", "");
    ::setenv("XDG_STATE_HOME", notAFolder.c_str(), 1);
    const Result r = RunTool({"-q", "--delete", "delete", root});
    const Result none = RunTool({"-q", "--delete", "delete", alone});
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.err, HasSubstr("nothing was removed"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(root), before);
    EXPECT_EQ(none.exit, 0) << none.err;
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(none.out, "");
}

// kill -9 in the middle of a run: the journal tells the truth about every
// file the run touched, and the restore brings the tree back whole. The
// tool writes its listing into a pipe of one page that nobody reads until
// it blocks; it is killed there.
TEST_F(RestoreTest, ARunKilledMidwayIsRestoredWhole) {
    const std::string root = tree.Folder("killed");
    const std::string padding(120, 'p');
    for (int i = 0; i < 80; ++i)
        tree.File("killed/" + std::to_string(i) + "-" + padding,
                  "one content " + std::to_string(i % 2));
    const auto before = Snapshot(root);

    {
        testsupport::BlockedTool tool(root, "/dev/null", "trash-link");
        const std::string why = tool.WaitUntilBlocked();
        if (why == "this kernel does not show a process's current system call")
            GTEST_SKIP() << why;
        ASSERT_EQ(why, "");
    } // killed with SIGKILL as it goes
    const auto trashed = InFolder(TrashHome::TrashFiles()).size();
    ASSERT_GT(trashed, 0u);
    ASSERT_LT(trashed, 78u); // killed part-way

    const Result r = RunTool({"--restore", "last"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(Snapshot(root), before);
    EXPECT_THAT(InFolder(TrashHome::TrashFiles()), IsEmpty());
    EXPECT_THAT(InFolder(TrashHome::TrashInfo()), IsEmpty());
}

// Two restores of one run at once: a file the other one took out of the
// trash between this one's look and its move is back, not "still in the
// trash", and neither fails.
TEST_F(RestoreTest, TwoRestoresOfOneRunAtOnceBothTellTheTruth) {
    const std::string root = tree.Folder("twice");
    for (int i = 0; i < 12; ++i) {
        const std::string bytes = testsupport::Bytes(4 << 20, static_cast<unsigned char>(i));
        tree.File("twice/1/" + std::to_string(i), bytes);
        tree.File("twice/2/" + std::to_string(i), bytes);
    }
    const auto before = Snapshot(root);
    for (int round = 0; round < 5; ++round) { // a race: a few tries to meet it
        SCOPED_TRACE(round);
        ASSERT_EQ(RunTool({"-q", "--delete", "trash", root}).exit, 0);
        Result first, second;
        std::thread other([&] { second = RunTool({"--restore", "last"}); });
        first = RunTool({"--restore", "last"});
        other.join();
        for (const Result* r : {&first, &second}) {
            EXPECT_EQ(r->exit, 0) << r->out << r->err;
            EXPECT_THAT(r->out, Not(HasSubstr("Not restored")));
        }
        EXPECT_EQ(Snapshot(root), before);
        EXPECT_THAT(InFolder(TrashHome::TrashFiles()), IsEmpty());
    }
}

// A restore of a run that is still removing would put back files the run
// then takes again (or takes the other copy of, the restored one being its
// kept copy), and say all came back: it is refused until the run ends.
TEST_F(RestoreTest, ARunStillGoingOnIsNotRestored) {
    const std::string root = tree.Folder("going");
    const std::string padding(120, 'p');
    for (int i = 0; i < 80; ++i)
        tree.File("going/" + std::to_string(i) + "-" + padding,
                  "one content " + std::to_string(i % 2));
    const auto before = Snapshot(root);
    {
        testsupport::BlockedTool tool(root, "/dev/null", "trash");
        const std::string why = tool.WaitUntilBlocked();
        if (why == "this kernel does not show a process's current system call")
            GTEST_SKIP() << why;
        ASSERT_EQ(why, "");
        const auto trashed = InFolder(TrashHome::TrashFiles());
        ASSERT_GT(trashed.size(), 0u);

        const Result r = RunTool({"--restore", "last"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_THAT(r.err, HasSubstr("is still going on; nothing was restored"));
        EXPECT_EQ(InFolder(TrashHome::TrashFiles()), trashed);
    } // killed: the run has ended
    const Result r = RunTool({"--restore", "last"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(Snapshot(root), before);
}

// Every test runs in a home of its own, never the one of the person who runs
// the tests, and finds nothing the test before it left. The two halves of
// OwnHomeCarry run only when OwnHome starts this program again, with the
// user's home holding a removal that --restore could undo; they name it in
// QUELVO_TEST_USERS_HOME.
const char* const kUsersHome = "QUELVO_TEST_USERS_HOME";
const char* const kHomeVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                                      "XDG_CONFIG_HOME"};

void ExpectAHomeOfItsOwn() {
    const std::string own = testsupport::TestHome::Root();
    EXPECT_FALSE(own.empty()) << "the tests run in no home of their own";
    const std::string users = std::getenv(kUsersHome);
    for (const char* name : kHomeVariables) {
        const char* set = std::getenv(name);
        const std::string value = set ? set : "";
        EXPECT_TRUE(!own.empty() && (value == own || value.rfind(own + "/", 0) == 0))
            << name << "=" << value;
        EXPECT_NE(value.rfind(users, 0), 0u) << name << "=" << value;
    }
    if (!own.empty()) {
        EXPECT_EQ(InFolder(own), (std::vector<std::string>{"data"})) << own;
        EXPECT_THAT(InFolder(own + "/data"), IsEmpty());
    }
    const Result runs = RunTool({"--list-runs"});
    EXPECT_EQ(runs.exit, 0) << runs.err;
    EXPECT_EQ(runs.out, "");
    const Result restore = RunTool({"--restore", "last"});
    EXPECT_EQ(restore.exit, 1) << restore.out;
    EXPECT_EQ(restore.out, "");
}

TEST(OwnHomeCarry, First) {
    if (!std::getenv(kUsersHome))
        GTEST_SKIP() << "half of OwnHome's check, run by it";
    ExpectAHomeOfItsOwn();
    if (HasFailure())
        return;
    // What a test leaves behind: a trashed file, a journal, a cache, and
    // the environment pointed elsewhere.
    TempTree leftovers;
    for (const std::string& path :
         {TrashHome::TrashFiles() + "/left.txt", TrashHome::Journals() + "/left.jsonl",
          std::string(std::getenv("XDG_CACHE_HOME")) + "/quelvo/hashes.sqlite"}) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "left behind";
    }
    ::setenv("XDG_STATE_HOME", leftovers.Root().c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", std::getenv(kUsersHome), 1);
}

TEST(OwnHomeCarry, Second) {
    if (!std::getenv(kUsersHome))
        GTEST_SKIP() << "half of OwnHome's check, run by it";
    ExpectAHomeOfItsOwn();
}

TEST(OwnHome, NoTestSeesTheUsersHomeNorWhatTheTestBeforeLeft) {
    TempTree users;
    const std::string home = users.Folder("home");
    const std::string root = users.Folder("files");
    users.File("files/1/a.txt", "twin");
    users.File("files/2/a.txt", "twin");
    const std::string log = users.Path("carry.log");
    std::deque<testsupport::ScopedEnv> env;
    env.emplace_back("HOME", home.c_str());
    for (const char* name : kHomeVariables)
        if (std::string(name) != "HOME")
            env.emplace_back(name, nullptr);
    env.emplace_back(kUsersHome, home.c_str());
    // The user's own removal, with the user's own trash and journal.
    ASSERT_EQ(RunTool({"-q", "--delete", "trash", root}).exit, 0);
    const auto before = Snapshot(users.Root());
    ASSERT_EQ(InFolder(home + "/.local/state/quelvo").size(), 1u);
    ASSERT_EQ(InFolder(home + "/.local/share/Trash/files").size(), 1u);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        const char* argv[] = {"self", "--gtest_filter=OwnHomeCarry.*", nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string said = ReadAll(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_THAT(said, HasSubstr("[  PASSED  ] 2 tests."));
    fs::remove(log);
    EXPECT_EQ(Snapshot(users.Root()), before); // the user's run is untouched, still undoable
}

} // namespace
