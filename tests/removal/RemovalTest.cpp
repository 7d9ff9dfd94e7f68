/*
 * Exercises duplicate removal against real files in a temporary tree, checking the store, the
 * listing, the messages, the trash and the disk after a run. A test writes files and appends their
 * records, then calls RunRemoval or DeleteSelected through one shared context, which changes the
 * store and listing in place. File operations pass through a fake that records calls and can make
 * chosen paths fail, while the rest reach the real system. Records are taken when a file is added,
 * so anything done to the file afterwards plays the part of a change made after the search. The
 * trash is shared between tests, hence the numbered file name prefixes.
 */
#include "removal/Removal.h"

#include "ResStrings.h"
#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "removal/TrashHome.h"
#include "removal/Verification.h"
#include "search/Cancellation.h"
#include "search/Crc32.h"
#include "search/GroupKey.h"
#include "support/CrcCollision.h"
#include "support/FakeFileOperations.h"
#include "support/Records.h"
#include "support/TempTree.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stop_token>
#include <thread>
#include <unistd.h>

using quelvo::Cancelled;
using quelvo::CheckBeforeRemoval;
using quelvo::DefaultDeleteOption;
using quelvo::DeleteOption;
using quelvo::DeleteOptionFromName;
using quelvo::DeleteOptionName;
using quelvo::DeleteSelected;
using quelvo::FoundFiles;
using quelvo::GroupKey;
using quelvo::ListingLine;
using quelvo::RemovalContext;
using quelvo::RemovalHooks;
using quelvo::RemovalOutcome;
using quelvo::RemovalSettings;
using quelvo::RunRemoval;
using quelvo::SelectionHooks;
using quelvo::Zoek_Rec;

namespace {

using platform::FakeFileOperations;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::Exists;
using testsupport::InTrash;
using testsupport::ReadAll;
using testsupport::TempTree;

// Counts the links it is asked for and fails as a broken link object would.
class ThrowingShortcuts final : public platform::ShortcutMaker {
public:
    platform::OpResult CreateShortcut(int, const std::string&, const std::string&,
                                      const std::string&, std::int32_t, const std::string&,
                                      const std::string&) override {
        // Thrown rather than returned as an OpResult: LinkObjectFailureEndsTheRun relies on this
        // exception travelling out of RunRemoval.
        throw platform::LinkObjectError("Class not registered");
    }
};

// Fixture with everything a run needs. GoogleTest builds a new one for each test, so store,
// listing and messages start empty; the trash on disk does not, which is why counts in it go by
// test prefix.
class RemovalTest : public ::testing::Test {
protected:
    // The record as the search leaves it: checksum, content key, identity.
    static Zoek_Rec Rec(const std::string& path) { return testsupport::HashedRecord(path); }
    // Writes a file and appends its record; names carry the test's own
    // prefix so that one shared trash tells the tests apart.
    std::string Add(const std::string& relative, const std::string& content) {
        // The file has to be on disk before Rec is called, since the record's checksum and
        // identity are taken from it. The order of Add calls is the store order, and with it
        // decides which copy is the first of its group.
        const std::string path = tree.File(relative, content);
        store.Append(Rec(path));
        return path;
    }
    // Returns the paths in store order, so a comparison with ElementsAre checks the order of the
    // remaining rows as well as which ones remain.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Zoek_Rec& rec : store)
            names.push_back(rec.FileName);
        return names;
    }
    // Builds a fresh record from the file, so tests work out their expected lines before the run
    // takes the file away.
    static std::string Line(const std::string& path) {
        return ListingLine(Rec(path)); // only for paths still on disk
    }
    // Uses the fixture's ctx, so a DryRun, Stop or hook set on it beforehand takes effect here. By
    // default there is no alternative folder and records are grouped by content; filesMode false
    // groups them by media key.
    RemovalOutcome Run(DeleteOption option, const std::string& alt = {}, bool filesMode = true) {
        RemovalSettings settings;
        settings.Option = option;
        settings.AltFolder = alt;
        settings.FilesMode = filesMode;
        return RunRemoval(ctx, settings);
    }
    // The message expected when the system refuses a removal. The system's own reason is not part
    // of it; the hook receives that separately.
    static std::string Failed(const std::string& path) {
        return FillText(ResStrings::RemovalFailed, {path});
    }

    // Declaration order matters from here on: ops takes the address of real, and ctx is built from
    // store, lines, ops, links and Recording(), so ctx has to come last.
    TempTree tree;
    FoundFiles store;
    // Runs append to this listing and do not clear it, so a test with two runs sees the lines of
    // both.
    std::vector<std::string> lines;
    std::vector<std::string> messages;
    platform::LinuxFileOperations real;
    // Wraps the real operations: calls are noted in Calls, and paths put in Locked or Unopenable
    // fail. Other paths go through to the disk, so tests can check the files themselves.
    FakeFileOperations ops{&real};
    platform::SymlinkShortcutMaker links;
    // The hook captures this and fills messages and reasons together, so equal indexes in the two
    // vectors belong to one report.
    RemovalHooks Recording() {
        RemovalHooks hooks;
        hooks.message = [this](const std::string& m, const std::string& reason) {
            messages.push_back(m);
            reasons.push_back(reason);
        };
        return hooks;
    }
    std::vector<std::string> reasons; // the system's word on each message
    // Tests that need other operations or another shortcut maker build a second context and pass
    // ctx.Hooks on, so messages still land in this fixture.
    RemovalContext ctx{store, lines, ops, links, Recording()};
};

// --- the run -----------------------------------------------------------------

