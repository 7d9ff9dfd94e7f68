// quelvo-find run in-process: options as getopt_long reads them.
#include "cli/RunCommand.h"
#include "removal/Restore.h"
#include "support/TempTree.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using clitest::Result;
using clitest::RunCommand;
using ::testing::HasSubstr;
using testsupport::TempTree;

namespace {

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Twins at the top and twins one folder down.
class QuelvoFindCommand : public ::testing::Test {
protected:
    void SetUp() override {
        tree.File("a", "twin at the top");
        tree.File("b", "twin at the top");
        tree.File("sub/c", "twin below");
        tree.File("sub/d", "twin below");
    }
    TempTree tree;
};

TEST_F(QuelvoFindCommand, ShortOptionsBundleAndTakeAttachedValues) {
    const std::string root = tree.Root();
    // Every spelling of "not below, quiet, four threads, groups": the two
    // top twins only. Each run starts the parser afresh.
    const std::vector<std::vector<std::string>> spellings = {
        {"-n", "-q", "-j", "4", "-f", "groups", root},
        {"-nqj4", "-fgroups", root},
        {"-nq", "-j4", "-f", "groups", root},
        {root, "-qnfgroups"},
        {"--no-recurse", "--threads=4", "--format=groups", "--quiet", root},
        {"--no-recurse", "--threads", "4", "--format", "groups", "--", root},
    };
    for (const auto& args : spellings) {
        const Result r = RunCommand(args);
        EXPECT_EQ(r.exit, 0) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << args[0];
        EXPECT_EQ(SortedLines(r.out), (std::vector<std::string>{tree.Path("a"), tree.Path("b")}))
            << args[0];
    }
    // After "--" an argument that looks like an option is a LOCATION.
    const Result r = RunCommand({"-fgroups", "--", "-n", root});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err,
              "quelvo-find: warning: -n is not a folder (No such file or directory); skipped\n");
    EXPECT_EQ(Lines(r.out), 5u); // both groups: -n did not apply
}

// One path a line cannot hold a name with a line break: read back, it is
// two paths, the second perhaps another file's. The groups format says so;
// json and list keep such a name whole and say nothing.
// A restore takes a link away by moving it aside first. Should the name
// have been given to another file just before (which is then what moved)
// and taken again just after, that file cannot go back to its name: the
// line must say where it is, not leave it hidden in silence.
TEST(QuelvoFindRestoreLink, WhatCannotGoBackToTheLinksNameIsNamed) {
    TempTree tree;
    tree.File("t/a.bin", "the same bytes");
    tree.File("t/b.bin", "the same bytes");
    ASSERT_EQ(RunCommand({"-q", "--delete", "trash-link", tree.Path("t")}).exit, 0);
    quelvo::SetLinkAsideHook([](int dir, const std::string& name, const std::string& aside) {
        ::unlinkat(dir, aside.c_str(), 0);
        const auto put = [dir](const std::string& at, const char* text) {
            const int fd = ::openat(dir, at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, text, std::strlen(text)),
                      static_cast<ssize_t>(std::strlen(text)));
            ::close(fd);
        };
        put(aside, "the user's file");
        put(name, "a newer file");
    });
    const Result r = RunCommand({"--restore", "last"});
    quelvo::SetLinkAsideHook(nullptr);
    const std::size_t at = r.out.find("what was found under its name stays as ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::size_t from = at + std::strlen("what was found under its name stays as ");
    const std::string stays = r.out.substr(from, r.out.find(')', from) - from);
    std::ifstream in(stays);
    std::ostringstream held;
    held << in.rdbuf();
    EXPECT_EQ(held.str(), "the user's file") << stays;
}

TEST_F(QuelvoFindCommand, GroupsSayWhenANameHoldsALineBreak) {
    tree.File("a\nb", "twin at the top");
    for (const char* format : {"groups", "json", "list"}) {
        SCOPED_TRACE(format);
        const Result r = RunCommand({"-q", "-f", format, tree.Root()});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr(std::string(format) == "json" ? "a\\nb" : "a\nb"));
        if (std::string(format) == "groups")
            EXPECT_EQ(r.err, "quelvo-find: warning: " + tree.Path("a\nb") +
                                 " holds a line break, which --format groups cannot tell from "
                                 "the end of a line; --format json or list keeps every path "
                                 "whole\n");
        else
            EXPECT_EQ(r.err, "");
    }
}

