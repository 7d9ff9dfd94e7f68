#include "platform/FileOperations.h"

#include "platform/ShortCut.h"
#include "removal/TrashHome.h"
#include "support/LiveTree.h"
#include "support/LoopVolume.h"
#include "support/TempTree.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;
using testsupport::Exists;
using testsupport::InTrash;
using testsupport::ReadAll;
using testsupport::TempTree;
using testsupport::TrashHome;

std::string ReadLink(const std::string& path) {
    std::error_code ec;
    return std::filesystem::read_symlink(path, ec).string();
}

// --- trash ---------------------------------------------------------------

TEST(Trash, FileLandsInTheDesktopTrashWithItsRestoreInformation) {
    TempTree tree;
    const std::string path = tree.File("dir/report.txt", "keep me");
    ASSERT_TRUE(TrashFile(path).Ok);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ReadAll(TrashHome::TrashFiles() + "/report.txt"), "keep me");
    const std::string info = ReadAll(TrashHome::TrashInfo() + "/report.txt.trashinfo");
    EXPECT_THAT(info, ::testing::HasSubstr("[Trash Info]"));
    EXPECT_THAT(info, ::testing::HasSubstr("Path=" + path + "\n"));
    EXPECT_THAT(info, ::testing::HasSubstr("DeletionDate="));
}

TEST(Trash, NameThatIsNoValidTextIsTrashedUnderItsOwnBytes) {
    TempTree tree;
    const std::string path = tree.File("caf\xE9 \xFF.bin", "bytes");
    ASSERT_TRUE(TrashFile(path).Ok);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ReadAll(TrashHome::TrashFiles() + "/caf\xE9 \xFF.bin"), "bytes");
    // The restore path is escaped, so the desktop can give back these bytes.
    EXPECT_THAT(ReadAll(TrashHome::TrashInfo() + "/caf\xE9 \xFF.bin.trashinfo"),
                ::testing::HasSubstr("caf%E9%20%FF.bin"));
}

// An entry under files/ without its record (another program's, or put there
// by hand) was overwritten: the trash takes the first name whose record is
// free and renames the file onto it. It stays, and the file takes the next
// name with a record of its own. The home trash, and a drive's top folder
// trash (which needs a mount).
TEST(Trash, AnEntryWithoutItsRecordIsNeverOverwritten) {
    TempTree tree;
    std::optional<testsupport::LoopVolume> volume;
    if (testsupport::IsSuperuser())
        volume.emplace(tree.Path("image"), tree.Path("mnt"), "ext4", 16);
    struct Case {
        std::string trash, file;
    };
    std::vector<Case> cases = {
        {std::string(std::getenv("XDG_DATA_HOME")) + "/Trash", tree.Path("home/t1.dat")}};
    if (volume && volume->ok())
        cases.push_back(
            {tree.Path("mnt/.Trash-" + std::to_string(::getuid())), tree.Path("mnt/sub/t1.dat")});
    else
        std::cerr << "no loop-mounted ext4 here: the top folder's trash is not tried\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        tree.File(std::filesystem::relative(c.file, tree.Root()).string(), "trashed now");
        std::filesystem::create_directories(c.trash + "/files");
        std::filesystem::create_directories(c.trash + "/info");
        std::ofstream(c.trash + "/files/t1.dat") << "there before";
        const OpResult result = TrashFile(c.file);
        ASSERT_TRUE(result.Ok) << result.Reason;
        EXPECT_FALSE(Exists(c.file));
        EXPECT_EQ(ReadAll(c.trash + "/files/t1.dat"), "there before");
        EXPECT_EQ(ReadAll(result.TrashFile), "trashed now");
        EXPECT_EQ(std::filesystem::path(result.TrashFile).filename(), "t1.2.dat");
        EXPECT_TRUE(Exists(result.TrashInfo));
        std::filesystem::remove(c.trash + "/files/t1.dat");
        std::filesystem::remove(result.TrashFile);
        std::filesystem::remove(result.TrashInfo);
    }
}