TEST_F(RemovalTest, KeepsTheFirstCopyOfEachGroupAndTrashesTheRestInStoreOrder) {
    // Both contents are 5000 bytes long, so size cannot tell the two groups apart.
    const std::string a = testsupport::Bytes(5000, 1), b = testsupport::Bytes(5000, 2);
    const auto a1 = Add("g1/t1a1.bin", a), a2 = Add("g2/t1a2.bin", a), a3 = Add("g3/t1a3.bin", a);
    const auto b1 = Add("g1/t1b1.bin", b), b2 = Add("g2/t1b2.bin", b);
    // Worked out now because three of these files will be gone after the run. The order is that of
    // the store: both spare copies of a, then the one of b.
    const std::vector<std::string> expected = {Line(a2), Line(a3), Line(b2)};

    const RemovalOutcome outcome = Run(DeleteOption::Trash);
    EXPECT_EQ(outcome.Removed, 3u);
    EXPECT_EQ(lines, expected);
    EXPECT_THAT(Names(), ElementsAre(a1, b1));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ReadAll(a1), a);
    EXPECT_EQ(ReadAll(b1), b);
    for (const char* name : {"t1a2.bin", "t1a3.bin", "t1b2.bin"})
        EXPECT_EQ(InTrash(name), 1) << name;
    // Checked on disk as well, since a row missing from the store does not prove that its file
    // went.
    for (const auto& gone : {a2, a3, b2})
        EXPECT_FALSE(Exists(gone));

    // A second run straight after finds nothing left to do.
    const RemovalOutcome again = Run(DeleteOption::Trash);
    EXPECT_EQ(again.Removed, 0u);
    // The listing was not cleared between the runs, so equality with the same three lines shows
    // that the second run added none.
    EXPECT_EQ(lines, expected);
    EXPECT_THAT(Names(), ElementsAre(a1, b1));
}

TEST_F(RemovalTest, CopiesApartInTheStoreStillKeepOnlyTheFirstMet) {
    const std::string a = "content A", b = "content B";
    // Stored as A, B, A, B: when a2 comes up, the row before it belongs to another group.
    // Comparing neighbours would miss both duplicates; the run has to remember the keys it has
    // met.
    const auto a1 = Add("t2a1", a), b1 = Add("t2b1", b), a2 = Add("t2a2", a), b2 = Add("t2b2", b);
    Run(DeleteOption::DeletePermanently);
    EXPECT_THAT(Names(), ElementsAre(a1, b1));
    EXPECT_FALSE(Exists(a2));
    EXPECT_FALSE(Exists(b2));
    // Given the common stem of the names, so a trashed t2a2 or t2b2 would count: a permanent
    // delete must not pass through the trash.
    EXPECT_EQ(InTrash("t2"), 0);
}

TEST_F(RemovalTest, EmptyStoreDoesNothing) {
    EXPECT_EQ(Run(DeleteOption::Trash).Removed, 0u);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(ops.Calls.empty());
}

