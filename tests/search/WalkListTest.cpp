#include "search/WalkList.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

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

} // namespace