// The kernel's views of itself hold no files to compare (sysfs says 4096
// bytes of a file that reads a few): a location there is skipped with one
// warning that names it and why, as one that is not a folder is.
TEST_F(QuelvoFindCommand, LocationOnAPseudoFileSystemIsSkipped) {
    struct Case {
        std::string location;
        const char* kind;
    };
    const Case cases[] = {{"/sys/kernel/mm", "sysfs"}, {"/proc/sys/vm", "proc"}};
    int tried = 0;
    for (const Case& c : cases) {
        struct stat st {};
        if (::stat(c.location.c_str(), &st) != 0)
            continue; // not mounted here
        ++tried;
        const Result r = RunCommand({"-fgroups", c.location, tree.Root()});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "quelvo-find: warning: " + c.location + " lies on a pseudo file system (" +
                             c.kind + "), whose files are made as they are read; skipped\n");
        EXPECT_EQ(Lines(r.out), 5u); // the tree's two groups, nothing of the location
    }
    if (tried == 0)
        GTEST_SKIP() << "neither /sys nor /proc is mounted";
}

TEST_F(QuelvoFindCommand, BadUsageSaysWhatIsWrongAndExitsTwo) {
    const std::string root = tree.Root();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-nz", root}, "unknown option -z"},
        {{"-zn", root}, "unknown option -z"},
        {{"--bogus", root}, "unknown option --bogus"},
        {{"--rec", root}, "unknown option --rec"}, // no abbreviations
        {{"--d", "trash", root}, "unknown option --d"},
        {{"--quiet=yes", root}, "option --quiet takes no value"},
        {{root, "-o"}, "option -o needs a value"},
        {{root, "-qo"}, "option -o needs a value"},
        {{root, "--output"}, "option --output needs a value"},
        // An empty name would stand for no -o at all: the result went to
        // standard output.
        {{"-o", "", root}, "--output: the file name is empty"},
        {{"--output=", "--delete=trash", root}, "--output: the file name is empty"},
        {{"--list-runs", "-o", ""}, "--output: the file name is empty"},
        {{"-j0", root}, "--threads takes a number from 1 to 256"},
        {{"--threads=257", root}, "--threads takes a number from 1 to 256"},
        {{"-fxml", root}, "unknown format 'xml' (list, groups or json)"},
        {{"--media=artist,colour", root}, "--media takes a comma-separated list"},
        {{"--delete=recycle", root}, "unknown delete option 'recycle'"},
        {{"--keep-empty", root}, "--keep-empty applies only with --media"},
        {{"--dry-run", root}, "--alt-folder and --dry-run apply only with --delete"},
        {{"-nq"}, "no LOCATION given"},
        {{"--bogus", "--help"}, "unknown option --bogus"},
        {{"--keep=biggest", root}, "--keep: unknown rule 'biggest'"},
        {{"--keep", "not-in:", root}, "--keep not-in:: a folder must follow 'not-in:'"},
        {{"--keep", "in:" + tree.Path("nowhere"), root}, "--keep: cannot resolve"},
        {{"--keep", "in:" + tree.Path("a"), root},
         "--keep: " + tree.Path("a") + " is not a folder"},
        {{"--from", root}, "--from applies only with --delete"},
        {{"--delete=trash", "--from", tree.Path("r.json"), root}, "--from takes no LOCATION"},
        {{"--delete=hardlink", "--alt-folder", root, root}, "--alt-folder applies only to the"},
        {{"--restore", "last", "--keep", "first"}, "--restore takes no LOCATION, no --delete"},
        // A mask that could take no file name would find no twins in silence.
        {{"-m", "", root}, "--mask: the mask is empty"},
        {{"--mask=music/*.mp3", root}, "--mask music/*.mp3: a mask is matched against a file's"},
        // -o would have been passed over, its lines going to standard output.
        {{"--list-runs", "-o", tree.Path("runs")}, "--list-runs writes to standard output"},
        {{"--restore", "last", "--output=" + tree.Path("log")}, "--restore writes to standard"},
        {{"--cache-prune", "-o", tree.Path("log")}, "--cache-prune without LOCATION writes no"},
    };
    for (const Case& c : cases) {
        const Result r = RunCommand(c.args);
        EXPECT_EQ(r.exit, 2) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err.rfind("quelvo-find: " + c.message, 0), 0u) << r.err;
        EXPECT_THAT(r.err, HasSubstr("\nTry 'quelvo-find --help' for more information.\n"));
    }
    // Options are read in order: help before a bad option ends the command.
    const Result help = RunCommand({"-qh", "--bogus"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.out.rfind("Usage: quelvo-find [OPTION]... LOCATION...\n", 0), 0u);
    const Result version = RunCommand({"--version", "--bogus"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, std::string("quelvo-find ") + QUELVO_VERSION_STRING + "\n");
}

} // namespace

