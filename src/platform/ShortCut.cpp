#include "platform/ShortCut.h"

#include "platform/SystemText.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return path;
    std::vector<char> buf(PATH_MAX);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            return path;
        buf.resize(buf.size() * 2);
    }
    std::string cwd(buf.data());
    return cwd + (cwd.back() == '/' ? "" : "/") + path;
}

// Whether the name is free or holds a link of ours to replace; false with
// errno set otherwise (EEXIST for somebody's file or folder).
bool IsSymlinkOrMissing(int dir, const std::string& name, bool& missing) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        missing = errno == ENOENT;
        return missing;
    }
    missing = false;
    if (S_ISLNK(st.st_mode))
        return true;
    errno = EEXIST;
    return false;
}

std::string LastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

OpResult Failed(int err) {
    return OpResult::Failure(SystemText(err));
}

} // namespace

std::string ShortcutWorkingDirectory(const std::string& Target) {
    const auto slash = Target.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return Target.substr(0, slash);
}

OpResult CreateShortcutIn(int folderFd, const std::string& Target, const std::string& LinkName) {
    if (LinkName.empty() || Target.empty())
        return OpResult::Failure("no name for the link");
    const std::string link = LastComponent(LinkName) + ".lnk";
    const std::string target = Absolute(Target);
    bool missing = false;
    if (!IsSymlinkOrMissing(folderFd, link, missing))
        return Failed(errno); // a file or folder of that name is the user's, not ours
    if (missing && ::symlinkat(target.c_str(), folderFd, link.c_str()) == 0)
        return OpResult::Success();
    if (missing && errno != EEXIST)
        return Failed(errno);
    // Replace the old link by renaming a new one over it: rename never
    // follows or merges, and the name is never without a link meanwhile.
    static std::atomic<unsigned> counter{0};
    const std::string temp = ".quelvo-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".lnk";
    if (::symlinkat(target.c_str(), folderFd, temp.c_str()) != 0)
        return Failed(errno);
    if (!IsSymlinkOrMissing(folderFd, link, missing) ||
        ::renameat(folderFd, temp.c_str(), folderFd, link.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(folderFd, temp.c_str(), 0);
        return Failed(err);
    }
    return OpResult::Success();
}

bool CreateShortcut(const std::string& Target, const std::string& LinkName,
                    const std::string& /*IconFile*/, std::int32_t /*IconIndex*/,
                    const std::string& /*Description*/, const std::string& /*Arguments*/) {
    if (LinkName.empty() || Target.empty())
        return false;
    const auto slash = LinkName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : LinkName.substr(0, slash);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;
    return CreateShortcutIn(dir.get(), Target, LinkName).Ok;
}

} // namespace platform