TEST(Trash, UnavailableTrashIsAFailureAndTheFileStays) {
    TempTree tree;
    const std::string path = tree.File("a.txt", "precious");
    // A regular file where the trash folder should be: GIO cannot make one.
    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    const bool had = Exists(trash);
    if (had)
        std::filesystem::rename(trash, trash + ".away");
    std::ofstream(trash) << "in the way";
    const OpResult result = TrashFile(path);
    std::filesystem::remove(trash);
    if (had)
        std::filesystem::rename(trash + ".away", trash);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Reason.empty());
    EXPECT_EQ(ReadAll(path), "precious");
}

TEST(Trash, FolderOrMissingFileIsRefused) {
    TempTree tree;
    const std::string folder = tree.Folder("sub");
    tree.File("sub/inner.txt", "inside");
    EXPECT_FALSE(TrashFile(folder).Ok);
    EXPECT_EQ(ReadAll(folder + "/inner.txt"), "inside");
    EXPECT_FALSE(TrashFile(tree.Path("missing")).Ok);
}

TEST(Trash, ImmutableFileFails) {
    TempTree tree;
    const std::string path = tree.File("locked.txt", "in use");
    testsupport::Immutable lock(path);
    if (!lock.On())
        GTEST_SKIP() << "no immutable files here";
    EXPECT_FALSE(TrashFile(path).Ok);
    lock.Release();
    EXPECT_EQ(ReadAll(path), "in use");
}

// A file system of its own has its trash in its top folder. Whether the
// file is named from a folder below that top or through a link to it, the
// trash's report must be found there: the file is in the trash, and the
// journal needs its entry's whole path to give it back.
TEST(Trash, FileOnAnotherFileSystemIsFoundInItsTopFolderTrash) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs root";
    TempTree tree;
    testsupport::LoopVolume volume(tree.Path("image"), tree.Path("mnt"), "ext4", 16);
    if (!volume.ok())
        GTEST_SKIP() << "no loop-mounted ext4 here (mkfs.ext4 missing?)";
    const std::string uid = std::to_string(::getuid());
    const std::string topTrash = tree.Path("mnt/.Trash-" + uid + "/files/");
    tree.File("mnt/sub/p/relative.txt", "one");
    tree.File("mnt/sub/p/linked.txt", "two");
    ASSERT_EQ(::symlink(tree.Path("mnt/sub").c_str(), tree.Path("link").c_str()), 0);
    const std::string before = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(tree.Path("mnt/sub").c_str()), 0);
    const OpResult relative = TrashFile("p/relative.txt");
    const OpResult linked = TrashFile(tree.Path("link/p/linked.txt"));
    ASSERT_EQ(::chdir(before.c_str()), 0);

    ASSERT_TRUE(relative.Ok) << relative.Reason;
    EXPECT_EQ(relative.TrashFile, topTrash + "relative.txt");
    ASSERT_TRUE(linked.Ok) << linked.Reason;
    EXPECT_EQ(linked.TrashFile, topTrash + "linked.txt");
    EXPECT_EQ(ReadAll(topTrash + "linked.txt"), "two");
}

