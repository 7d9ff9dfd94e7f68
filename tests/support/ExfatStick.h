#pragma once
// An exFAT image, as on a USB stick or SD card, attached to a loop device
// and mounted through exfat-fuse for the length of a test. Needs root,
// /dev/fuse, mkfs.exfat (exfatprogs) and mount.exfat-fuse (exfat-fuse);
// Missing() says what is not there.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

class ExfatStick {
public:
    ExfatStick(const std::string& image, const std::string& mountPoint) : mountPoint_(mountPoint) {
        if (::geteuid() != 0) {
            missing_ = "attaching and mounting an image needs the superuser";
            return;
        }
        if (std::system("command -v mkfs.exfat >/dev/null 2>&1 && "
                        "command -v mount.exfat-fuse >/dev/null 2>&1") != 0 ||
            ::access("/dev/fuse", R_OK | W_OK) != 0) {
            missing_ = "mkfs.exfat (exfatprogs), mount.exfat-fuse (exfat-fuse) or /dev/fuse "
                       "is missing";
            return;
        }
        if (std::system(("truncate -s 16M '" + image + "' && mkfs.exfat '" + image +
                         "' >/dev/null 2>&1 && mkdir -p '" + mountPoint + "'")
                            .c_str()) != 0) {
            missing_ = "the exFAT image could not be made";
            return;
        }
        if (FILE* p = ::popen(("losetup -f --show '" + image + "'").c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, p))
                device_ = line;
            ::pclose(p);
        }
        while (!device_.empty() && device_.back() == '\n')
            device_.pop_back();
        if (device_.empty())
            missing_ = "no loop device could be attached";
        else if (!Mount())
            missing_ = "exfat-fuse could not mount the image";
    }
    ~ExfatStick() {
        if (mounted_)
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        if (!device_.empty())
            std::system(("losetup -d " + device_ + " 2>/dev/null").c_str());
    }
    ExfatStick(const ExfatStick&) = delete;
    ExfatStick& operator=(const ExfatStick&) = delete;

    // Empty when the stick is mounted; otherwise why not.
    const std::string& Missing() const { return missing_; }
    const std::string& Root() const { return mountPoint_; }

    // Unmounts and mounts again: every file is looked up anew.
    bool Remount() {
        if (::umount(mountPoint_.c_str()) != 0)
            return false;
        mounted_ = false;
        return Mount();
    }

private:
    bool Mount() {
        // The last mount's daemon may hold the device a moment longer.
        for (int tries = 0; tries < 50 && !mounted_; ++tries) {
            mounted_ = std::system(("mount.exfat-fuse " + device_ + " '" + mountPoint_ +
                                    "' >/dev/null 2>&1")
                                       .c_str()) == 0;
            if (!mounted_)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return mounted_;
    }

    std::string mountPoint_, device_, missing_;
    bool mounted_ = false;
};

} // namespace testsupport