TEST_F(RemovalTest, LockedDuplicateStaysWithOneMessageAndIsTriedAgainNextRun) {
    const auto x = Add("t3x", "same"), locked = Add("t3l", "same"), z = Add("t3z", "same");
    // The middle one of three copies fails, so the run has to step past a row that stays and still
    // reach z.
    ops.Locked.insert(locked);
    const RemovalOutcome outcome = Run(DeleteOption::DeletePermanently);
    EXPECT_EQ(outcome.Failed, 1u);
    EXPECT_THAT(messages, ElementsAre(Failed(locked)));
    EXPECT_THAT(Names(), ElementsAre(x, locked)); // right after the kept copy
    EXPECT_FALSE(Exists(z));
    // z is gone, so its line is put together by hand. The checksum comes from the kept copy in row
    // 0, which had the same content.
    EXPECT_EQ(lines, std::vector<std::string>{"File: " + z + " Crc: " + store.Get(0).Crc});

    ops.Locked.clear();
    // Cleared so that the check below sees the second run's calls alone: one delete for the
    // formerly locked file and none for the kept copy.
    ops.Calls.clear();
    Run(DeleteOption::DeletePermanently);
    EXPECT_THAT(ops.Calls, ElementsAre("delete " + locked));
    EXPECT_THAT(Names(), ElementsAre(x));
    // One line from each run: z from the first, the unlocked file from the second. The message
    // count stays at one, as the second run had nothing to report.
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(RemovalTest, DuplicateInAFolderThatRefusesRemovalIsKept) {
    const auto x = Add("t4/x", "same");
    const auto y = Add("t4/fixed/y", "same");
    // The refusal comes from the real file system here, not from the fake: y's folder will not
    // give up its entries, while the kept copy lies outside it.
    testsupport::Immutable lock(tree.Path("t4/fixed"));
    if (!lock.On())
        GTEST_SKIP() << "no immutable folders here";
    Run(DeleteOption::Trash);
    // Released before the checks, so the folder is an ordinary one again however they turn out.
    lock.Release();
    EXPECT_THAT(messages, ElementsAre(Failed(y)));
    EXPECT_THAT(Names(), ElementsAre(x, y));
    EXPECT_EQ(ReadAll(y), "same");
    EXPECT_TRUE(lines.empty());
}

TEST_F(RemovalTest, UnavailableTrashKeepsTheDuplicate) {
    const auto x = Add("t5x", "same"), y = Add("t5y", "same");
    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    const bool had = Exists(trash);
    // A trash left by earlier tests is moved aside, not deleted, and put back below.
    if (had)
        std::filesystem::rename(trash, trash + ".away");
    // A plain file now stands where the trash folder belongs, so no files or info folder can be
    // made beneath it.
    std::ofstream(trash) << "in the way";
    Run(DeleteOption::Trash);
    // The file has to go first, since a folder cannot be renamed over a plain file. Doing this
    // ahead of the checks gives the other tests their trash back.
    std::filesystem::remove(trash);
    if (had)
        std::filesystem::rename(trash + ".away", trash);
    // With no trash to take it, the duplicate is reported and stays. The run must not fall back to
    // deleting it for good.
    EXPECT_THAT(messages, ElementsAre(Failed(y)));
    EXPECT_THAT(Names(), ElementsAre(x, y));
    EXPECT_EQ(ReadAll(y), "same");
}

// A trash named as a location is searched, and its copy may be the one
// kept: then the live file stays, since emptying the trash would take the
// last copy. Between two copies in trashes, one still goes.
TEST_F(RemovalTest, ALiveFileIsNeverRemovedForACopyKeptInATrash) {
    const std::string userTrash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    std::filesystem::create_directories(userTrash + "/files");
    std::filesystem::create_directories(userTrash + "/info");
    // Gives the two made-up trashes their info folder; the files folder beside it is created in
    // the loop as the parent of the kept file. The music/Trash case gets neither, which is what
    // sets it apart.
    tree.Folder("backup/.local/share/Trash/info");
    tree.Folder("drive/.Trash-1000/info");
    struct Case {
        std::string kept, duplicate;
        bool removed;
    };
    // The first three pair a trashed copy with a live file and must be refused. In the fourth both
    // copies are in the same trash, and in the fifth the kept one is merely in a folder named
    // Trash, so those duplicates go.
    const Case cases[] = {
        {userTrash + "/files/t40a.bin", tree.Path("live/t40a.bin"), false},
        {tree.Path("backup/.local/share/Trash/files/t40b.bin"), tree.Path("live/t40b.bin"), false},
        {tree.Path("drive/.Trash-1000/files/t40c.bin"), tree.Path("drive/t40c.bin"), false},
        {userTrash + "/files/t40d.bin", userTrash + "/files/t40d.2.bin", true},
        // A folder of the user's own that is merely called so.
        {tree.Path("music/Trash/t40e.bin"), tree.Path("live/t40e.bin"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        store.Clear();
        messages.clear();
        // The kept path is appended first, which is what makes the run keep it.
        for (const std::string& path : {c.kept, c.duplicate}) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << "t40 " << c.kept;
            store.Append(Rec(path));
        }
        const RemovalOutcome outcome = Run(DeleteOption::DeletePermanently);
        EXPECT_EQ(Exists(c.duplicate), !c.removed);
        EXPECT_TRUE(Exists(c.kept));
        if (c.removed) {
            EXPECT_TRUE(messages.empty());
        } else {
            // A refusal is counted in Refused, apart from Failed, which the locked file test uses
            // for a removal that was tried and did not work.
            EXPECT_EQ(outcome.Refused, 1u);
            EXPECT_THAT(messages,
                        ElementsAre(FillText(
                            ResStrings::RemovalRefused,
                            {c.duplicate, FillText(ResStrings::RefusedKeptInTrash, {c.kept})})));
        }
        // These files may lie in the shared trash, so they are cleared for later tests. Removing a
        // path that is already gone returns false and does not throw.
        std::filesystem::remove(c.kept);
        std::filesystem::remove(c.duplicate);
    }
}

// Copies that both lie in the trash, the trash searched as a location: the
// trash took the duplicate as a new entry ("t41b.2.bin", its record naming
// Trash/files/t41b.bin), its own record was left naming nothing, and the run
// listed it as removed. It stays now, entry and record as they were, by the
// run (the trash options and the alternative folder's step, which trashes)
// and by "Delete selected".
TEST_F(RemovalTest, AFileInATrashIsNotTrashedAgain) {
    const std::string files = testsupport::TrashHome::TrashFiles();
    const std::string info = testsupport::TrashHome::TrashInfo();
    std::filesystem::create_directories(files);
    std::filesystem::create_directories(info);
    // a is appended first and is therefore the kept copy; b is the duplicate, and row 1 for
    // DeleteSelected.
    const std::string a = files + "/t41a.bin", b = files + "/t41b.bin";
    const std::string refused =
        FillText(ResStrings::RemovalRefused, {b, ResStrings::RefusedInTrash});
    struct Case {
        const char* what;
        std::function<RemovalOutcome()> run;
    };
    // Four ways of reaching the trash. The alternative folder case asks for a permanent delete,
    // yet its second copy is sent to the trash whatever the option, so it has to be refused too.
    const Case cases[] = {
        {"trash", [&] { return Run(DeleteOption::Trash); }},
        {"trash-link", [&] { return Run(DeleteOption::TrashWithShortcuts); }},
        {"alt folder", [&] { return Run(DeleteOption::DeletePermanently, tree.Folder("alt")); }},
        {"selected", [&] { return DeleteSelected(ctx, DeleteOption::Trash, {1}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.Clear();
        messages.clear();
        for (const std::string& path : {a, b}) {
            // Both files and their records are written anew for each case, because the clean-up at
            // the end of the loop removes them.
            std::ofstream(path, std::ios::binary) << "t41";
            const std::string name = std::filesystem::path(path).filename().string();
            std::ofstream(info + "/" + name + ".trashinfo")
                << "[Trash Info]\nPath=/gone/" << name << "\nDeletionDate=2024-01-01T00:00:00\n";
            store.Append(Rec(path));
        }
        const RemovalOutcome outcome = c.run();
        EXPECT_EQ(outcome.Removed, 0u);
        EXPECT_EQ(outcome.Refused, 1u);
        EXPECT_THAT(messages, ElementsAre(refused));
        // Still the two entries put there by the loop; a third would mean that b had been trashed
        // a second time.
        EXPECT_EQ(InTrash("t41"), 2);
        EXPECT_TRUE(Exists(b));
        EXPECT_TRUE(Exists(info + "/t41b.bin.trashinfo"));
        EXPECT_FALSE(Exists(info + "/t41b.2.bin.trashinfo"));
        EXPECT_FALSE(Exists(b + ".lnk"));
        // Only one of the cases creates this folder before its run, and is_empty throws on a
        // missing path, so Folder is called again to be sure it exists. Being empty shows that the
        // refused file left no copy there.
        EXPECT_TRUE(std::filesystem::is_empty(tree.Folder("alt")));
        for (const char* name : {"t41a.bin", "t41b.bin"})
            std::filesystem::remove(info + "/" + name + ".trashinfo");
        std::filesystem::remove(a);
        std::filesystem::remove(b);
    }
}

TEST_F(RemovalTest, AlternativeFolderGetsTheSecondCopyTheThirdGoesByTheOption) {
    const std::string alt = tree.Folder("copies");
    // Takes the name the copy would want, so the copy has to become "t6y (2).txt" and leave this
    // file as it is.
    tree.File("copies/t6y.txt", "someone else's");
    const auto x = Add("src/t6x.txt", "same"), y = Add("src/t6y.txt", "same"),
               z = Add("src/t6z.txt", "same");
    // Worked out before the run, while y and z can still be read. Both are listed, though they
    // leave by different routes.
    const std::vector<std::string> expected = {Line(y), Line(z)};
    Run(DeleteOption::DeletePermanently, alt);
    EXPECT_THAT(Names(), ElementsAre(x));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ReadAll(alt + "/t6y (2).txt"), "same");
    EXPECT_EQ(ReadAll(alt + "/t6y.txt"), "someone else's");
    EXPECT_EQ(InTrash("t6y.txt"), 1); // the second copy: to the trash whatever the option
    EXPECT_EQ(InTrash("t6z.txt"), 0); // the third: by the option
    EXPECT_FALSE(Exists(z));
    EXPECT_EQ(ReadAll(x), "same");
    EXPECT_TRUE(messages.empty());
}

TEST_F(RemovalTest, AlternativeFolderStepOnlyTakesTheNextEntryOfTheSameGroup) {
    const std::string alt = tree.Folder("copies");
    // The row after a1 is b1, of another group, so the alternative folder step does not apply. a2
    // turns up later as a plain duplicate and goes by the option, without a copy in the folder.
    const auto a1 = Add("t7a1", "A"), b1 = Add("t7b1", "B"), a2 = Add("t7a2", "A");
    Run(DeleteOption::DeletePermanently, alt);
    EXPECT_THAT(Names(), ElementsAre(a1, b1));
    EXPECT_TRUE(std::filesystem::is_empty(alt));
    EXPECT_FALSE(Exists(a2));
    EXPECT_EQ(InTrash("t7"), 0);
}

TEST_F(RemovalTest, FailedCopyIsReportedAndTheSecondCopyStillGoesToTheTrash) {
    const auto x = Add("t8x", "same"), y = Add("t8y", "same");
    // The folder does not exist, so the copy fails. That costs one message but does not save y: x
    // still holds the same bytes, and y goes to the trash.
    Run(DeleteOption::Trash, tree.Path("no-such-folder"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], StartsWith("Copying " + y + " into "));
    EXPECT_THAT(Names(), ElementsAre(x));
    EXPECT_EQ(InTrash("t8y"), 1);
}

TEST_F(RemovalTest, ShortcutOptionsLeaveALinkToTheKeptCopyWhereTheDuplicateStood) {
    for (const DeleteOption option :
         {DeleteOption::TrashWithShortcuts, DeleteOption::DeleteWithShortcuts}) {
        // The store is cleared for the second option but messages is not, so the check after the
        // loop covers both.
        store.Clear();
        const std::string tag = option == DeleteOption::TrashWithShortcuts ? "t9t" : "t9d";
        const auto x = Add(tag + "/kept/" + tag + "x.txt", "same");
        const auto y = Add(tag + "/other/" + tag + "y.txt", "same");
        Run(option);
        EXPECT_THAT(Names(), ElementsAre(x));
        // The link takes the duplicate's whole name plus ".lnk", so t9tx.txt is reached through
        // t9ty.txt.lnk. It points to the full path of the kept copy.
        EXPECT_EQ(std::filesystem::read_symlink(y + ".lnk").string(), x);
        EXPECT_EQ(platform::ShortcutWorkingDirectory(x), tree.Path(tag + "/kept"));
        // Counts what is left in the duplicate's folder. Exactly one entry means the link is
        // there, the duplicate is gone and no temporary file stayed behind.
        int entries = 0;
        for ([[maybe_unused]] const auto& e :
             std::filesystem::directory_iterator(tree.Path(tag + "/other")))
            ++entries;
        EXPECT_EQ(entries, 1);
        EXPECT_EQ(InTrash(tag + "y.txt") > 0, option == DeleteOption::TrashWithShortcuts);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(RemovalTest, ShredOverwritesTheDuplicateFourTimesAndLeavesNothingInTheTrash) {
    // Indexed by pass number. Passes count from 1 to 4, so slot 0 has to stay at zero.
    std::vector<std::size_t> perPass(5, 0);
    platform::ShredTrace trace;
    trace.wrote = [&](int pass, unsigned char, std::size_t bytes) {
        // Added up because a pass may be written in several pieces; the sum for each of the four
        // passes must come to the file's 10000 bytes.
        perPass[static_cast<std::size_t>(pass)] += bytes;
    };
    platform::LinuxFileOperations shredding(trace);
    // The fixture's operations carry no trace, so this run gets its own, while store, listing,
    // links and hooks stay shared and the fixture's checks still apply.
    RemovalContext c{store, lines, shredding, links, ctx.Hooks};
    const std::string data = testsupport::Bytes(10000, 9);
    const auto x = Add("t10x.bin", data), y = Add("t10y.bin", data);
    RunRemoval(c, RemovalSettings{DeleteOption::Shred, {}, true});
    EXPECT_THAT(perPass, ElementsAre(0u, 10000u, 10000u, 10000u, 10000u));
    EXPECT_FALSE(Exists(y));
    EXPECT_EQ(InTrash("t10y"), 0);
    EXPECT_EQ(ReadAll(x), data);
    EXPECT_THAT(Names(), ElementsAre(x));
}

TEST_F(RemovalTest, HardLinkedDuplicateUnderShredKeepsItsOtherNamesData) {
    const auto x = Add("t11x", "same data");
    const auto y = Add("t11y", "same data");
    // Gives y's data a second name. Overwriting in place would destroy what the other name shows,
    // so the run may take away the name y but must leave the bytes alone.
    ASSERT_EQ(::link(y.c_str(), tree.Path("t11y-other-name").c_str()), 0);
    Run(DeleteOption::Shred);
    EXPECT_FALSE(Exists(y));
    EXPECT_EQ(ReadAll(tree.Path("t11y-other-name")), "same data");
    EXPECT_EQ(ReadAll(x), "same data");
}

TEST_F(RemovalTest, ShredThatCannotOpenEndsTheRunAndKeepsWhatWasDone) {
    const auto x = Add("t12x", "same"), y1 = Add("t12y1", "same"), y2 = Add("t12y2", "same"),
               y3 = Add("t12y3", "same");
    // Fails differently from a locked file: the shred throws, and the run ends instead of
    // reporting the file and going on.
    ops.Unopenable.insert(y2);
    EXPECT_THROW(Run(DeleteOption::Shred), platform::FileOperationError);
    // y1 had already been removed and listed when the exception came, and that stands. y2 failed
    // and y3 was not reached, so both keep their rows and their content.
    EXPECT_THAT(Names(), ElementsAre(x, y2, y3));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_FALSE(Exists(y1));
    EXPECT_EQ(ReadAll(y2), "same");
    EXPECT_EQ(ReadAll(y3), "same");
}

TEST_F(RemovalTest, LinkObjectFailureEndsTheRun) {
    ThrowingShortcuts broken;
    RemovalContext c{store, lines, ops, broken, ctx.Hooks};
    const auto x = Add("t13x", "same"), y1 = Add("t13y1", "same"), y2 = Add("t13y2", "same");
    EXPECT_THROW(RunRemoval(c, RemovalSettings{DeleteOption::TrashWithShortcuts, {}, true}),
                 platform::LinkObjectError);
    // The link is attempted after the duplicate has been trashed. When the exception gets out, y1
    // is already off the store and in the listing, so both agree with the disk; y2 was not
    // reached.
    EXPECT_THAT(Names(), ElementsAre(x, y2));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(InTrash("t13y1"), 1);
    EXPECT_EQ(ReadAll(y2), "same");
}

TEST_F(RemovalTest, DryRunListsAndTouchesNothing) {
    // Set together with a link option and an alternative folder, so that copying, trashing and
    // linking would all be due in a real run.
    ctx.DryRun = true;
    const std::string alt = tree.Folder("copies");
    const auto x = Add("t14x", "same"), y = Add("t14y", "same"), z = Add("t14z", "same");
    Run(DeleteOption::TrashWithShortcuts, alt);
    // Store and listing change just as in a real run, two rows gone and two lines added. Only the
    // disk and the file operations are left alone.
    EXPECT_THAT(Names(), ElementsAre(x));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(ops.Calls.empty());
    EXPECT_TRUE(Exists(y));
    EXPECT_TRUE(Exists(z));
    EXPECT_FALSE(Exists(y + ".lnk"));
    EXPECT_TRUE(std::filesystem::is_empty(alt));
}

// --- the last look before a removal -------------------------------------------

struct Change {
    const char* name;
    // Alters the files after the search; x is kept, y the duplicate.
    std::function<void(const std::string& x, const std::string& y)> apply;
    const char* reason;
};

TEST_F(RemovalTest, ChangesAfterTheSearchKeepTheDuplicate) {
    // The rewritten contents are four bytes long like "same", so the size gives nothing away and
    // the bytes must be compared. Reasons are matched as parts of the message.
    const Change changes[] = {
        {"kept copy changed", [](auto& x, auto&) { std::ofstream(x) << "SAME"; },
         "no longer equals"},
        {"kept copy deleted", [](auto& x, auto&) { std::filesystem::remove(x); },
         "no longer exists"},
        {"kept copy now a link to the duplicate",
         [](auto& x, auto& y) {
             std::filesystem::remove(x);
             // Reading through x would now give y's own bytes and look equal, but removing y would
             // take the last copy. The kept path must therefore be a regular file itself.
             std::filesystem::create_symlink(y, x);
         },
         "no longer a regular file"},
        {"duplicate changed", [](auto&, auto& y) { std::ofstream(y) << "SAMe"; },
         "no longer equals"},
        {"duplicate grew", [](auto&, auto& y) { std::ofstream(y, std::ios::app) << "+"; },
         "no longer equals"},
        {"duplicate now a link to the kept copy",
         [](auto& x, auto& y) {
             std::filesystem::remove(y);
             std::filesystem::create_symlink(x, y);
         },
         "no longer a regular file"},
        {"duplicate now a hard link of the kept copy",
         [](auto& x, auto& y) {
             std::filesystem::remove(y);
             // Both names are regular files with equal bytes, so neither the type nor the
             // comparison objects; the shared identity does.
             std::filesystem::create_hard_link(x, y);
         },
         "same file"},
    };
    int n = 0;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        store.Clear();
        lines.clear();
        messages.clear();
        // A folder of its own for each change, so that links and altered files from one case do
        // not reach the next.
        const std::string dir = "t15-" + std::to_string(n++) + "/";
        const auto x = Add(dir + "x", "same"), y = Add(dir + "y", "same");
        c.apply(x, y);
        // Read after the change and before the runs, so the comparison below shows that the runs
        // themselves altered neither file.
        const std::string xBefore = ReadAll(x), yBefore = ReadAll(y);
        // Trash and shred must both be held back by the same look. The alternative folder is given
        // as well, to show that nothing is copied before that look.
        for (const DeleteOption option : {DeleteOption::Trash, DeleteOption::Shred}) {
            const RemovalOutcome outcome = Run(option, tree.Folder(dir + "alt"));
            EXPECT_EQ(outcome.Removed, 0u);
        }
        // One message from each of the two runs. An ASSERT, since messages[0] is read next.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_THAT(messages[0], StartsWith(y + " has not been removed: "));
        EXPECT_THAT(messages[0], HasSubstr(c.reason));
        EXPECT_THAT(Names(), ElementsAre(x, y));
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(Exists(y));
        EXPECT_EQ(ReadAll(y), yBefore);
        EXPECT_EQ(ReadAll(x), xBefore);
        EXPECT_TRUE(std::filesystem::is_empty(tree.Path(dir + "alt")));
    }
}

TEST_F(RemovalTest, LongComparisonLetsTheCallerPump) {
    const std::string data = testsupport::Bytes(1024 * 1024, 4); // four blocks
    const Zoek_Rec x = Rec(tree.File("t24x", data)), y = Rec(tree.File("t24y", data));
    int pumps = 0;
    // Called directly, without a run. An empty result means there is no objection to the removal,
    // as must be the case for two equal files.
    const auto refusal = CheckBeforeRemoval(x, y, true, [&] {
        ++pumps;
        ::usleep(20000); // a slow event loop: every block is due for a pump
    });
    EXPECT_FALSE(refusal.has_value());
    // Four blocks allow at most one pump each, hence the upper bound of 4. The lower bound shows
    // that pumping goes on during the comparison and does not happen just once.
    EXPECT_GE(pumps, 2);
    EXPECT_LE(pumps, 4);
}

TEST_F(RemovalTest, SamePathTwiceIsNeverRemoved) {
    const auto x = Add("t16x", "only copy");
    // Two rows for one file have the same key and so form a group. Treating the second as a
    // duplicate would delete the kept file itself.
    store.Append(Rec(x));
    Run(DeleteOption::DeletePermanently);
    EXPECT_EQ(ReadAll(x), "only copy");
    EXPECT_EQ(store.Count(), 2u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], HasSubstr("same file"));
}

TEST_F(RemovalTest, EqualChecksumTextAloneMakesNoGroup) {
    // Two different bodies with the same CRC-32, so their checksum text is equal while their
    // content keys are not.
    const auto [first, second] = testsupport::CrcCollision("first file body", "other file body");
    const auto x = Add("t17x", first), y = Add("t17y", second);
    // Without this the test would prove nothing: were the checksums to differ, the files would
    // stay apart for an ordinary reason.
    ASSERT_EQ(store.Get(0).Crc, store.Get(1).Crc);
    Zoek_Rec unhashed = Rec(tree.File("t17z", first));
    // This file does have the content of x. Without a key it still joins no group, so it stays
    // although it really is a duplicate.
    unhashed.HasKey = false; // its checksum could not be computed
    store.Append(unhashed);
    Run(DeleteOption::DeletePermanently);
    EXPECT_EQ(store.Count(), 3u);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ReadAll(x), first);
    EXPECT_EQ(ReadAll(y), second);
    EXPECT_EQ(ReadAll(unhashed.FileName), first);
}

// --- media mode ------------------------------------------------------------------

TEST_F(RemovalTest, MediaResultsGroupByTheirMediaKey) {
    // Same bytes for the same song: what differs is only the key.
    auto song = [&](const std::string& name, const std::string& key) {
        Add(name, "audio of " + key);
        // Add has just appended the record, so it is the last one; the key is set on it there
        // because these test files carry no tags.
        store.Get(store.Count() - 1).MediaKey = key;
        store.Get(store.Count() - 1).Crc.clear(); // the media search computes none
        return tree.Path(name);
    };
    const auto a1 = song("t18a1.mp3", "Song A|Artist");
    const auto b1 = song("t18b1.mp3", "Song B|Artist");
    const auto a2 = song("t18a2.mp3", "Song A|Artist");
    const auto c1 = song("t18c1.mp3", "song a|artist"); // a case variant is another key
    // The two files with an empty key even have the same bytes. An empty key makes no group, so
    // both stay.
    const auto n1 = song("t18n1.mp3", "");
    const auto n2 = song("t18n2.mp3", "");
    Run(DeleteOption::DeletePermanently, {}, false);
    EXPECT_THAT(Names(), ElementsAre(a1, b1, c1, n1, n2));
    EXPECT_FALSE(Exists(a2));
    for (const auto& kept : {a1, b1, c1, n1, n2})
        EXPECT_TRUE(Exists(kept)) << kept;
}

TEST_F(RemovalTest, TagsDifferingOnlyInCaseStaySeparateGroups) {
    // One recording under four names: only the tags tell the groups apart,
    // so a seen set that folded case would take three files, not two.
    auto song = [&](const std::string& name, const std::string& key) {
        // Add makes all four files equal byte for byte, so nothing but the key set on the next
        // line can keep them apart.
        Add(name, "the same recording");
        store.Get(store.Count() - 1).MediaKey = key;
        return tree.Path(name);
    };
    const auto upper1 = song("t27u1.mp3", "Waterloo|ABBA");
    const auto mixed1 = song("t27m1.mp3", "Waterloo|Abba");
    const auto upper2 = song("t27u2.mp3", "Waterloo|ABBA");
    const auto mixed2 = song("t27m2.mp3", "Waterloo|Abba");
    quelvo::KeyList seen; // as a search leaves it: the locale's collation, case ignored
    // A leftover entry from before. The run has to empty the list first, or the count of 2 checked
    // below would come out as 3.
    seen.Add("stale");
    RemovalSettings settings;
    settings.Option = DeleteOption::DeletePermanently;
    settings.FilesMode = false;
    const RemovalOutcome outcome = RunRemoval(ctx, settings, seen);
    EXPECT_EQ(outcome.Removed, 2u);
    EXPECT_THAT(Names(), ElementsAre(upper1, mixed1));
    EXPECT_FALSE(Exists(upper2));
    EXPECT_FALSE(Exists(mixed2));
    EXPECT_TRUE(messages.empty());
    // Afterwards the seen set holds the kept groups' keys, nothing else.
    ASSERT_EQ(seen.Count(), 2u);
    EXPECT_TRUE(seen.Contains(GroupKey::Tags("Waterloo|ABBA")->Text()));
    EXPECT_TRUE(seen.Contains(GroupKey::Tags("Waterloo|Abba")->Text()));
    // A spelling that was not in the store. Were the list still ignoring case, it would be found
    // here.
    EXPECT_FALSE(seen.Contains(GroupKey::Tags("Waterloo|abba")->Text()));
}

TEST_F(RemovalTest, MediaDuplicateStaysWhenItsKeptCopyIsGone) {
    const auto a1 = Add("t19a1.mp3", "one recording");
    const auto a2 = Add("t19a2.mp3", "another recording");
    // The bytes differ, as two recordings of a song may; the shared key alone makes them a group,
    // with a1 as the copy to keep.
    store.Get(0).MediaKey = store.Get(1).MediaKey = "Song|Artist";
    std::filesystem::remove(a1);
    Run(DeleteOption::Trash, {}, false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], HasSubstr("no longer exists"));
    // The file at a1 is gone, so a2 must stay, even though its row still counts as a duplicate by
    // key.
    EXPECT_EQ(ReadAll(a2), "another recording");
}

// --- stopping ------------------------------------------------------------------------

TEST_F(RemovalTest, StopEndsTheRunBetweenTwoFiles) {
    const std::string a = "stop content";
    const auto a1 = Add("t28a1", a), a2 = Add("t28a2", a), a3 = Add("t28a3", a);
    const auto b1 = Add("t28b1", "other"), b2 = Add("t28b2", "other");
    std::stop_source stop;
    ctx.Stop = stop.get_token();
    // The request comes when the first line is listed, that is, while a2 is being dealt with. That
    // file is finished, and the stop takes effect before a3.
    ctx.Hooks.listed = [&](const std::string&) { stop.request_stop(); };
    EXPECT_THROW(Run(DeleteOption::DeletePermanently), Cancelled);
    // The file in hand went and is listed; nothing after it was touched.
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_THAT(Names(), ElementsAre(a1, a3, b1, b2));
    EXPECT_FALSE(Exists(a2));
    for (const auto& kept : {a1, a3, b1, b2})
        EXPECT_TRUE(Exists(kept)) << kept;

    // Delete selected hears it before its first row.
    EXPECT_THROW(DeleteSelected(ctx, DeleteOption::DeletePermanently, {1, 3}), Cancelled);
    // Five rows less a2. The token is still stopped, so rows 1 and 3 were left alone.
    EXPECT_EQ(store.Count(), 4u);
    EXPECT_TRUE(Exists(a3));
}

TEST_F(RemovalTest, StopDuringALongComparisonRemovesNothing) {
    const std::string data = testsupport::Bytes(1024 * 1024, 5);
    const auto x = Add("t29x", data), y = Add("t29y", data);
    std::stop_source stop;
    ctx.Stop = stop.get_token();
    // Asks for the stop from inside the comparison of y with x. The files are equal, so without a
    // check for the stop the removal would follow.
    ctx.Hooks.pump = [&] { stop.request_stop(); };
    EXPECT_THROW(Run(DeleteOption::DeletePermanently), Cancelled);
    EXPECT_THAT(Names(), ElementsAre(x, y));
    EXPECT_TRUE(Exists(y));
    // Nothing is listed either: a stop during the comparison must come out before any change to
    // disk, store or listing.
    EXPECT_TRUE(lines.empty());
}

// --- delete selected ---------------------------------------------------------------

TEST_F(RemovalTest, DeleteSelectedRemovesExactlyTheRowsChosenAtTheStart) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(Add("t20e" + std::to_string(i), "entry " + std::to_string(i)));
    const std::vector<std::string> expected = {Line(paths[2]), Line(paths[3])};
    std::vector<std::size_t> deselected, counts;
    // The first hook receives the row being dealt with; the second notes how many records the
    // store holds when it is called.
    SelectionHooks hooks{[&](std::size_t row) { deselected.push_back(row); },
                         [&] { counts.push_back(store.Count()); }};
    // The rows are given out of order, yet they are handled in ascending order, as the calls and
    // lines below show.
    const RemovalOutcome outcome = DeleteSelected(ctx, DeleteOption::Trash, {3, 2}, hooks);
    EXPECT_EQ(outcome.Removed, 2u);
    EXPECT_THAT(ops.Calls, ElementsAre("trash " + paths[2], "trash " + paths[3]));
    EXPECT_EQ(lines, expected);
    EXPECT_THAT(Names(), ElementsAre(paths[0], paths[1], paths[4]));
    // Row numbers as they were at the start. Once row 2 has gone, the old row 3 sits at index 2,
    // but it is still reported as 3.
    EXPECT_THAT(deselected, ElementsAre(2u, 3u));
    // Taken after each removal: five records become four, then three.
    EXPECT_THAT(counts, ElementsAre(4u, 3u));
    EXPECT_EQ(InTrash("t20e2"), 1);
    EXPECT_EQ(InTrash("t20e3"), 1);
}

TEST_F(RemovalTest, DeleteSelectedTakesEveryCopyChosenAndMakesNoLinks) {
    const auto a = Add("t21/a", "same"), b = Add("t21/b", "same");
    // Both copies of one group are chosen, and both go: here the choice counts, not the rule that
    // keeps the first copy. No copy is left for a link to point to.
    DeleteSelected(ctx, DeleteOption::TrashWithShortcuts, {0, 1});
    EXPECT_TRUE(store.Empty());
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
    EXPECT_TRUE(std::filesystem::is_empty(tree.Path("t21")));
    EXPECT_EQ(InTrash("a"), 1);
}

// Delete selected compares no bytes, so the name must still hold the very
// file the row lists. A file made after the listed one was removed often
// gets its inode number back; the record is given the newcomer's identity
// here so that the case does not hang on the file system's choice.
TEST_F(RemovalTest, DeleteSelectedTakesOnlyTheFileTheRowLists) {
    // The target of the symbolic link case. Its content is checked after each removal attempt, to
    // show that nothing reached through the link.
    const std::string precious = tree.File("t24/precious", "unique bytes");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> replace;
        bool byBirth; // told apart only by its birth time
    };
    const Case cases[] = {
        {"link",
         [&](const std::string& p) { ASSERT_EQ(::symlink(precious.c_str(), p.c_str()), 0); },
         false},
        {"longer",
         [&](const std::string& p) {
             // File takes a path relative to the tree, so the root and its slash are cut off:
             // "t24/row" is left.
             tree.File(p.substr(tree.Root().size() + 1), "new and longer");
         },
         false},
        {"same size",
         [&](const std::string& p) { tree.File(p.substr(tree.Root().size() + 1), "ORIGINAL"); },
         true},
    };
    for (const DeleteOption option : {DeleteOption::Trash, DeleteOption::DeletePermanently}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(option)));
            store.Clear();
            messages.clear();
            const std::string path = Add("t24/row", "original");
            Zoek_Rec& rec = store.Get(0);
            rec.Created = 1; // born long before the newcomer
            std::filesystem::remove(path);
            c.replace(path);
            struct stat now {};
            // lstat and not stat, so that in the link case the record gets the identity of the
            // link itself and not that of its target.
            ASSERT_EQ(::lstat(path.c_str(), &now), 0);
            rec.Device = static_cast<std::uint64_t>(now.st_dev);
            rec.Inode = static_cast<std::uint64_t>(now.st_ino);
            struct statx sx {};
            // Some file systems report no birth time. The other two cases do not need one, since
            // the type or the size gives the newcomer away.
            if (c.byBirth &&
                (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 ||
                 !(sx.stx_mask & STATX_BTIME)))
                continue; // no birth times here: nothing tells the two apart

            const RemovalOutcome outcome = DeleteSelected(ctx, option, {0});
            EXPECT_EQ(outcome.Removed, 0u);
            EXPECT_EQ(outcome.Refused, 1u);
            EXPECT_THAT(messages, ElementsAre(StartsWith(path + " has not been removed: ")));
            EXPECT_TRUE(std::filesystem::is_symlink(path) ||
                        std::filesystem::is_regular_file(path));
            EXPECT_THAT(Names(), ElementsAre(path));
            EXPECT_EQ(ReadAll(precious), "unique bytes");
            // Clears the path for the next case, in particular a link through which a later write
            // could reach the precious file. The error code form keeps a failed removal from
            // throwing.
            std::error_code gone;
            std::filesystem::remove(path, gone);
        }
    }
}

