// The removal journal: written around every act, read back whatever state
// a run left it in.
#include "removal/Journal.h"

#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "removal/Removal.h"
#include "removal/Restore.h"
#include "removal/TrashHome.h"
#include "search/Crc32.h"
#include "search/JsonText.h"
#include "support/Records.h"
#include "support/TempTree.h"
#include "support/Trails.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

using quelvo::DeleteOption;
using quelvo::FoundFiles;
using quelvo::JournaledOperations;
using quelvo::JournalError;
using quelvo::JournalFile;
using quelvo::JournalHeader;
using quelvo::JournalRun;
using quelvo::JournalWriter;
using quelvo::ReadJournal;
using quelvo::ReadJournals;
using quelvo::RemovalContext;
using quelvo::RemovalOutcome;
using quelvo::RemovalSettings;
using quelvo::RestoreOutcome;
using quelvo::RestoreRun;
using quelvo::RunRemoval;
using quelvo::SummaryOf;
using quelvo::Zoek_Rec;

namespace {

namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::TempTree;

Zoek_Rec Rec(const std::string& path) {
    return testsupport::HashedRecord(path);
}

std::string LastLine(const std::string& file) {
    const std::string text = ReadAll(file);
    const auto end = text.size() - 1;
    return text.substr(text.rfind('\n', end - 1) + 1);
}

// Looks at the journal at the moment each act is asked for: its record
// must already be there, on disk.
class Watching final : public platform::FileOperations {
public:
    explicit Watching(std::string journal) : journal_(std::move(journal)) {}
    platform::OpResult Trash(const platform::FileAt& f) override { return Check("trash", f); }
    platform::OpResult DeletePermanently(const platform::FileAt& f) override {
        return Check("delete", f);
    }
    platform::OpResult CopyIntoFolder(const platform::FileAt& f, const std::string& folder,
                                      std::string* to) override {
        Check("copy", f);
        return real_.CopyIntoFolder(f, folder, to);
    }
    platform::OpResult Shred(const platform::FileAt& f) override { return Check("shred", f); }

