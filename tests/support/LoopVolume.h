#pragma once
// A small file system of a given type in an image file, loop-mounted for
// the length of a test. Needs root and the type's mkfs; ok() says whether
// it is there.
#include <cstdlib>
#include <string>

namespace testsupport {

class LoopVolume {
public:
    // type: "btrfs", "xfs", "ext4"; sizeMiB: the image's size (sparse);
    // options: more mount options ("strictatime").
    LoopVolume(const std::string& image, const std::string& mountPoint, const std::string& type,
               int sizeMiB, const std::string& options = {})
        : mountPoint_(mountPoint) {
        const std::string makeOptions = type == "xfs" ? " -m reflink=1" : "";
        const std::string make = "truncate -s " + std::to_string(sizeMiB) + "M '" + image +
                                 "' && mkfs." + type + makeOptions + " -q '" + image +
                                 "' >/dev/null 2>&1 && mkdir -p '" + mountPoint +
                                 "' && mount -o loop" + (options.empty() ? "" : "," + options) +
                                 " '" + image + "' '" + mountPoint + "' >/dev/null 2>&1";
        ok_ = std::system(make.c_str()) == 0;
    }
    ~LoopVolume() {
        if (ok_)
            std::system(("umount '" + mountPoint_ + "'").c_str());
    }
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;
    bool ok() const { return ok_; }
    const std::string& Root() const { return mountPoint_; }

private:
    std::string mountPoint_;
    bool ok_ = false;
};

} // namespace testsupport