// A folder mounted a second time (a bind mount) shares its device with the
// first mount, but no rename crosses from one mount to the other: the
// trash GIO picks by device would refuse the file. Such a file goes to the
// trash at the top of its own mount, with a record the trash (and a
// restore) can follow back, whatever bytes its name holds.
TEST(Trash, FileUnderASecondMountOfItsFileSystemGoesToThatMountsTrash) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs root";
    const std::string name = "caf\xE9 50%.txt";
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* where;
        bool ownVolume; // else beside the home trash's folders
    };
    for (const Case c : {Case{"beside the home", false}, Case{"on a volume of its own", true}}) {
        SCOPED_TRACE(c.where);
        TempTree tree;
        std::optional<testsupport::LoopVolume> volume;
        std::string base = tree.Root();
        if (c.ownVolume) {
            volume.emplace(tree.Path("image"), tree.Path("mnt"), "ext4", 16);
            if (!volume->ok()) {
                std::cout << "[  SKIPPED ] no loop-mounted ext4 here\n";
                continue;
            }
            base = volume->Root();
        }
        const std::string path = base + "/view/sub/" + name;
        tree.File((c.ownVolume ? "mnt/src/sub/" : "src/sub/") + name, "only by the view");
        tree.Folder(c.ownVolume ? "mnt/view" : "view");
        testsupport::ScopedMount bind(base + "/src", base + "/view", nullptr, MS_BIND);
        ASSERT_TRUE(bind.ok());

        const OpResult result = TrashFile(path);
        ASSERT_TRUE(result.Ok) << result.Reason;
        const std::string trash = base + "/view/.Trash-" + uid;
        EXPECT_EQ(result.TrashFile, trash + "/files/" + name);
        EXPECT_EQ(result.TrashInfo, trash + "/info/" + name + ".trashinfo");
        EXPECT_FALSE(Exists(path));
        EXPECT_FALSE(Exists(base + "/src/sub/" + name));
        EXPECT_EQ(ReadAll(result.TrashFile), "only by the view");
        const std::string info = ReadAll(result.TrashInfo);
        EXPECT_THAT(info, ::testing::StartsWith("[Trash Info]\nPath=sub/caf%E9%2050%25.txt\n"));
        EXPECT_THAT(info, ::testing::HasSubstr("\nDeletionDate="));
        // Found again where a restore looks for it, under the path it had.
        bool found = false;
        for (const TrashFolder& folder : TrashFoldersFor(path))
            if (folder.Dir == trash)
                found = TrashedFrom(folder, name) == path;
        EXPECT_TRUE(found);
        struct stat st {};
        ASSERT_EQ(::stat(trash.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// The home itself a second mount of the file's file system (a bind mount):
// the home trash is on the file's own mount too, under another path, and
// that is where the file goes, recorded under its full path as the home
// trash records files, so the desktop lists it with the rest.
TEST(Trash, FileBesideAHomeMountedASecondTimeGoesToTheHomeTrash) {
    if (!testsupport::IsSuperuser())
        GTEST_SKIP() << "mounting a file system needs root";
    TempTree tree;
    const std::string realHome = tree.Folder("real/home");
    tree.Folder("real/home/data");
    const std::string home = tree.Folder("home");
    testsupport::ScopedMount bind(realHome, home, nullptr, MS_BIND);
    ASSERT_TRUE(bind.ok());
    testsupport::ScopedEnv homeEnv("HOME", home.c_str());
    testsupport::ScopedEnv dataEnv("XDG_DATA_HOME", (home + "/data").c_str());
    const std::string path = tree.File("real/files/a b.txt", "beside the home");

    const OpResult result = TrashFile(path);
    ASSERT_TRUE(result.Ok) << result.Reason;
    EXPECT_EQ(result.TrashFile, realHome + "/data/Trash/files/a b.txt");
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ReadAll(home + "/data/Trash/files/a b.txt"), "beside the home");
    EXPECT_THAT(ReadAll(home + "/data/Trash/info/a b.txt.trashinfo"),
                ::testing::StartsWith("[Trash Info]\nPath=" + path.substr(0, path.size() - 7) +
                                      "a%20b.txt\n"));
}

// --- permanent delete ------------------------------------------------------

TEST(DeletePermanently, RemovesFilesOnlyAndReportsWhatFailed) {
    TempTree tree;
    const std::string path = tree.File("a.txt", "x");
    const OpResult ok = DeleteFilePermanently(path);
    EXPECT_TRUE(ok.Ok);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(InTrash("a.txt"), 0);

    const OpResult missing = DeleteFilePermanently(path);
    EXPECT_FALSE(missing.Ok);
    EXPECT_FALSE(missing.Reason.empty());

    const std::string folder = tree.Folder("sub");
    EXPECT_FALSE(DeleteFilePermanently(folder).Ok);
    EXPECT_TRUE(Exists(folder));
}

// The last guard of trash and delete: a link standing under the listed
// identity (the name's inode number reused) is no file of the search's.
TEST(DeletePermanently, NeitherTrashNorDeleteTakesALinkUnderTheListedIdentity) {
    TempTree tree;
    const std::string target = tree.File("target.txt", "kept");
    const std::string link = tree.Path("link.txt");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    const int dir = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    FileAt at;
    at.Dir = dir;
    at.Name = "link.txt";
    at.Path = link;
    at.Device = static_cast<std::uint64_t>(st.st_dev);
    at.Inode = static_cast<std::uint64_t>(st.st_ino);
    EXPECT_FALSE(TrashFileAt(at).Ok);
    EXPECT_FALSE(DeleteFileAt(at).Ok);
    ::close(dir);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(InTrash("link.txt"), 0);
    EXPECT_EQ(ReadAll(target), "kept");
}

// --- copy into a folder ----------------------------------------------------

TEST(CopyIntoFolder, NumberedNames) {
    const struct {
        const char* name;
        int n;
        const char* expected;
    } cases[] = {
        {"a.txt", 1, "a.txt"},           {"a.txt", 2, "a (2).txt"},       {"a", 3, "a (3)"},
        {".profile", 2, ".profile (2)"}, {"x.tar.gz", 2, "x.tar (2).gz"}, {"song.", 2, "song (2)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberedName(c.name, c.n), c.expected) << c.name << " " << c.n;
}

TEST(CopyIntoFolder, NeverOverwritesAndTakesTheNextFreeName) {
    TempTree tree;
    const std::string src = tree.File("from/a.txt", "new content");
    const std::string folder = tree.Folder("to");
    tree.File("to/a.txt", "older file");
    tree.File("to/a (2).txt", "another");
    std::string copied;
    ASSERT_TRUE(CopyFileIntoFolder(src, folder, &copied).Ok);
    EXPECT_EQ(copied, folder + "/a (3).txt");
    EXPECT_EQ(ReadAll(copied), "new content");
    EXPECT_EQ(ReadAll(folder + "/a.txt"), "older file");
    EXPECT_EQ(ReadAll(folder + "/a (2).txt"), "another");
    EXPECT_EQ(ReadAll(src), "new content");

    ASSERT_TRUE(CopyFileIntoFolder(src, folder + "/", &copied).Ok);
    EXPECT_EQ(copied, folder + "/a (4).txt");
}

TEST(CopyIntoFolder, KeepsModificationTime) {
    TempTree tree;
    const std::string src = tree.File("a.bin", testsupport::Bytes(300000, 7));
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    std::string copied;
    ASSERT_TRUE(CopyFileIntoFolder(src, tree.Folder("to"), &copied).Ok);
    EXPECT_EQ(ReadAll(copied), ReadAll(src));
    struct stat st {};
    ASSERT_EQ(::stat(copied.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

TEST(CopyIntoFolder, FailuresLeaveNothingBehind) {
    TempTree tree;
    const std::string src = tree.File("a.txt", "x");
    const std::string folder = tree.Folder("to");
    ::symlink(src.c_str(), tree.Path("link.txt").c_str());
    std::string copied;
    EXPECT_FALSE(CopyFileIntoFolder(tree.Path("link.txt"), folder, &copied).Ok);
    EXPECT_FALSE(CopyFileIntoFolder(tree.Path("missing.txt"), folder, &copied).Ok);
    EXPECT_FALSE(CopyFileIntoFolder(src, tree.Path("no-such-folder"), &copied).Ok);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A run killed while it copies must leave nothing in the folder: the copy
// has no name at all (not even a hidden one) until it is complete.
TEST(CopyIntoFolder, TheCopyHasItsNameOnlyWhenItIsComplete) {
    TempTree tree;
    const std::string data = testsupport::Bytes(3 * 1024 * 1024, 8);
    const std::string src = tree.File("from/big.bin", data);
    const std::string folder = tree.Folder("to");
    tree.File("to/big.bin", "older file");
    int pieces = 0;
    OperationTrace trace;
    trace.copyWrote = [&](const std::string& temp) {
        ++pieces;
        EXPECT_EQ(temp, "");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"big.bin"});
    };
    const int dir = ::open(tree.Path("from").c_str(), O_RDONLY | O_DIRECTORY);
    FileAt at;
    at.Dir = dir;
    at.Name = "big.bin";
    at.Path = src;
    std::string copied;
    const OpResult result = CopyFileAtIntoFolder(at, folder, &copied, trace);
    ::close(dir);
    ASSERT_TRUE(result.Ok) << result.Reason;
    EXPECT_GT(pieces, 0);
    EXPECT_EQ(copied, folder + "/big (2).bin");
    EXPECT_EQ(ReadAll(copied), data);
    EXPECT_EQ(ReadAll(folder + "/big.bin"), "older file");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 2);
}

// A name that no longer leads to the file listed is left alone by every
// operation: whatever took its place is somebody else's.
TEST(ListedFile, EveryOperationLeavesAFileThatTookTheListedOnesPlace) {
    TempTree tree;
    const std::string alt = tree.Folder("alt");
    struct Op {
        const char* name;
        std::function<OpResult(const FileAt&)> run;
    };
    const Op ops[] = {
        {"trash", [](const FileAt& f) { return TrashFileAt(f); }},
        {"delete", [](const FileAt& f) { return DeleteFileAt(f); }},
        {"shred", [](const FileAt& f) { return ShredFileAt(f); }},
        {"copy", [&alt](const FileAt& f) { return CopyFileAtIntoFolder(f, alt, nullptr); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        const std::string path = tree.File(std::string("swapped-") + op.name, "listed");
        struct stat listed {};
        ASSERT_EQ(::stat(path.c_str(), &listed), 0);
        const std::string keep = path + ".keep"; // holds the inode, so it is not reused
        ASSERT_EQ(::rename(path.c_str(), keep.c_str()), 0);
        tree.File(std::string("swapped-") + op.name, "somebody else's");
        const int dir = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
        FileAt at;
        at.Dir = dir;
        at.Name = std::string("swapped-") + op.name;
        at.Path = path;
        at.Device = listed.st_dev;
        at.Inode = listed.st_ino;
        const OpResult result = op.run(at);
        ::close(dir);
        EXPECT_FALSE(result.Ok);
        EXPECT_THAT(result.Reason, ::testing::HasSubstr("changed"));
        EXPECT_EQ(ReadAll(path), "somebody else's");
    }
    EXPECT_TRUE(std::filesystem::is_empty(alt));
}

// A file written to after its bytes were compared stays, whatever its date:
// a modification time before 1970 is negative, and was taken for "not
// compared", so such a file went however it had changed.
TEST(ListedFile, AFileWrittenToSinceItsComparisonStaysWhateverItsDate) {
    struct Op {
        const char* name;
        std::function<OpResult(const FileAt&)> run;
    };
    const Op ops[] = {
        {"trash", [](const FileAt& f) { return TrashFileAt(f); }},
        {"delete", [](const FileAt& f) { return DeleteFileAt(f); }},
        {"shred", [](const FileAt& f) { return ShredFileAt(f); }},
    };
    for (const long long seconds : {-631152000LL, 1577836800LL}) { // 1950, 2020
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(op.name) + " of a file dated " + std::to_string(seconds));
            TempTree tree;
            const std::string path = tree.File("dup", "as compared");
            const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            struct stat compared {};
            ASSERT_EQ(::stat(path.c_str(), &compared), 0);
            std::ofstream(path, std::ios::app) << " and written since";
            const int dir = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
            FileAt at;
            at.Dir = dir;
            at.Name = "dup";
            at.Path = path;
            at.Device = compared.st_dev;
            at.Inode = compared.st_ino;
            at.ComparedSize = static_cast<std::uint64_t>(compared.st_size);
            at.ComparedMtimeNs = compared.st_mtim.tv_sec * 1000000000LL + compared.st_mtim.tv_nsec;
            const OpResult result = op.run(at);
            ::close(dir);
            EXPECT_FALSE(result.Ok);
            EXPECT_EQ(ReadAll(path), "as compared and written since");
        }
    }
}

// --- shred -----------------------------------------------------------------

struct Recorded {
    std::vector<std::string> events; // "w<pass> <fill> <bytes>", "f<pass>"
    std::vector<std::string> contentAfterPass;
};

ShredTrace Recording(Recorded& rec, const std::string& path) {
    ShredTrace trace;
    trace.wrote = [&rec](int pass, unsigned char fill, std::size_t bytes) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "w%d %02X %zu", pass, fill, bytes);
        rec.events.emplace_back(buf);
    };
    trace.flushed = [&rec, path](int pass, int fd) {
        rec.events.push_back("f" + std::to_string(pass));
        // What the pass left on disk, through the shredder's own descriptor:
        // the name itself went before the first pass.
        EXPECT_FALSE(Exists(path));
        std::string content(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
        EXPECT_EQ(::pread(fd, content.data(), content.size(), 0),
                  static_cast<ssize_t>(content.size()));
        rec.contentAfterPass.push_back(content);
    };
    return trace;
}

TEST(Shred, FourPassesOfFullBlocksAndTheRemainderThenGoneForGood) {
    TempTree tree;
    const std::string path = tree.File("secret.bin", testsupport::Bytes(10000, 3));
    Recorded rec;
    ASSERT_TRUE(ShredFile(path, Recording(rec, path)).Ok);
    std::vector<std::string> expected;
    const char* fills[] = {"3E", "C1", "3E", "C1"};
    for (int pass = 1; pass <= 4; ++pass) {
        const std::string f = fills[pass - 1];
        expected.push_back("w" + std::to_string(pass) + " " + f + " 4096");
        expected.push_back("w" + std::to_string(pass) + " " + f + " 4096");
        expected.push_back("w" + std::to_string(pass) + " " + f + " 1808");
        expected.push_back("f" + std::to_string(pass));
    }
    EXPECT_EQ(rec.events, expected);
    // What is on disk after each pass: the pass's byte, at the file's length.
    ASSERT_EQ(rec.contentAfterPass.size(), 4u);
    const char bytes[] = {'\x3E', '\xC1', '\x3E', '\xC1'};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rec.contentAfterPass[static_cast<std::size_t>(i)], std::string(10000, bytes[i]));
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(InTrash("secret.bin"), 0);
}

TEST(Shred, EmptyOrMissingFileIsDeletedWithoutAWrite) {
    TempTree tree;
    const std::string empty = tree.File("empty.bin", "");
    Recorded rec;
    EXPECT_TRUE(ShredFile(empty, Recording(rec, empty)).Ok);
    EXPECT_FALSE(Exists(empty));
    EXPECT_TRUE(ShredFile(tree.Path("missing.bin"), Recording(rec, empty)).Ok);
    EXPECT_TRUE(rec.events.empty());
}

TEST(Shred, HardLinkedFileIsOnlyUnlinkedSoItsOtherNameKeepsTheData) {
    TempTree tree;
    const std::string path = tree.File("one.bin", "shared data");
    const std::string other = tree.Path("two.bin");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    Recorded rec;
    EXPECT_TRUE(ShredFile(path, Recording(rec, path)).Ok);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ReadAll(other), "shared data");
}

// Another program links the file while the shredder looks at it: the data
// lives on under that name, so nothing is overwritten.
TEST(Shred, AHardLinkMadeJustBeforeTheNameGoesKeepsTheData) {
    TempTree tree;
    const std::string path = tree.File("one.bin", std::string(9000, 's'));
    const std::string other = tree.Path("elsewhere.bin");
    Recorded rec;
    ShredTrace trace = Recording(rec, path);
    trace.beforeNameGoes = [&] { ASSERT_EQ(::link(path.c_str(), other.c_str()), 0); };
    EXPECT_TRUE(ShredFile(path, trace).Ok);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ReadAll(other), std::string(9000, 's'));
}

// Another program acts on the name between the last look and its removal:
// it renames a file of its own onto it, or writes to the duplicate. The
// name was unlinked all the same, and that file, or the write, was lost.
// Now the name is moved aside and looked at first: what is not the file as
// compared goes back, and nothing is written.
TEST(Shred, WhatTookTheNameOrAWriteJustBeforeTheNameGoesStays) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path, TempTree& tree)> act;
        std::string expected;
    };
    const Case cases[] = {
        {"a file renamed onto the name",
         [](const std::string& path, TempTree& tree) {
             const std::string own = tree.File("own.bin", "the only copy");
             ASSERT_EQ(::rename(own.c_str(), path.c_str()), 0);
         },
         "the only copy"},
        {"a write to the file",
         [](const std::string& path, TempTree&) {
             std::ofstream(path, std::ios::app) << " and written since";
         },
         std::string(5000, 'd') + " and written since"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        const std::string path = tree.File("dup.bin", std::string(5000, 'd'));
        struct stat compared {};
        ASSERT_EQ(::stat(path.c_str(), &compared), 0);
        const int dir = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
        FileAt at;
        at.Dir = dir;
        at.Name = "dup.bin";
        at.Path = path;
        at.Device = compared.st_dev;
        at.Inode = compared.st_ino;
        at.ComparedSize = static_cast<std::uint64_t>(compared.st_size);
        at.ComparedMtimeNs = compared.st_mtim.tv_sec * 1000000000LL + compared.st_mtim.tv_nsec;
        Recorded rec;
        ShredTrace trace = Recording(rec, path);
        trace.beforeNameGoes = [&] { c.act(path, tree); };
        const OpResult result = ShredFileAt(at, trace);
        ::close(dir);
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(rec.events.empty());
        EXPECT_EQ(ReadAll(path), c.expected);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.Root()), {}), 1)
            << "nothing is left aside";
    }
}