    int checked = 0;

private:
    platform::OpResult Check(const char* act, const platform::FileAt& f) {
        const auto record = nlohmann::json::parse(LastLine(journal_));
        EXPECT_EQ(record["step"], "about");
        EXPECT_EQ(record["act"], act);
        const std::string path =
            record.contains("path_base64")
                ? quelvo::jsontext::FromBase64(record["path_base64"].get<std::string>())
                      .value_or("")
                : record["path"].get<std::string>();
        EXPECT_EQ(path, f.Path);
        ++checked;
        if (std::string(act) == "trash")
            return real_.Trash(f);
        if (std::string(act) == "delete")
            return real_.DeletePermanently(f);
        return platform::OpResult::Success();
    }
    std::string journal_;
    platform::LinuxFileOperations real_;
};

TEST(Journal, EveryActIsOnDiskBeforeItHappensAndItsOutcomeAfter) {
    TempTree tree;
    const std::string content = testsupport::Bytes(3000, 7);
    FoundFiles store;
    // An odd name: its bytes must come back exactly.
    for (const char* name : {"k/a.bin", "x/a.bin", "y/\xff\xfe.bin"})
        store.Append(Rec(tree.File(name, content)));
    const std::string alt = tree.Folder("alt");

    JournalHeader header;
    header.Command = "removal run";
    header.Option = DeleteOption::TrashWithShortcuts;
    header.Locations = {tree.Root()};
    header.AltFolder = alt;
    const auto journal = JournalWriter::Create(header);
    Watching watching(journal->Path());
    platform::SymlinkShortcutMaker realLinks;
    JournaledOperations ops(watching, realLinks, *journal);
    std::vector<std::string> lines;
    RemovalContext ctx{store, lines, ops, ops, {}};
    ctx.Journal = journal.get();
    RemovalSettings settings;
    settings.Option = DeleteOption::TrashWithShortcuts;
    settings.AltFolder = alt;
    const RemovalOutcome outcome = RunRemoval(ctx, settings);
    ASSERT_EQ(outcome.Removed, 2u);
    EXPECT_EQ(watching.checked, 3); // the copy, its trash, the third one's trash

    const JournalRun run = ReadJournal(journal->Path());
    ASSERT_TRUE(run.Usable()) << run.Error;
    EXPECT_THAT(run.Problems, ::testing::IsEmpty());
    EXPECT_EQ(run.Option, "trash-link");
    EXPECT_EQ(run.AltFolder, alt);
    ASSERT_EQ(run.Files.size(), 2u);
    const JournalFile& second = run.Files[0];
    EXPECT_EQ(second.Path, tree.Path("x/a.bin"));
    EXPECT_EQ(second.Kept, tree.Path("k/a.bin"));
    EXPECT_EQ(second.Size, 3000u);
    EXPECT_EQ(second.Crc, store.Get(0).Crc);
    ASSERT_EQ(second.Acts.size(), 2u); // copied, then trashed; no link
    EXPECT_EQ(second.Acts[0].Outcome, "copied");
    EXPECT_EQ(second.Acts[0].Copy, alt + "/a.bin");
    EXPECT_EQ(second.Acts[1].Outcome, "trashed");
    EXPECT_EQ(ReadAll(second.Acts[1].TrashFile), content);
    EXPECT_THAT(ReadAll(second.Acts[1].TrashInfo), ::testing::HasSubstr("Path="));
    const JournalFile& third = run.Files[1];
    EXPECT_EQ(third.Path, tree.Path("y/\xff\xfe.bin"));
    ASSERT_EQ(third.Acts.size(), 2u);
    EXPECT_EQ(third.Acts[0].Outcome, "trashed");
    EXPECT_EQ(third.Acts[1].Outcome, "linked");
    EXPECT_EQ(third.Acts[1].Link, third.Path + ".lnk");
    EXPECT_EQ(third.Acts[1].Target, tree.Path("k/a.bin"));

    const RestoreOutcome back = RestoreRun(run, false, {});
    EXPECT_EQ(back.Restored, 2u);
    EXPECT_EQ(back.LinksRemoved, 1u);
    EXPECT_EQ(ReadAll(third.Path), content);
    EXPECT_FALSE(testsupport::Exists(third.Path + ".lnk"));
}

// A duplicate named like another one's link ("x.lnk", gone before "x",
// whose link then took that name) gets its own name back, in a dry run too:
// the link goes before the file returns.
TEST(Journal, ADuplicateNamedLikeAnotherOnesLinkGetsItsNameBack) {
    TempTree tree;
    const std::string content = testsupport::Bytes(2000, 9);
    FoundFiles store;
    for (const char* name : {"k/a", "d/x.lnk", "d/x"})
        store.Append(Rec(tree.File(name, content)));
    const std::string x = tree.Path("d/x"), xLink = tree.Path("d/x.lnk");

    JournalHeader header;
    header.Option = DeleteOption::TrashWithShortcuts;
    header.Locations = {tree.Root()};
    const auto journal = JournalWriter::Create(header);
    platform::LinuxFileOperations real;
    platform::SymlinkShortcutMaker realLinks;
    JournaledOperations ops(real, realLinks, *journal);
    std::vector<std::string> lines;
    RemovalContext ctx{store, lines, ops, ops, {}};
    ctx.Journal = journal.get();
    RemovalSettings settings;
    settings.Option = DeleteOption::TrashWithShortcuts;
    ASSERT_EQ(RunRemoval(ctx, settings).Removed, 2u);
    ASSERT_TRUE(fs::is_symlink(xLink)); // x's link, in the place of the file x.lnk

    const JournalRun run = ReadJournal(journal->Path());
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "restore");
        std::string said;
        const RestoreOutcome back =
            RestoreRun(run, dryRun, [&said](const std::string& line) { said += line + "\n"; });
        EXPECT_EQ(back.Restored, 2u);
        EXPECT_EQ(back.LinksRemoved, 2u);
        EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("(the name was taken)")));
        EXPECT_THAT(
            said, ::testing::HasSubstr((dryRun ? "Would restore: " : "Restored: ") + xLink + "\n"));
    }
    EXPECT_FALSE(fs::is_symlink(xLink));
    EXPECT_EQ(ReadAll(xLink), content);
    EXPECT_EQ(ReadAll(x), content);
    EXPECT_FALSE(testsupport::Exists(tree.Path("d/x (restored).lnk")));
    EXPECT_FALSE(testsupport::Exists(xLink + ".lnk"));
}

