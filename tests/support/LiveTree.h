#pragma once
// Trees a plain path cannot build or hold: mounts, folders deeper than the
// system's path limit, and a changed environment, each undone when the
// object goes.
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

inline bool IsSuperuser() {
    return ::geteuid() == 0;
}

// A mount for the length of a test; detached whatever happens.
class ScopedMount {
public:
    ScopedMount(const std::string& source, const std::string& target, const char* type,
                unsigned long flags = 0, const char* data = nullptr)
        : target_(target) {
        ok_ = ::mount(source.c_str(), target.c_str(), type, flags, data) == 0;
    }
    ~ScopedMount() {
        if (ok_)
            ::umount2(target_.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    bool ok() const { return ok_; }

private:
    std::string target_;
    bool ok_ = false;
};

// An environment variable set (or unset) for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline bool WriteAt(int dirFd, const std::string& name, const std::string& content) {
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return ok;
}

// Makes `levels` nested folders below `top`, each named `name`, one step at
// a time (the full path soon outgrows what the system takes); atLevel runs
// in each new folder (1 = the first). Returns the deepest folder's path.
inline std::string MakeDeepFolders(const std::string& top, int levels, const std::string& name,
                                   const std::function<void(int dirFd, int level)>& atLevel) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = top;
    for (int level = 1; level <= levels && fd >= 0; ++level) {
        ::mkdirat(fd, name.c_str(), 0755);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
        if (fd >= 0 && atLevel)
            atLevel(fd, level);
    }
    if (fd >= 0)
        ::close(fd);
    return path;
}

// Empties a folder of any depth, working from descriptors, not paths.
inline void RemoveContentsAt(int dirFd) {
    const int listFd = ::dup(dirFd);
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub >= 0) {
                RemoveContentsAt(sub);
                ::close(sub);
            }
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

inline void RemoveContents(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    RemoveContentsAt(fd);
    ::close(fd);
}

} // namespace testsupport
