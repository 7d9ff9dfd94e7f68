#include "search/WalkList.h"

#include "search/WalkCheck.h"
#include "support/TempTree.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using quelvo::CheckStillAsWalked;
using quelvo::ScannedFile;
using quelvo::WalkList;

namespace {

ScannedFile FileOf(std::uint64_t size, std::uint64_t device, std::uint32_t folder) {
    ScannedFile f;
    f.Size = size;
    f.Device = device;
    f.Inode = size + 1000;
    f.Folder = folder;
    return f;
}

TEST(WalkList, KeepsEachFolderOnceAndGivesPathsBack) {
    WalkList list;
    EXPECT_EQ(list.Add("/a/one", FileOf(1, 7, 0)), 0u);
    EXPECT_EQ(list.Add("/a/two", FileOf(2, 7, 0)), 1u);
    EXPECT_EQ(list.Add("/a/b/three", FileOf(3, 9, 1)), 2u);
    EXPECT_EQ(list.Add("/a/four", FileOf(4, 7, 0)), 3u); // back in /a, after /a/b
    ASSERT_EQ(list.Size(), 4u);
    EXPECT_EQ(list[0].Folder, list[1].Folder);
    EXPECT_NE(list[1].Folder, list[2].Folder);
    const char* expected[] = {"/a/one", "/a/two", "/a/b/three", "/a/four"};
    for (std::size_t i = 0; i < list.Size(); ++i) {
        EXPECT_EQ(list.FullPath(list[i]), expected[i]);
        EXPECT_EQ(list[i].Size, i + 1);
        EXPECT_EQ(list[i].Inode, i + 1001);
    }
    EXPECT_STREQ(list.FolderOf(list[2]), "/a/b/");
    EXPECT_STREQ(list.NameOf(list[2]), "three");
    EXPECT_EQ(list.DeviceOf(list[2]), 9u);
    EXPECT_EQ(list.DeviceOf(list[3]), 7u);
    EXPECT_EQ(list.ScanFolderOf(list[2]), 1u);
    EXPECT_FALSE(list.TooLong(list[0]));

    // The entries go, the paths stay for the copies made before.
    const WalkList::Entry kept = list[2];
    list.DropEntries();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.FullPath(kept), "/a/b/three");
}

TEST(WalkList, APathBeyondTheSystemsLimitIsMarkedTooLong) {
    WalkList list;
    const std::string folder = "/" + std::string(PATH_MAX - 10, 'd') + "/";
    list.Add(folder + "short", FileOf(1, 1, 0));
    list.Add(folder + std::string(20, 'n'), FileOf(2, 1, 0));
    EXPECT_TRUE(list.MayBeTooLong(list[0]));
    EXPECT_FALSE(list.TooLong(list[0]));
    EXPECT_TRUE(list.TooLong(list[1]));
    EXPECT_EQ(list.FullPath(list[1]).size(), folder.size() + 20);
}

// A folder thousands of levels down has a path longer than the store's
// blocks: it is kept all the same, and so are the paths around it.
TEST(WalkList, KeepsAPathLongerThanAStoreBlock) {
    WalkList list;
    const std::string before = "/a/" + std::string(1000, 'b');
    const std::string deep = "/" + std::string(std::size_t{3} << 20, 'd') + "/";
    list.Add(before, FileOf(1, 1, 0));
    list.Add(deep + "far", FileOf(2, 1, 1));
    list.Add("/a/near", FileOf(3, 1, 2));
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.FullPath(list[0]), before);
    EXPECT_EQ(list.FullPath(list[1]), deep + "far");
    EXPECT_EQ(list.FullPath(list[2]), "/a/near");
    EXPECT_TRUE(list.TooLong(list[1]));
}

// The walk's view of a file, as the scanner would report it.
ScannedFile Scanned(const std::string& path, std::uint32_t folder) { // path: written already
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    ScannedFile f;
    f.Size = static_cast<std::uint64_t>(st.st_size);
    f.Device = static_cast<std::uint64_t>(st.st_dev);
    f.Inode = static_cast<std::uint64_t>(st.st_ino);
    f.Folder = folder;
    return f;
}

TEST(CheckStillAsWalked, FindsEveryKindOfChangeAndStopsWhenAsked) {
    testsupport::TempTree t;
    WalkList list;
    // a: untouched; b: grew; c: replaced by another file of its size;
    // d: gone; e, f: in a folder that went away; g: alone in its folder.
    const auto add = [&](const std::string& name, std::uint32_t folder) {
        const std::string path = t.File(name, "1234");
        list.Add(path, Scanned(path, folder));
    };
    for (const char* name : {"a", "b", "c", "d"})
        add(name, 0);
    add("sub/e", 1);
    add("sub/f", 1);
    add("one/g", 2);
    t.File("b", "12345");
    ASSERT_EQ(::rename(t.File("c2", "abcd").c_str(), t.Path("c").c_str()), 0);
    ASSERT_EQ(::unlink(t.Path("d").c_str()), 0);
    ASSERT_EQ(::rename(t.Path("sub").c_str(), t.Path("moved").c_str()), 0);

    const std::vector<std::uint32_t> files = {0, 1, 2, 3, 4, 5, 6};
    std::vector<char> same;
    std::vector<quelvo::CheckedTimes> created;
    int calls = 0;
    ASSERT_TRUE(CheckStillAsWalked(list, {}, 2, files, same, created, [&] {
        ++calls;
        return true;
    }));
    EXPECT_EQ(same, (std::vector<char>{1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(calls, 8); // after each file, and once at the end

    EXPECT_FALSE(CheckStillAsWalked(list, {}, 2, files, same, created, [] { return false; }));
}

} // namespace
