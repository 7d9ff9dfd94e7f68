#pragma once
// Folder trails and deep trees for tests: a trail as the walk would record
// it, and files beyond the system's path-length limit, reached one folder
// at a time.
#include "search/FolderTrail.h"
#include "search/Zoek_Rec.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using quelvo::FolderTrail;
using quelvo::FolderTrailPtr;
using quelvo::Zoek_Rec;

namespace testsupport {

inline std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Opens a folder of any depth one step at a time from "/", never through a
// link; -1 when a step fails.
inline int OpenFolderAt(const std::string& path) {
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& part : Components(path)) {
        const int next =
            ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
    }
    return fd;
}

inline std::string FolderPart(const std::string& path) {
    return path.substr(0, path.find_last_of('/'));
}
inline std::string NamePart(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// The trail the walk records for folder, a folder at or below location: the
// location by its path, then each folder below it with its identity.
inline FolderTrailPtr TrailTo(const std::string& location, const std::string& folder) {
    auto root = std::make_shared<FolderTrail>();
    root->Name = location;
    int fd = ::open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        throw std::runtime_error("cannot open " + location);
    root->Device = st.st_dev;
    root->Inode = st.st_ino;
    FolderTrailPtr trail = root;
    for (const std::string& part : Components(folder.substr(location.size()))) {
        const int next =
            ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0 || ::fstat(next, &st) != 0)
            throw std::runtime_error("cannot open " + part + " under " + location);
        fd = next;
        auto step = std::make_shared<FolderTrail>();
        step->Parent = trail;
        step->Name = part;
        step->Device = st.st_dev;
        step->Inode = st.st_ino;
        trail = step;
    }
    ::close(fd);
    return trail;
}

// Makes a chain of folders below base, each named by repeating c, and
// returns the deepest one's path (longer than the system takes, perhaps).
inline std::string MakeDeepChain(const std::string& base, int levels, std::size_t nameLength,
                                 char c) {
    int fd = OpenFolderAt(base);
    std::string path = base;
    const std::string name(nameLength, c);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        ::mkdirat(fd, name.c_str(), 0755);
        const int next =
            ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    if (fd < 0)
        throw std::runtime_error("cannot make the deep chain");
    ::close(fd);
    return path;
}

inline void WriteAt(const std::string& path, const std::string& content) {
    const int dir = OpenFolderAt(FolderPart(path));
    const int fd = dir < 0 ? -1
                           : ::openat(dir, NamePart(path).c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dir >= 0)
        ::close(dir);
    if (fd < 0 ||
        ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("cannot write a deep file");
    ::close(fd);
}

// The content of a file of any depth; nothing when it is not there.
inline bool ReadAt(const std::string& path, std::string& content) {
    const int dir = OpenFolderAt(FolderPart(path));
    const int fd =
        dir < 0 ? -1 : ::openat(dir, NamePart(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0)
        ::close(dir);
    if (fd < 0)
        return false;
    content.clear();
    char buf[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        content.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return true;
}

inline bool ExistsAt(const std::string& path) {
    const int dir = OpenFolderAt(FolderPart(path));
    if (dir < 0)
        return false;
    struct stat st {};
    const bool there = ::fstatat(dir, NamePart(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dir);
    return there;
}

// Removes everything below the folder open as fd, however deep.
inline void EmptyFolderAt(int fd) {
    const int dup = ::dup(fd);
    DIR* dir = ::fdopendir(dup);
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0)
            continue;
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            EmptyFolderAt(sub);
            ::close(sub);
        }
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
}

// A record as the search makes it, for a file of any depth below location:
// its trail, its identity, and a content key from its bytes.
inline Zoek_Rec WalkRecord(const std::string& location, const std::string& path) {
    Zoek_Rec rec;
    rec.FileName = path;
    rec.Folder = TrailTo(location, FolderPart(path));
    std::string content;
    if (!ReadAt(path, content))
        throw std::runtime_error("cannot read " + path);
    const int dir = OpenFolderAt(FolderPart(path));
    struct stat st {};
    ::fstatat(dir, NamePart(path).c_str(), &st, AT_SYMLINK_NOFOLLOW);
    ::close(dir);
    rec.Device = st.st_dev;
    rec.Inode = st.st_ino;
    rec.Size = content.size();
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : content)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    rec.Key = {h, content.size()};
    char crc[16];
    std::snprintf(crc, sizeof crc, "$%08X", static_cast<unsigned>(h & 0xFFFFFFFFu));
    rec.Crc = crc;
    rec.HasKey = true;
    return rec;
}

} // namespace testsupport