// The window's list of folders may have changed since its search: the
// journal names the location each file was reached from, and a restore,
// which puts files back only below the run's locations, brings them back.
TEST(Journal, AFileFromALocationTheHeaderLacksComesBack) {
    TempTree tree;
    const std::string content = testsupport::Bytes(2000, 4);
    FoundFiles store;
    for (const char* name : {"searched/k/a", "searched/d/a"}) {
        Zoek_Rec rec = Rec(tree.File(name, content));
        rec.Folder = testsupport::TrailTo(tree.Path("searched"), platform::FolderOf(rec.FileName));
        store.Append(std::move(rec));
    }
    JournalHeader header;
    header.Option = DeleteOption::Trash;
    header.Locations = {tree.Folder("listed now")};
    const auto journal = JournalWriter::Create(header);
    platform::LinuxFileOperations real;
    platform::SymlinkShortcutMaker realLinks;
    JournaledOperations ops(real, realLinks, *journal);
    std::vector<std::string> lines;
    RemovalContext ctx{store, lines, ops, ops, {}};
    ctx.Journal = journal.get();
    RemovalSettings settings;
    settings.Option = DeleteOption::Trash;
    ASSERT_EQ(RunRemoval(ctx, settings).Removed, 1u);
    ASSERT_FALSE(testsupport::Exists(tree.Path("searched/d/a")));

    const JournalRun run = ReadJournal(journal->Path());
    EXPECT_THAT(run.Problems, ::testing::IsEmpty());
    std::string said;
    const RestoreOutcome back =
        RestoreRun(run, false, [&said](const std::string& line) { said += line + "\n"; });
    EXPECT_EQ(back.Restored, 1u) << said;
    EXPECT_TRUE(back.AllBack()) << said;
    EXPECT_EQ(ReadAll(tree.Path("searched/d/a")), content);
}

// Whatever length a journal was cut to, reading it never fails as a whole
// once the header is in, tells of the cut, and keeps every record before it.
TEST(Journal, ACutAtAnyByteIsReadUpToTheCut) {
    TempTree tree;
    FoundFiles store;
    for (const char* name : {"a", "b", "c", "d"})
        store.Append(Rec(tree.File(name, "same bytes")));
    JournalHeader header;
    header.Option = DeleteOption::DeletePermanently;
    const auto journal = JournalWriter::Create(header, tree.Path("journals"));
    platform::LinuxFileOperations real;
    platform::SymlinkShortcutMaker links;
    JournaledOperations ops(real, links, *journal);
    std::vector<std::string> lines;
    RemovalContext ctx{store, lines, ops, ops, {}};
    ctx.Journal = journal.get();
    RemovalSettings settings;
    settings.Option = DeleteOption::DeletePermanently;
    ASSERT_EQ(RunRemoval(ctx, settings).Removed, 3u);

    const std::string text = ReadAll(journal->Path());
    const std::size_t headerEnd = text.find('\n') + 1;
    const std::string cut = tree.Path("cut.jsonl");
    std::size_t lastFiles = 0;
    for (std::size_t size = 0; size <= text.size(); ++size) {
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << text.substr(0, size);
        const JournalRun run = ReadJournal(cut);
        if (size + 1 < headerEnd) { // the header's closing brace not yet in
            EXPECT_FALSE(run.Usable()) << size;
            continue;
        }
        ASSERT_TRUE(run.Usable()) << size << ": " << run.Error;
        // A line whose closing brace is in is a whole record, newline or not.
        const bool atLineEnd = text[size - 1] == '\n' || (size < text.size() && text[size] == '\n');
        EXPECT_EQ(run.Problems.size(), atLineEnd ? 0u : 1u) << size;
        EXPECT_GE(run.Files.size(), lastFiles) << size;
        lastFiles = run.Files.size();
        for (const JournalFile& file : run.Files)
            EXPECT_EQ(file.Acts.size(), 1u) << size;
    }
    EXPECT_EQ(lastFiles, 3u);
}