// Where the file system keeps no birth time (the record has none here), a
// file of the listed size in the row's place, even under the listed inode
// number, differs from the row's file only in its times: the change time
// the search saw must still hold, and the modification time.
TEST_F(RemovalTest, DeleteSelectedWithoutBirthTimesTakesOnlyAnUnchangedFile) {
    // Gives the change time in nanoseconds, as the record holds it: 2 s and 5 ns become
    // 2000000005. It uses EXPECT because ASSERT is not allowed in a function that returns a value.
    const auto changedNs = [](const std::string& path) {
        struct statx sx {};
        EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &sx), 0);
        return sx.stx_ctime.tv_sec * std::int64_t{1000000000} + sx.stx_ctime.tv_nsec;
    };
    const auto rewrite = [](const std::string& p) {
        // Opened without truncation and overwritten with eight bytes, so inode and size stay as
        // they were and the times alone show the change.
        const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, "ORIGINAL", 8, 0), 8);
        ::close(fd);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change; // none: the file stays as it was
        bool removed;
    };
    const Case cases[] = {
        {"untouched", nullptr, true},
        {"replaced",
         [&](const std::string& p) {
             std::filesystem::remove(p);
             tree.File(p.substr(tree.Root().size() + 1), "ORIGINAL");
         },
         false},
        {"rewritten in place", rewrite, false},
        {"rewritten, its time put back",
         [&](const std::string& p) {
             struct stat before {};
             ASSERT_EQ(::stat(p.c_str(), &before), 0);
             rewrite(p);
             // The access time is left out and the old modification time put back. Setting times
             // moves the change time itself to now, and this call cannot set that one, so it still
             // shows the rewrite.
             const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         },
         false},
        {"renamed into place",
         [&](const std::string& p) {
             // The file moved in is of the listed size and has an inode of its own, but the record
             // is given that number below, so identity does not help here either.
             ASSERT_EQ(::rename(tree.File("t25/other", "ORIGINAL").c_str(), p.c_str()), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.Clear();
        messages.clear();
        const std::string path = Add("t25/row", "original");
        Zoek_Rec& rec = store.Get(0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Zero stands for an unknown birth time, so the decision has to rest on the modification
        // and change times set on the next lines.
        rec.Created = 0; // no birth time known
        rec.ModifiedNs = st.st_mtim.tv_sec * std::int64_t{1000000000} + st.st_mtim.tv_nsec;
        rec.ChangedNs = changedNs(path);
        if (c.change) {
            // A tick of the file system's clock, so that a change shows.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            c.change(path);
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            // The record takes over the identity of whatever stands at the path now, as if the
            // inode number had been reused. The times from before the change are kept on purpose.
            rec.Device = static_cast<std::uint64_t>(st.st_dev);
            rec.Inode = static_cast<std::uint64_t>(st.st_ino);
            // Makes sure the case is a real one: had the clock not moved on, the file would look
            // unchanged and the refusal below could not be expected.
            ASSERT_NE(changedNs(path), rec.ChangedNs);
        }

        const RemovalOutcome outcome = DeleteSelected(ctx, DeleteOption::DeletePermanently, {0});
        EXPECT_EQ(outcome.Removed, c.removed ? 1u : 0u);
        if (c.removed) {
            EXPECT_FALSE(Exists(path));
            // The file is gone, so there is no refusal to check and nothing to clean up.
            continue;
        }
        EXPECT_EQ(outcome.Refused, 1u);
        EXPECT_THAT(messages,
                    ElementsAre(path + " has not been removed: " + ResStrings::RefusedReplaced));
        EXPECT_EQ(ReadAll(path), "ORIGINAL");
        std::filesystem::remove(path);
    }
}

TEST_F(RemovalTest, DeleteSelectedKeepsALockedRowAndIgnoresRowsPastTheEnd) {
    const auto a = Add("t22a", "1"), b = Add("t22b", "2"), c = Add("t22c", "3");
    // The failing row lies between two that succeed. Once a has gone, b and c move up by one, and
    // c must still be the next file taken.
    ops.Locked.insert(b);
    const RemovalOutcome outcome =
        DeleteSelected(ctx, DeleteOption::DeletePermanently, {0, 1, 2, 7});
    // Row 7 does not exist in a store of three. It is passed over without a message, so the one
    // report is for b.
    EXPECT_EQ(outcome.Removed, 2u);
    EXPECT_THAT(messages, ElementsAre(Failed(b)));
    EXPECT_THAT(Names(), ElementsAre(b));
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(c));
}

TEST_F(RemovalTest, DeleteSelectedEndsAtAShredThatCannotOpen) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(Add("t23e" + std::to_string(i), "entry " + std::to_string(i)));
    // The second of the three chosen rows: row 1 has gone by then, row 3 throws, and row 4 is not
    // tried, so four of the five records remain.
    ops.Unopenable.insert(paths[3]);
    EXPECT_THROW(DeleteSelected(ctx, DeleteOption::Shred, {1, 3, 4}), platform::FileOperationError);
    EXPECT_THAT(Names(), ElementsAre(paths[0], paths[2], paths[3], paths[4]));
    EXPECT_FALSE(Exists(paths[1]));
    EXPECT_TRUE(Exists(paths[4]));
}

// --- options ------------------------------------------------------------------------

TEST(DeleteOptionNames, RoundTripAndRejectUnknown) {
    for (const DeleteOption option :
         {DeleteOption::TrashWithShortcuts, DeleteOption::Trash, DeleteOption::DeletePermanently,
          DeleteOption::DeleteWithShortcuts, DeleteOption::Shred})
        EXPECT_EQ(DeleteOptionFromName(DeleteOptionName(option)), option);
    // The round trip above would pass with any set of distinct names, so one spelling is pinned
    // here.
    EXPECT_EQ(DeleteOptionFromName("trash-link"), DeleteOption::TrashWithShortcuts);
    // Names are matched by exact case: the capital letter is enough to make this one unknown.
    EXPECT_FALSE(DeleteOptionFromName("Trash").has_value());
    EXPECT_FALSE(DeleteOptionFromName("").has_value());
    EXPECT_EQ(DefaultDeleteOption, DeleteOption::Trash);
}

} // namespace