TEST(Shred, SymbolicLinkIsNeverFollowedAndEndsWithTheOpenError) {
    TempTree tree;
    const std::string target = tree.File("target.bin", "not mine to shred");
    const std::string link = tree.Path("link.bin");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    try {
        ShredFile(link);
        ADD_FAILURE() << "no error";
    } catch (const FileOperationError& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("Cannot open file \"" + link + "\". "));
    }
    EXPECT_EQ(ReadAll(target), "not mine to shred");
    EXPECT_TRUE(Exists(link));
}

TEST(Shred, FileThatCannotBeOpenedForWritingEndsWithTheOpenError) {
    TempTree tree;
    const std::string path = tree.File("locked.bin", "data");
    testsupport::Immutable lock(path);
    if (!lock.On())
        GTEST_SKIP() << "no immutable files here";
    EXPECT_THROW(ShredFile(path), FileOperationError);
    lock.Release();
    EXPECT_EQ(ReadAll(path), "data");
}

TEST(Shred, FolderThatKeepsTheNameLeavesTheFileUntouched) {
    // The name cannot go (an immutable folder: not even root may remove
    // from it): the removal fails before a single byte is overwritten.
    TempTree tree;
    const std::string path = tree.File("locked/dup.bin", std::string(5000, 'd'));
    testsupport::Immutable lock(tree.Path("locked"));
    if (!lock.On())
        GTEST_SKIP() << "no immutable folders here";
    Recorded rec;
    const OpResult result = ShredFile(path, Recording(rec, path));
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Reason.empty());
    EXPECT_TRUE(rec.events.empty());
    lock.Release();
    EXPECT_EQ(ReadAll(path), std::string(5000, 'd'));
}