// A journal that can no longer be written ends the run before the file it
// would have recorded is touched.
TEST(Journal, AJournalThatCannotBeWrittenStopsTheRunBeforeTheFile) {
    TempTree tree;
    FoundFiles store;
    const std::string a = tree.File("a", "twin bytes"), b = tree.File("b", "twin bytes");
    store.Append(Rec(a));
    store.Append(Rec(b));
    JournalHeader header;
    const auto journal = JournalWriter::Create(header, tree.Path("journals"));
    platform::LinuxFileOperations real;
    platform::SymlinkShortcutMaker links;
    JournaledOperations ops(real, links, *journal);
    std::vector<std::string> lines;
    RemovalContext ctx{store, lines, ops, ops, {}};
    ctx.Journal = journal.get();
    RemovalSettings settings;
    settings.Option = DeleteOption::DeletePermanently;

    // No byte more fits: the next write fails as on a full disk.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit cap = old;
    cap.rlim_cur = static_cast<rlim_t>(fs::file_size(journal->Path()));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
    EXPECT_THROW(RunRemoval(ctx, settings), JournalError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_EQ(ReadAll(a), "twin bytes");
    EXPECT_EQ(ReadAll(b), "twin bytes");
    EXPECT_THAT(lines, ::testing::IsEmpty());
}

// A disk too full for the header: nothing is removed, and no journal is
// left behind, empty, as the newest run in place of the last real one.
TEST(Journal, AJournalWhoseHeaderCannotBeWrittenIsNotLeftBehind) {
    TempTree tree;
    const std::string folder = tree.Path("journals");
    JournalWriter::Create(JournalHeader{}, folder)->Entry(Rec(tree.File("x", "bytes")), nullptr);
    ASSERT_EQ(ReadJournals(folder).size(), 1u);

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit cap = old;
    cap.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
    EXPECT_THROW(JournalWriter::Create(JournalHeader{}, folder), JournalError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    const auto runs = ReadJournals(folder);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs.back().Usable()) << runs.back().Error;
}

// Deletes for real, then lets no byte more into the journal, as a disk
// that fills up between a file's act and its outcome.
class FillsUpAfterTheAct final : public platform::FileOperations {
public:
    explicit FillsUpAfterTheAct(std::string journal) : journal_(std::move(journal)) {}
    platform::OpResult Trash(const platform::FileAt& f) override { return real_.Trash(f); }
    platform::OpResult DeletePermanently(const platform::FileAt& f) override {
        platform::OpResult result = real_.DeletePermanently(f);
        struct rlimit cap {};
        ::getrlimit(RLIMIT_FSIZE, &cap);
        cap.rlim_cur = static_cast<rlim_t>(fs::file_size(journal_));
        ::setrlimit(RLIMIT_FSIZE, &cap);
        return result;
    }
    platform::OpResult CopyIntoFolder(const platform::FileAt& f, const std::string& folder,
                                      std::string* to) override {
        return real_.CopyIntoFolder(f, folder, to);
    }
    platform::OpResult Shred(const platform::FileAt& f) override { return real_.Shred(f); }

private:
    std::string journal_;
    platform::LinuxFileOperations real_;
};

// The outcome of an act that was done cannot be written: the run ends
// before the file is listed, and its error must say that the file went.
TEST(Journal, AnActWhoseOutcomeCannotBeWrittenIsToldAsDone) {
    TempTree tree;
    FoundFiles store;
    const std::string a = tree.File("a", "twin bytes"), b = tree.File("b", "twin bytes");
    store.Append(Rec(a));
    store.Append(Rec(b));
    JournalHeader header;
    const auto journal = JournalWriter::Create(header, tree.Path("journals"));
    FillsUpAfterTheAct fills(journal->Path());
    platform::SymlinkShortcutMaker links;
    JournaledOperations ops(fills, links, *journal);
    std::vector<std::string> lines;
    RemovalContext ctx{store, lines, ops, ops, {}};
    ctx.Journal = journal.get();
    RemovalSettings settings;
    settings.Option = DeleteOption::DeletePermanently;

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    try {
        RunRemoval(ctx, settings);
    } catch (const JournalError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_FALSE(testsupport::Exists(b));
    EXPECT_THAT(lines, ::testing::IsEmpty());
    EXPECT_THAT(error, ::testing::StartsWith(b + " was deleted, but cannot write the removal "
                                                 "journal"));
}

TEST(Journal, ABadJournalIsToldNeverTrusted) {
    TempTree tree;
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "is empty"},
        {"{\"quelvo_journal\": 2}\n{\"file\": 1}\n", "was written by a newer version of Quelvo"},
        {"[1, 2]\n", "is not a removal journal"},
        {"{\"run\": \"x\"}\n", "is not a removal journal (it has no header)"},
        {"\xff\xfe\x00\x01", "is not a removal journal"},
    };
    for (const Case& c : cases) {
        const std::string file = tree.File("j.jsonl", c.text);
        const JournalRun run = ReadJournal(file);
        EXPECT_FALSE(run.Usable()) << c.text;
        EXPECT_THAT(run.Error, ::testing::HasSubstr(c.error)) << c.text;
        EXPECT_THAT(run.Files, ::testing::IsEmpty());
    }
    // Records that make no sense are passed over, each told; the rest is read.
    const std::string odd = tree.File(
        "odd.jsonl",
        "{\"quelvo_journal\": 1, \"time\": \"t\"}\n"
        "{\"file\": 1, \"step\": \"done\", \"act\": \"trash\", \"outcome\": \"trashed\"}\n"
        "{\"file\": \"one\"}\n"
        "\"just a text\"\n"
        "{\"file\": 2, \"step\": \"about\", \"act\": \"delete\", \"path\": \"/p\"}\n"
        "{\"file\": 2, \"step\": \"done\", \"act\": \"delete\", \"outcome\": \"deleted\"}\n");
    const JournalRun run = ReadJournal(odd);
    ASSERT_TRUE(run.Usable());
    EXPECT_EQ(run.Problems.size(), 3u);
    ASSERT_EQ(run.Files.size(), 1u);
    EXPECT_EQ(run.Files[0].Path, "/p");
    EXPECT_EQ(SummaryOf(run).Removed, 1u);
    EXPECT_EQ(SummaryOf(run).Restorable, 0u);
    EXPECT_FALSE(ReadJournal(tree.Path("missing.jsonl")).Usable());
}

} // namespace

