// Review, then remove: a JSON result written by quelvo-find, edited as a
// user would, fed back with --from to the real binary.
#include "cli/RunTool.h"
#include "removal/TrashHome.h"
#include "support/TempTree.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using clitest::Result;
using clitest::RunTool;
using nlohmann::json;
using ::testing::HasSubstr;
using testsupport::Exists;
using testsupport::ReadAll;
using testsupport::TempTree;

// Truncation drops the former content, and binary mode writes the bytes as given, which the cases
// with invalid text need. The temporary stream closes at the end of the statement, so the whole
// text is on disk before the tool is run.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Under in/: group A (a1, a2, a3) and group B (b1, b2); out/ beside it holds
// one more copy of A that no search of in/ could have listed.
class ReviewTest : public ::testing::Test {
protected:
    // Runs before each test, and some tests call it again inside a loop. It therefore renews all
    // the state they share: the tree, the map of paths, the result file and the parsed document.
    void SetUp() override {
        box = std::make_unique<TempTree>();
        files.clear();
        // The key is the path below in/, so its third character tells the group ('a' or 'b'). Each
        // copy has a numbered folder of its own, which lets a keep rule pick one by folder.
        for (const char* name : {"1/a1", "2/a2", "3/a3"})
            files[name] = box->File(std::string("in/") + name, a);
        for (const char* name : {"1/b1", "2/b2"})
            files[name] = box->File(std::string("in/") + name, b);
        outside = box->File("out/a", a);
        // Only in/ is searched, so the copy at out/a has the bytes of group A but no record in the
        // result.
        const Result r = RunTool({"-q", "-f", "json", "-o", result(), box->Path("in")});
        ASSERT_EQ(r.exit, 0) << r.err;
        doc = json::parse(ReadAll(result()));
        // Groups in a known order: A, then B; each group's files by name.
        auto& groups = doc.at("groups");
        ASSERT_EQ(groups.size(), 2u);
        // The two groups differ in length, three files against two, so the length is enough to
        // tell which is A.
        if (groups[0].at("files").size() != 3)
            std::swap(groups[0], groups[1]);
        // All paths share the prefix up to in/, so sorting puts folder 1 before 2 before 3. The
        // tests rely on this: index 1 of group 0 is a2, index 2 is a3.
        for (auto& group : groups)
            std::sort(group.at("files").begin(), group.at("files").end(),
                      [](const json& x, const json& y) { return x.at("path") < y.at("path"); });
    }
    std::string result() const { return box->Path("result.json"); }
    json& file(int group, int index) { return doc.at("groups")[group].at("files")[index]; }
    // The record of a file the result does not list, as the result would have it.
    json RecordOf(const std::string& path) const {
        // The values are the file's real ones, so a record built here can be refused for where its
        // path leads or what it duplicates, not for stale metadata.
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The time is one whole number of nanoseconds: 2 s and 5 ns give 2000000005. The LL factor
        // keeps the product in at least 64 bits.
        return {{"path", path},
                {"dev", st.st_dev},
                {"ino", st.st_ino},
                {"size", st.st_size},
                {"mtime_ns", st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec},
                {"kept", false}};
    }
    // Reads whatever result() holds at that moment, so a test must write its edited document
    // first. Extra arguments go last, after --from.
    Result Run(const std::vector<std::string>& extra = {}, const std::string& option = "delete") {
        std::vector<std::string> args = {"-q", "--delete", option, "--from", result()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }
    // The files of the tree still there, with the bytes they had.
    std::vector<std::string> Left() const {
        // The map iterates in key order, so the list comes out sorted and expected lists must be
        // written sorted too, as in 1/a1, 1/b1, 2/a2.
        std::vector<std::string> left;
        for (const auto& [name, path] : files) {
            if (!Exists(path))
                continue;
            // For "2/a2", name[2] is 'a', so the content must be the 5000 bytes of group A.
            // Comparing inside EXPECT_TRUE keeps a failure from printing both contents.
            EXPECT_TRUE(ReadAll(path) == (name[2] == 'a' ? a : b)) << path;
            left.push_back(name);
        }
        return left;
    }

    std::unique_ptr<TempTree> box;
    // Both contents have the same length, so size alone cannot separate the groups.
    const std::string a = std::string(5000, 'a'), b = std::string(5000, 'b');
    std::map<std::string, std::string> files; // by name below in/
    std::string outside;
    json doc;
};

using Names = std::vector<std::string>;

TEST_F(ReviewTest, ActsOnTheGroupsAsTheUserLeftThem) {
    // B taken out whole, a3 taken out of A: only a2 goes, a1 being first.
    doc.at("groups").erase(1);
    // Index 2 is a3 thanks to the sorting in SetUp. It still has the bytes of a1, yet must survive
    // because the edited result no longer names it.
    doc.at("groups")[0].at("files").erase(2);
    WriteText(result(), doc.dump(2));
    const Result r = Run();
    EXPECT_EQ(r.exit, 0) << r.err;
    // Exactly one line is expected, for a2. The checksum comes from the document in memory, where
    // group A is still at index 0 after the erasures.
    EXPECT_EQ(r.out, "File: " + files["2/a2"] +
                         " Crc: " + doc.at("groups")[0].at("crc").get<std::string>() + "\n");
    EXPECT_EQ(Left(), (Names{"1/a1", "1/b1", "2/b2", "3/a3"}));
}

TEST_F(ReviewTest, KeepRulesChooseAmongTheFilesOfTheResult) {
    WriteText(result(), doc.dump());
    // The rules count in order. Group A has a file in in/3, so a3 is kept and a1 and a2 go,
    // although a2 matches the second rule. Group B has none there, so the second rule keeps b2 and
    // b1 goes.
    const Result r =
        Run({"--keep", "in:" + box->Path("in/3"), "--keep", "in:" + box->Path("in/2")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Left(), (Names{"2/b2", "3/a3"}));
}

// A file that is not what the result recorded stays, and says why; the
// rest of the result is acted on. A changed first file holds its group back.
TEST_F(ReviewTest, AFileChangedSinceTheResultStays) {
    // "changed" is a key of files, while "change" receives the full path. "why" need only occur
    // somewhere in the error output, and "left" must be sorted by name.
    struct Case {
        std::string changed;
        std::function<void(const std::string&)> change;
        std::string why;
        Names left;
    };
    const auto touch = [](const std::string& path) {
        // The access time is left alone and the modification time becomes a moment in 2001, which
        // a file just created cannot have. Size, bytes and inode stay the same.
        const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // In the first four cases a1 and b1 are kept and the unchanged duplicates a3 and b2 go. In the
    // last, the changed file is the first of A, so all of A stays and only b2 goes.
    const Case cases[] = {
        {"2/a2", touch, "its modification time changed", {"1/a1", "1/b1", "2/a2"}},
        {"2/a2",
         [this](const std::string& path) {
             // Same bytes and time, another file (made before the old one
             // goes, so that it cannot get the old one's inode).
             struct stat st {};
             ASSERT_EQ(::stat(path.c_str(), &st), 0);
             // The lambda reaches box through this, so it uses the tree made by the latest SetUp,
             // the same one the path belongs to.
             const std::string fresh = box->File("in/2/fresh", a);
             const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
             ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
         },
         "it is another file now",
         {"1/a1", "1/b1", "2/a2"}},
        {"2/a2",
         [](const std::string& path) { std::ofstream(path, std::ios::app) << 'x'; },
         "its size changed",
         {"1/a1", "1/b1", "2/a2"}},
        {"2/a2",
         [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); },
         "it is no longer there",
         {"1/a1", "1/b1"}},
        {"1/a1", touch, "so does its group", {"1/a1", "1/b1", "2/a2", "3/a3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp(); // a tree of its own
        WriteText(result(), doc.dump());
        // The change comes after the search in SetUp, so the records in the result describe the
        // file as it was before.
        c.change(files[c.changed]);
        const Result r = Run();
        // A file that stays makes the exit code 1 even though the other removals are carried out.
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr(files[c.changed] + " stays: "));
        EXPECT_THAT(r.err, HasSubstr(c.why));
        // Left() does not fit here, since it also checks the bytes and one case appends an 'x' to
        // a2. Only existence is compared.
        Names left;
        for (const auto& [name, path] : files)
            if (Exists(path))
                left.push_back(name);
        EXPECT_EQ(left, c.left);
    }
}

// A result that is malformed, cut off or made to lead elsewhere stops the
// run before any file is touched.
TEST_F(ReviewTest, ABadResultTouchesNothing) {
    // The indented form puts a space after each colon, and the texts searched for by the replacing
    // helper below depend on that layout.
    const std::string text = doc.dump(2);
    const std::string a1 = files["1/a1"];
    struct Case {
        std::string name;
        std::function<std::string()> make; // the file's text
        std::string message;
    };
    // Each call edits a fresh copy, so doc stays intact and no case inherits the edit of another.
    const auto edited = [this](const std::function<void(json&)>& edit) {
        return [this, edit] {
            json copy = doc;
            edit(copy);
            return copy.dump(2);
        };
    };
    const auto raw = [](std::string t) { return [t] { return t; }; };
    // Replaces the first match only, and runs while the table is being built. The expectation
    // catches a search text that no longer occurs, which would otherwise leave the result valid.
    const auto replaced = [&text](const std::string& from, const std::string& to) {
        std::string t = text;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    // The path in/link/a lies below in/ as text but leads to out/a.
    const auto link = box->Path("in/link");
    ASSERT_EQ(::symlink(box->Path("out").c_str(), link.c_str()), 0);
    // Made after the search, so the result does not list it. A hard link leaves a1's modification
    // time alone, so the record of a1 still holds.
    const std::string twin = box->Path("in/1/twin-of-a1");
    ASSERT_EQ(::link(a1.c_str(), twin.c_str()), 0);
    const std::string firstIno = "\"ino\": " + file(0, 0).at("ino").dump();

    // Cases use raw text where a json value cannot express the damage: a member given twice, bytes
    // that are not UTF-8 (dump() would throw), or 184467440737095516160, ten times 2^64 and too
    // large for any 64-bit integer.
    const Case cases[] = {
        {"not JSON", raw("groups: none"), "it is not valid JSON"},
        {"cut off", raw(text.substr(0, text.size() / 2)), "it is not valid JSON"},
        {"empty", raw(""), "it is not valid JSON"},
        {"a list", raw("[]"), "it is not a result"},
        {"number as text", edited([](json& d) { d["groups"][0]["files"][1]["ino"] = "12"; }),
         "\"ino\" is not a whole number"},
        {"negative size", edited([](json& d) { d["groups"][0]["files"][1]["size"] = -5000; }),
         "\"size\" is not a whole number"},
        {"huge number", raw(replaced(firstIno, "\"ino\": 184467440737095516160")),
         "\"ino\" is not a whole number"},
        {"fraction", edited([](json& d) { d["groups"][0]["files"][1]["dev"] = 1.5; }),
         "\"dev\" is not a whole number"},
        {"time as text", edited([](json& d) { d["groups"][0]["files"][1]["mtime_ns"] = "now"; }),
         "\"mtime_ns\" is not a time"},
        {"groups missing", edited([](json& d) { d.erase("groups"); }), "has no \"groups\""},
        {"files not a list", edited([](json& d) { d["groups"][1]["files"] = json::object(); }),
         "\"files\" is not a list"},
        {"path outside",
         edited([this](json& d) { d["groups"][0]["files"][1] = RecordOf(outside); }),
         "does not lie in the result's locations"},
        {"dot-dot", edited([this](json& d) {
             json r = RecordOf(outside);
             // As text this begins with the searched folder, but the two steps up leave in/ and
             // the path ends at out/a. Comparing prefixes alone would accept it.
             r["path"] = box->Path("in/1/../../out/a");
             d["groups"][0]["files"][1] = r;
         }),
         "does not lie in the result's locations"},
        {"symbolic link folder", edited([this, link](json& d) {
             json r = RecordOf(outside);
             r["path"] = link + "/a";
             d["groups"][0]["files"][1] = r;
         }),
         "reached only through a symbolic link"},
        {"listed twice",
         edited([](json& d) { d["groups"][0]["files"].push_back(d["groups"][0]["files"][1]); }),
         "is listed twice"},
        {"listed in two groups",
         edited([](json& d) { d["groups"][1]["files"].push_back(d["groups"][0]["files"][1]); }),
         "is listed twice"},
        {"one file, two names",
         edited([this, twin](json& d) { d["groups"][0]["files"].push_back(RecordOf(twin)); }),
         "listed before under another name"},
        {"group of one", edited([](json& d) { d["groups"][1]["files"].erase(1); }),
         "fewer than two files"},
        {"sizes differ", edited([](json& d) { d["groups"][0]["files"][2]["size"] = 4999; }),
         "its size is not its group's"},
        {"bad UTF-8", raw(replaced("/in/1/a1\"", "/in/1/a\xff\"")), "it is not valid JSON"},
        {"bad Base64", edited([](json& d) { d["groups"][0]["files"][1]["path_base64"] = "!!!!"; }),
         "\"path_base64\" is not Base64"},
        {"Base64 of another path",
         edited([](json& d) { d["groups"][0]["files"][1]["path_base64"] = "L2V0Yy9wYXNzd2Q="; }),
         "\"path_base64\" does not match"},
        {"NUL in a path", edited([this](json& d) {
             // Adding the character '\0' appends a real NUL, which dump() writes as an escape, so
             // the file remains valid JSON and the path itself has to be refused.
             d["groups"][0]["files"][1]["path"] = box->Path("in/2/a2") + '\0';
         }),
         "is not a path"},
        {"member twice",
         raw(replaced("\"mode\": \"files\"", "\"mode\": \"files\", \"mode\": \"files\"")),
         "\"mode\" appears twice"},
        {"too deep",
         edited([](json& d) { d["groups"][0]["x"] = json::parse("[[[[[[[[[]]]]]]]]]"); }),
         "nests deeper"},
        {"media result", edited([](json& d) { d["mode"] = "media"; }),
         "only the result of a search"},
        {"checksum", edited([](json& d) { d["groups"][0]["crc"] = "$1234567g"; }),
         "\"crc\" is not a checksum"},
        {"another location", edited([](json& d) {
             // The path still names the right folder; only the recorded inode differs, by one.
             d["locations"][0]["ino"] = d["locations"][0]["ino"].get<std::uint64_t>() + 1;
         }),
         "is no longer the folder the result was written for"},
        {"location without identity", edited([](json& d) {
             d["locations"][0]["dev"] = 0;
             d["locations"][0]["ino"] = 0;
         }),
         "\"ino\" is 0"},
        {"location moved",
         edited([this](json& d) { d["locations"][0]["path"] = box->Path("out"); }),
         "does not lie in the result's locations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(result(), c.make());
        // One written file serves both runs, and one tree serves all cases, because a refused
        // result must leave everything as it was.
        for (const char* option : {"delete", "hardlink"}) {
            const Result r = Run({}, option);
            EXPECT_EQ(r.exit, 1) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_THAT(r.err, HasSubstr(c.message));
            EXPECT_THAT(r.err, HasSubstr("; nothing was touched\n"));
            // Left() also compares the bytes. A file replaced by a hard link to its copy would
            // still pass that, hence the link count below.
            EXPECT_EQ(Left().size(), 5u);
            EXPECT_EQ(ReadAll(outside), a);
            struct stat st {};
            ASSERT_EQ(::stat(a1.c_str(), &st), 0);
            // Had the hardlink run joined a2 and a3 to a1, the count would be 4.
            EXPECT_EQ(st.st_nlink, 2u); // a1 and its twin, linked to nothing else
        }
    }
}

// The listing (-o) is never written over a file the result names: opened
// before the first removal, it would destroy the copy to keep or one that
// a dry run only names. So too through a link, and for a file that changed
// since and stays.
TEST_F(ReviewTest, TheListingIsNeverWrittenOverAFileOfTheResult) {
    // The output path comes from a function because it must be worked out after SetUp has built
    // the tree for that case.
    const std::pair<std::string, std::function<std::string()>> cases[] = {
        {"the kept copy", [this] { return files["1/a1"]; }},
        {"a duplicate, through a link",
         [this] {
             const std::string link = box->Path("listing-link");
             EXPECT_EQ(::symlink(files["2/b2"].c_str(), link.c_str()), 0);
             return link;
         }},
        {"a file changed since", [this] { return files["3/a3"]; }},
    };
    for (const auto& [name, outputOf] : cases) {
        SCOPED_TRACE(name);
        SetUp(); // a tree of its own
        WriteText(result(), doc.dump());
        const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
        // a3 is changed in all three cases, so it no longer matches its record, but it must still
        // be protected from the listing.
        ASSERT_EQ(::utimensat(AT_FDCWD, files["3/a3"].c_str(), times, 0), 0);
        // Called once, before both runs, since creating the same symbolic link a second time would
        // fail.
        const std::string output = outputOf();
        // The dry run goes first and the real one follows on the same tree; both must refuse, so
        // neither alters what the other sees.
        for (const bool dry : {true, false}) {
            std::vector<std::string> extra = {"-o", output};
            if (dry)
                extra.push_back("--dry-run");
            const Result r = Run(extra);
            EXPECT_EQ(r.exit, 1) << r.err;
            EXPECT_THAT(r.err, HasSubstr(" is one of the files found; the result is not written "
                                         "over it"));
            // Opening a listed file for writing would empty it without removing it, so the byte
            // comparison in Left() matters here as much as the count.
            EXPECT_EQ(Left().size(), 5u); // each with its own bytes
        }
    }
}

} // namespace