// --- shortcuts -------------------------------------------------------------

TEST(Shortcut, LinkToTheAbsoluteTargetUnderTheNameWithLnk) {
    TempTree tree;
    const std::string target = tree.File("Data/a.txt", "kept");
    tree.Folder("Old");
    EXPECT_TRUE(CreateShortcut(target, tree.Path("Old/a.txt"), "", 0, "", ""));
    EXPECT_EQ(ReadLink(tree.Path("Old/a.txt.lnk")), target);
    EXPECT_EQ(ReadAll(tree.Path("Old/a.txt.lnk")), "kept");
}

TEST(Shortcut, RelativeTargetIsMadeAbsolute) {
    TempTree tree;
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(tree.Root());
    tree.File("a.txt", "x");
    const bool made = CreateShortcut("a.txt", tree.Path("b"), "", 0, "", "");
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(made);
    EXPECT_EQ(ReadLink(tree.Path("b.lnk")),
              std::filesystem::canonical(tree.Root()).string() + "/a.txt");
}

TEST(Shortcut, NothingWrittenForAnEmptyNameOrAMissingFolder) {
    TempTree tree;
    const std::string target = tree.File("a.txt", "x");
    EXPECT_FALSE(CreateShortcut(target, "", "", 0, "", ""));
    EXPECT_FALSE(Exists(".lnk"));
    EXPECT_FALSE(CreateShortcut(target, tree.Path("nowhere/a.txt"), "", 0, "", ""));
    EXPECT_FALSE(Exists(tree.Path("nowhere")));
}

