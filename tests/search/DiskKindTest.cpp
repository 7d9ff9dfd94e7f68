#include "search/DiskKind.h"

#include "support/TempTree.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using quelvo::AnyOnRotationalDisk;
using quelvo::OnRotationalDisk;

namespace {

using testsupport::TempTree;

// A sysfs of its own, laid out as the kernel lays it out: /dev/block/M:m
// links to the device's folder, and a partition's folder lies in its disk's.
class DiskKindTest : public ::testing::Test {
protected:
    void Disk(const std::string& name, const std::string& number, const char* rotational) {
        tree.File("sys/block/" + name + "/queue/rotational", std::string(rotational) + "\n");
        Link(number, "../../block/" + name);
    }
    void Partition(const std::string& disk, const std::string& name, const std::string& number) {
        tree.File("sys/block/" + disk + "/" + name + "/partition", "1\n");
        Link(number, "../../block/" + disk + "/" + name);
    }
    void Link(const std::string& number, const std::string& target) {
        std::filesystem::create_directories(tree.Path("sys/dev/block"));
        std::filesystem::create_directory_symlink(target, tree.Path("sys/dev/block/" + number));
    }
    std::string Sys() { return tree.Path("sys"); }
    TempTree tree;
};

TEST_F(DiskKindTest, TellsDisksWithMovingHeadsFromTheRest) {
    Disk("sda", "8:0", "1");
    Partition("sda", "sda1", "8:1");
    Disk("nvme0n1", "259:0", "0");
    Partition("nvme0n1", "nvme0n1p2", "259:2");
    Disk("dm-0", "253:0", "1");
    const struct {
        unsigned major, minor;
        bool rotational;
    } cases[] = {
        {8, 0, true},     // a whole spinning disk
        {8, 1, true},     // a partition on it
        {259, 0, false},  // a solid-state disk
        {259, 2, false},  // a partition on that
        {253, 0, true},   // a device mapper over a spinning disk
        {0, 45, false},   // no block device (tmpfs, Btrfs, overlay)
        {259, 99, false}, // unknown to sysfs
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnRotationalDisk(makedev(c.major, c.minor), Sys()), c.rotational)
            << c.major << ":" << c.minor;
}

TEST_F(DiskKindTest, AnyFolderOnSuchADiskCounts) {
    struct stat st {};
    ASSERT_EQ(::stat(tree.Root().c_str(), &st), 0);
    const std::string here = tree.Root();
    const std::string missing = tree.Path("not-there");
    EXPECT_FALSE(AnyOnRotationalDisk({missing, here}, Sys()));
    Disk("here", std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)), "1");
    EXPECT_TRUE(AnyOnRotationalDisk({missing, here}, Sys()));
    EXPECT_FALSE(AnyOnRotationalDisk({missing}, Sys()));
}

} // namespace