namespace {

// A terminal of its own: what quelvo-find writes to it comes back from
// the other end, byte for byte (no line-end translation).
class Terminal {
public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (slave_ >= 0 && ::tcgetattr(slave_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(slave_, TCSANOW, &raw);
        }
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~Terminal() {
        ::close(slave_);
        ::close(master_);
    }
    bool Ok() const { return slave_ >= 0; }
    int Fd() const { return slave_; }
    std::string Shown() const {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

} // namespace

// A name may hold an escape sequence: a terminal gets it as '?'s, while a
// file or a pipe gets every byte, as the name is. So do a name's own line
// breaks, carriage returns and tabs, which would show one file as two
// lines, or a line drawn over by the rest of its name.
TEST(QuelvoFindTerminal, ControlCharactersInNamesNeverReachATerminal) {
    TempTree tree;
    const std::string name = "a\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                             "1m\x7f.txt";
    const std::string shown = "a?]0;owned??[2J?1m?.txt";
    const std::string lines = "c\nb.txt\rd\te.txt";
    tree.File(name, "twin");
    tree.File("b.txt", "twin");
    tree.File(lines, "twin");
    const std::string missing = tree.Path("gone\x1b[31m\nnext");
    const struct {
        std::vector<std::string> args;
        std::string lineEnd;
    } runs[] = {
        {{"-f", "groups"}, "\n"},
        {{"-f", "list"}, "\r\n"},
        {{"--delete", "trash", "--dry-run"}, "\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args.front() + " " + run.args[1]);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), run.args.begin(), run.args.end());
        args.insert(args.end(), {tree.Root(), missing});
        Terminal out, err;
        ASSERT_TRUE(out.Ok() && err.Ok()) << "no pseudo-terminal here";
        const int exit = RunQuelvoFind(args, CommandStreams{out.Fd(), err.Fd()});
        EXPECT_EQ(exit, 0);
        const std::string text = out.Shown();
        EXPECT_THAT(text, HasSubstr(shown));
        EXPECT_THAT(text, HasSubstr("c?b.txt?d?e.txt"));
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.find('\t'), std::string::npos);
        // One line a file (the dry run lists the two that would go), each
        // ended as the format ends it.
        const std::size_t files = run.args.front() == "--delete" ? 2 : 3;
        EXPECT_EQ(Lines(text), files) << text;
        std::size_t ends = 0;
        for (std::size_t at = 0; (at = text.find(run.lineEnd, at)) != std::string::npos;
             at += run.lineEnd.size())
            ++ends;
        EXPECT_EQ(ends, files) << text;
        const std::string said = err.Shown();
        EXPECT_THAT(said, HasSubstr("gone?[31m?next"));
        EXPECT_EQ(said.find('\x1b'), std::string::npos);
        // Each message on a line of its own.
        std::size_t messages = 0;
        for (std::size_t at = 0; (at = said.find("quelvo-find: ", at)) != std::string::npos; ++at)
            ++messages;
        EXPECT_EQ(Lines(said), messages) << said;
        // Not a terminal: the bytes as they are.
        const Result piped = RunCommand(args);
        EXPECT_THAT(piped.out, HasSubstr(name));
        EXPECT_THAT(piped.out, HasSubstr(lines));
        EXPECT_THAT(piped.err, HasSubstr("gone\x1b[31m\nnext"));
    }
}