// A name that is taken stays as it is: only a link to the very same path
// counts as the link asked for.
TEST(Shortcut, ANameTakenIsNeverReplaced) {
    TempTree tree;
    const std::string first = tree.File("first.txt", "1");
    const std::string second = tree.File("second.txt", "2");
    ASSERT_TRUE(CreateShortcut(first, tree.Path("l"), "", 0, "", ""));
    EXPECT_TRUE(CreateShortcut(first, tree.Path("l"), "", 0, "", "")); // made again
    EXPECT_FALSE(CreateShortcut(second, tree.Path("l"), "", 0, "", ""));
    EXPECT_EQ(ReadLink(tree.Path("l.lnk")), first);
    // The user's own link, relative and pointing elsewhere.
    ASSERT_EQ(::symlink("first.txt", tree.Path("own.lnk").c_str()), 0);
    EXPECT_FALSE(CreateShortcut(second, tree.Path("own"), "", 0, "", ""));
    EXPECT_EQ(ReadLink(tree.Path("own.lnk")), "first.txt");

    const std::string file = tree.File("f.lnk", "user's own file");
    EXPECT_FALSE(CreateShortcut(first, tree.Path("f"), "", 0, "", ""));
    EXPECT_EQ(ReadAll(file), "user's own file");
    tree.Folder("d.lnk");
    EXPECT_FALSE(CreateShortcut(first, tree.Path("d"), "", 0, "", ""));
    EXPECT_TRUE(std::filesystem::is_directory(tree.Path("d.lnk")));
    // No temporary names left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tree.Root()))
        ++entries;
    EXPECT_EQ(entries, 6); // first.txt second.txt l.lnk own.lnk f.lnk d.lnk
}

TEST(Shortcut, WorkingDirectoryIsTheTargetsFolderAndTheRootKeepsItsSeparator) {
    EXPECT_EQ(ShortcutWorkingDirectory("/Data/a.txt"), "/Data");
    EXPECT_EQ(ShortcutWorkingDirectory("/x.bin"), "/");
    EXPECT_EQ(ShortcutWorkingDirectory("/a/b/c"), "/a/b");
    EXPECT_EQ(ShortcutWorkingDirectory("plain"), "");
}

} // namespace
