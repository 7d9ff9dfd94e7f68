#pragma once
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testsupport {

// The desktop trash and the removal journals of the tests' own home
// (support/TestHome.h), as the environment names them now: a test may point
// it elsewhere for a while.
struct TrashHome {
    static std::string TrashFiles() {
        return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files";
    }
    static std::string TrashInfo() {
        return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/info";
    }
    static std::string Journals() { return std::string(std::getenv("XDG_STATE_HOME")) + "/quelvo"; }
};

// The trashed copies whose name starts with the given file name ("a.txt",
// "a.txt.2", ...), their count.
inline int InTrash(const std::string& name) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(TrashHome::TrashFiles(), ec))
        if (entry.path().filename().string().rfind(name, 0) == 0)
            ++n;
    return n;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string out;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        out.append(buf, static_cast<std::size_t>(in.gcount()));
    return out;
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Marks a file or folder immutable: not even root may remove, rename or
// write it, the nearest thing to a file in use. False where the file system
// or the process's rights don't allow it. flag: FS_APPEND_FL marks it
// append-only instead (a folder then takes new names and lets none go).
inline bool SetImmutable(const std::string& path, bool on, int flag = FS_IMMUTABLE_FL) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | flag) : (flags & ~flag);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Clears the immutable mark when it goes, so a failing test leaves nothing
// the temporary folder's clean-up cannot remove.
class Immutable {
public:
    explicit Immutable(std::string path, int flag = FS_IMMUTABLE_FL)
        : path_(std::move(path)), flag_(flag), on_(SetImmutable(path_, true, flag_)) {}
    ~Immutable() { Release(); }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool On() const { return on_; }
    void Release() {
        if (on_)
            SetImmutable(path_, false, flag_);
        on_ = false;
    }

private:
    std::string path_;
    int flag_;
    bool on_;
};

} // namespace testsupport