// Runs of one second from two processes: "last" must be the one made last,
// whatever the order of the processes' numbers in the names.
TEST(Journal, RunsOfOneSecondAreOrderedByWhenTheyWereMade) {
    TempTree tree;
    const std::string folder = tree.Folder("journals");
    const auto write = [&](const std::string& id) {
        tree.File("journals/" + id + ".jsonl",
                  R"({"quelvo_journal": 1, "run": ")" + id +
                      R"(", "time": "2026-12-17T22:43:42Z", "command": "quelvo-find --delete", )"
                      R"("mode": "files", "option": "delete", "locations": [], "cwd": "/"})"
                      "\n");
        ::usleep(20000); // past the clock tick of file times
    };
    write("20261217-224342-900");
    write("20261217-224342-10");
    write("20261217-224342-10-2");
    struct statx born {};
    if (::statx(AT_FDCWD, (folder + "/20261217-224342-10.jsonl").c_str(), 0, STATX_BTIME, &born) !=
            0 ||
        (born.stx_mask & STATX_BTIME) == 0)
        GTEST_SKIP() << "no birth times on this file system";
    std::vector<std::string> ids;
    for (const JournalRun& run : ReadJournals(folder))
        ids.push_back(run.Id);
    EXPECT_EQ(ids, (std::vector<std::string>{"20261217-224342-900", "20261217-224342-10",
                                             "20261217-224342-10-2"}));
}
