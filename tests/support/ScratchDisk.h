#pragma once
// A small disk for a test: an image file of known bytes attached to a loop
// block device, whose node is the test's to aim at. Needs root and
// losetup; ok() says whether it is there.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

class ScratchDisk {
public:
    explicit ScratchDisk(const std::string& image) : image_(image) {
        std::ofstream(image, std::ios::binary) << std::string(kBytes, 'D');
        FILE* p = ::popen(("losetup --find --show '" + image + "' 2>/dev/null").c_str(), "r");
        if (!p)
            return;
        char line[256] = {};
        if (std::fgets(line, sizeof line, p)) {
            device_ = line;
            device_.erase(device_.find_last_not_of('\n') + 1);
        }
        ::pclose(p);
    }
    ~ScratchDisk() {
        if (ok())
            std::system(("losetup -d '" + device_ + "'").c_str());
    }
    ScratchDisk(const ScratchDisk&) = delete;
    ScratchDisk& operator=(const ScratchDisk&) = delete;

    bool ok() const { return device_.rfind("/dev/", 0) == 0; }
    const std::string& Device() const { return device_; }
    // Whether the disk still holds only the bytes it was made with.
    bool Untouched() const {
        std::string bytes(kBytes + 1, '\0');
        std::ifstream in(image_, std::ios::binary);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes == std::string(kBytes, 'D');
    }

private:
    static constexpr std::size_t kBytes = 64 * 1024;
    std::string image_;
    std::string device_;
};

} // namespace testsupport
