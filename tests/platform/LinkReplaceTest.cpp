/*
 * Makes real files in temporary trees and checks what replacing a duplicate with a hard link,
 * comparing attributes and sharing extents do to them. A test writes a kept copy and a duplicate,
 * records both with TargetOf, may then change the disk behind that record, and calls the
 * operation. The order matters: the record holds each file's identity at that moment, and a later
 * change is what the operation has to notice. Refusals are checked by their result and by the
 * files left behind. Cases that need root or a file system feature skip themselves where it is
 * lacking.
 */
#include "platform/LinkReplace.h"

#include "platform/SystemText.h"
#include "platform/UniqueFd.h"
#include "support/LiveTree.h"
#include "support/LoopVolume.h"
#include "support/SharedExtents.h"
#include "support/TempTree.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::TempTree;

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// instead of throwing.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses lstat, so a symbolic link would be described itself, not followed. The call's result is not
// checked: for a missing name the zeroed struct comes back, with inode 0 and link count 0.
struct stat Stat(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// A file as the operations take it: its folder open, its listed identity.
struct Target {
    // Owns the descriptor that at.Dir merely repeats as a number, so a Target has to stay alive as
    // long as its at is in use.
    platform::UniqueFd dir;
    platform::FileAt at;
};
// Records device and inode as they are now; a file put under the same name later no longer
// matches. ComparedSize and ComparedMtimeNs are not set here, and a test about changed bytes fills
// them in itself.
Target TargetOf(const std::string& path) {
    Target t;
    const std::filesystem::path p(path);
    t.dir = platform::UniqueFd(::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
    t.at.Dir = t.dir.get();
    t.at.Name = p.filename().string();
    t.at.Path = path;
    const struct stat st = Stat(path);
    t.at.Device = st.st_dev;
    t.at.Inode = st.st_ino;
    return t;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets the tests compare against a fixed list, where a
    // leftover temporary would show up as an extra name.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HardLinkReplace, TheNameNowLeadsToTheKeptCopyAndLossesAreNamed) {
    TempTree tree;
    const std::string bytes = testsupport::Bytes(100000, 1);
    const std::string kept = tree.File("a/kept.bin", bytes);
    const std::string dup = tree.File("b/dup.bin", bytes);
    ::chmod(dup.c_str(), 0600);
    // UTIME_OMIT leaves the access time alone; the modification time becomes 1000 seconds after
    // the epoch, far from that of the kept copy just written.
    const struct timespec old[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ::utimensat(AT_FDCWD, dup.c_str(), old, 0);
    // Has to be asked before the replacement: afterwards both names lead to one inode and there is
    // nothing left to differ, as the last check shows.
    EXPECT_EQ(platform::MetadataDifferences(Stat(kept), Stat(dup)), "mode, modification time");

    Target k = TargetOf(kept), d = TargetOf(dup);
    const platform::OpResult r = platform::ReplaceWithHardLink(k.at, d.at);
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(Stat(dup).st_ino, Stat(kept).st_ino);
    EXPECT_EQ(Stat(kept).st_nlink, 2u);
    EXPECT_EQ(Read(dup), bytes);
    EXPECT_EQ(Names(tree.Path("b")), std::vector<std::string>{"dup.bin"}); // no temporary left
    EXPECT_EQ(platform::MetadataDifferences(Stat(kept), Stat(dup)), "");
}

// An ACL as the kernel stores it: user::rw-, user:65534:r--, group::r--,
// mask::r--, other::r--. Mode 0644 whether it is there or not.
std::string ReadOnlyAclForNobody() {
    std::string acl;
    // Low byte first, whatever the machine's own order: 65534 is 0xfffe, so put32 appends fe ff 00
    // 00.
    const auto put16 = [&](unsigned v) { acl += {char(v & 0xff), char(v >> 8)}; };
    const auto put32 = [&](unsigned v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    put32(2); // version
    // Each entry is tag, permissions and id, 2 + 2 + 4 bytes; with the 4-byte version the value is
    // 4 + 5 * 8 = 44 bytes long. Entries that name no particular user carry ~0u as id. The kernel
    // wants them in this order of tags and refuses the attribute otherwise.
    const unsigned entries[][3] = {
        {0x01, 6, ~0u}, {0x02, 4, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
    for (const auto& e : entries) {
        put16(e[0]);
        put16(e[1]);
        put32(e[2]);
    }
    return acl;
}

// Attributes live on the file: the link drops the duplicate's and gives it
// the kept copy's. The mode alone does not show that.
TEST(HardLinkReplace, ItsOwnAttributesAreNamedAsLost) {
    const std::string acl = ReadOnlyAclForNobody();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> kept, dup;
        std::string lost;
    };
    // A difference counts in both directions: "kept's own" loses nothing of the duplicate's, yet
    // its name would gain an attribute it did not have. Where both kinds differ, the ACL is named
    // first.
    const Case cases[] = {
        {"none", {}, {}, ""},
        {"equal", {{"user.tag", "x"}}, {{"user.tag", "x"}}, ""},
        {"dup's own", {}, {{"user.tag", "x"}}, "extended attributes"},
        {"other value", {{"user.tag", "x"}}, {{"user.tag", "y"}}, "extended attributes"},
        {"kept's own", {{"user.tag", "x"}}, {}, "extended attributes"},
        {"acl", {}, {{"system.posix_acl_access", acl}}, "ACL"},
        {"both",
         {},
         {{"system.posix_acl_access", acl}, {"user.tag", "x"}},
         "ACL, extended attributes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        const std::string kept = tree.File("kept", "same");
        const std::string dup = tree.File("dup", "same");
        // A file system that refuses an attribute ends the whole test as skipped, so the cases
        // after it do not run either.
        for (const auto& [file, attributes] : {std::pair{kept, c.kept}, std::pair{dup, c.dup}})
            for (const auto& [name, value] : attributes)
                if (::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
                    GTEST_SKIP() << "no " << name << " here: " << platform::SystemText(errno);
        Target k = TargetOf(kept), d = TargetOf(dup);
        EXPECT_EQ(platform::AttributeDifferences(k.at.Dir, "kept", d.at.Dir, "dup"), c.lost);
    }
}

// In a sticky folder (/tmp's kind) a user may take away only names of
// files they own: the swap of another user's duplicate is refused, and
// the link made for it, a file of the kept copy's owner, could not be
// taken away either. None is made.
TEST(HardLinkReplace, AStickyFolderOfOtherUsersGetsNoStrayLink) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root to set up";
    TempTree tree;
    const std::string kept = tree.File("k/kept", "same bytes");
    const std::string dup = tree.File("s/dup", "same bytes");
    ::chmod(tree.Root().c_str(), 0755);
    ::chmod(tree.Path("k").c_str(), 0755);
    ::chmod(kept.c_str(), 0666); // root's, linkable by anyone who may write it
    ::chmod(tree.Path("s").c_str(), 01777);
    // The owner is neither root nor the user the child becomes, so the sticky bit forbids the
    // child to rename or remove this name.
    ASSERT_EQ(::chown(dup.c_str(), 1234, 1234), 0);
    Target k = TargetOf(kept), d = TargetOf(dup);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // Giving up root with setuid cannot be undone, so the attempt runs in a child and the parent
    // stays root for what follows. The child inherits the folder descriptors opened above.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group changes first, since after setuid the process may no longer change it. _exit
    // leaves at once, without running the destructors of the tree and the targets, which the
    // parent still uses.
    if (child == 0) {
        // As nobody: the reason goes back through the pipe.
        std::string said = "cannot become nobody";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            said = platform::ReplaceWithHardLink(k.at, d.at).Reason;
        (void)!::write(pipe[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    // Reading ends when the last write end of the pipe is closed. The parent therefore closes its
    // own copy first, or the loop would wait for ever.
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(said, "its folder is sticky, and it belongs to another user");
    EXPECT_EQ(Names(tree.Path("s")), std::vector<std::string>{"dup"});
    // A stray link under any name would have raised this count to 2.
    EXPECT_EQ(Stat(kept).st_nlink, 1u);
}

TEST(HardLinkReplace, AFileReplacedSinceTheSearchStays) {
    TempTree tree;
    const std::string kept = tree.File("kept", "same");
    const std::string dup = tree.File("dup", "same");
    Target k = TargetOf(kept), d = TargetOf(dup);
    // The name is given to another file after the listing (the old one
    // kept, so the new one cannot get its inode number).
    std::filesystem::rename(dup, tree.Path("dup.old"));
    // The name is the recorded one but the inode is not, which is what the operation has to
    // notice.
    tree.File("dup", "precious, not a copy");
    const platform::OpResult r = platform::ReplaceWithHardLink(k.at, d.at);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(Read(dup), "precious, not a copy");
    EXPECT_EQ(Stat(kept).st_nlink, 1u);
    EXPECT_EQ(Names(tree.Root()), (std::vector<std::string>{"dup", "dup.old", "kept"}));
}

// Bytes written to either copy after they were compared (same size, new
// modification time) leave both names as they are: the link would have
// thrown away the duplicate's new bytes, or given it the kept copy's.
TEST(HardLinkReplace, ACopyWrittenSinceTheCompareStays) {
    for (const bool keptWritten : {false, true}) {
        SCOPED_TRACE(keptWritten ? "kept copy written" : "duplicate written");
        TempTree tree;
        const std::string kept = tree.File("kept", "same bytes");
        const std::string dup = tree.File("dup", "same bytes");
        Target k = TargetOf(kept), d = TargetOf(dup);
        // Stands in for the compare step by recording size and time before the write below.
        // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
        for (Target* t : {&k, &d}) {
            const struct stat st = Stat(t->at.Path);
            t->at.ComparedSize = static_cast<std::uint64_t>(st.st_size);
            t->at.ComparedMtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        }
        const std::string& written = keptWritten ? kept : dup;
        {
            // Opening for both reading and writing does not truncate, so four of the ten bytes
            // change and the size stays 10. The block closes the stream before the time is set; a
            // later flush would overwrite that time.
            std::fstream f(written, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(0);
            f << "SAME";
        }
        // Five seconds ahead, so the time differs even where file times tick too coarsely to show
        // a write this soon.
        const struct timespec later[2] = {{0, UTIME_OMIT}, {Stat(written).st_mtim.tv_sec + 5, 0}};
        ::utimensat(AT_FDCWD, written.c_str(), later, 0);

        const platform::OpResult r = platform::ReplaceWithHardLink(k.at, d.at);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Reason, "the file changed since its bytes were compared");
        EXPECT_EQ(Read(keptWritten ? dup : kept), "same bytes");
        EXPECT_EQ(Read(written), "SAME bytes");
        EXPECT_EQ(Stat(dup).st_ino, d.at.Inode);
        EXPECT_EQ(Stat(kept).st_nlink, 1u);
        EXPECT_EQ(Names(tree.Root()), (std::vector<std::string>{"dup", "kept"}));
    }
}

TEST(HardLinkReplace, OnlyWithinOneFileSystem) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs root";
    TempTree tree;
    // Declared after the tree, so it is destroyed before the tree that holds its mount point.
    testsupport::ScopedMount mount("none", tree.Folder("other"), "tmpfs");
    ASSERT_TRUE(mount.ok());
    const std::string kept = tree.File("kept", "same");
    const std::string dup = tree.File("other/dup", "same");
    Target k = TargetOf(kept), d = TargetOf(dup);
    const platform::OpResult r = platform::ReplaceWithHardLink(k.at, d.at);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "not on one file system with the kept copy");
    EXPECT_EQ(Read(dup), "same");
    EXPECT_EQ(Names(tree.Path("other")), std::vector<std::string>{"dup"});
}

// The parameter is the file system type, used both to make the volume and in the skip message.
class SharedExtentsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SharedExtentsTest, EqualBytesShareTheirExtentsAndUnequalOnesStay) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs root";
    TempTree tree;
    const std::string type = GetParam();
    testsupport::LoopVolume volume(tree.Path("image"), tree.Path("mnt"), type,
                                   type == "xfs" ? 320 : 128);
    if (!volume.ok())
        GTEST_SKIP() << "no loop-mounted " << type << " here (mkfs." << type << " missing?)";
    // 3145851 bytes: the odd 123 leave a last block that is partly filled, and the shared count
    // must include it.
    const std::string bytes = testsupport::Bytes(3 * 1024 * 1024 + 123, 7);
    const std::string kept = tree.File("mnt/kept.bin", bytes);
    const std::string dup = tree.File("mnt/sub/dup.bin", bytes);
    std::string differing = bytes;
    // Flips one bit at offset 2097152. The size stays equal, so the content alone tells this file
    // from the kept copy.
    differing[2 * 1024 * 1024] ^= 1;
    const std::string other = tree.File("mnt/other.bin", differing);
    ::sync();
    const struct stat dupBefore = Stat(dup);

    Target k = TargetOf(kept), d = TargetOf(dup), o = TargetOf(other);
    std::uint64_t shared = 0;
    const platform::OpResult r = platform::ShareExtents(k.at, d.at, shared);
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(shared, bytes.size());
    EXPECT_TRUE(testsupport::ExtentsShared(dup));
    // Names, owners and times stay; only the space comes back.
    const struct stat dupAfter = Stat(dup);
    // Unlike after a hard link, the duplicate is still a file of its own, with its own inode and
    // times.
    EXPECT_EQ(dupAfter.st_ino, dupBefore.st_ino);
    EXPECT_EQ(dupAfter.st_mtim.tv_sec, dupBefore.st_mtim.tv_sec);
    EXPECT_EQ(dupAfter.st_mtim.tv_nsec, dupBefore.st_mtim.tv_nsec);
    EXPECT_EQ(Read(dup), bytes);
    EXPECT_EQ(Read(kept), bytes);

    const platform::OpResult differs = platform::ShareExtents(k.at, o.at, shared);
    EXPECT_FALSE(differs.Ok);
    EXPECT_EQ(Read(other), differing);
}

// Runs the test once for each type, so a missing mkfs for one skips that run and not the other.
INSTANTIATE_TEST_SUITE_P(FileSystems, SharedExtentsTest, ::testing::Values("btrfs", "xfs"));

TEST(SharedExtents, AFileSystemWithoutThemSaysSo) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs root";
    TempTree tree;
    testsupport::ScopedMount mount("none", tree.Folder("t"), "tmpfs");
    ASSERT_TRUE(mount.ok());
    // Both files lie on the same tmpfs, so the refusal cannot come from crossing file systems.
    const std::string kept = tree.File("t/kept", "same bytes");
    const std::string dup = tree.File("t/dup", "same bytes");
    Target k = TargetOf(kept), d = TargetOf(dup);
    std::uint64_t shared = 0;
    const platform::OpResult r = platform::ShareExtents(k.at, d.at, shared);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "the file system cannot share extents");
    EXPECT_EQ(Read(dup), "same bytes");
}

} // namespace
