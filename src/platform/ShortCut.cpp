#include "platform/ShortCut.h"

#include <atomic>
#include <cerrno>
#include <climits>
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

bool IsSymlinkOrMissing(const std::string& path, bool& missing) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        missing = errno == ENOENT;
        return missing;
    }
    missing = false;
    return S_ISLNK(st.st_mode);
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

bool CreateShortcut(const std::string& Target, const std::string& LinkName,
                    const std::string& /*IconFile*/, std::int32_t /*IconIndex*/,
                    const std::string& /*Description*/, const std::string& /*Arguments*/) {
    if (LinkName.empty() || Target.empty())
        return false;
    const std::string link = LinkName + ".lnk";
    const std::string target = Absolute(Target);
    bool missing = false;
    if (!IsSymlinkOrMissing(link, missing))
        return false; // a file or folder of that name is the user's, not ours
    if (missing && ::symlink(target.c_str(), link.c_str()) == 0)
        return true;
    if (missing && errno != EEXIST)
        return false;
    // Replace the old link by renaming a new one over it: rename never
    // follows or merges, and the name is never without a link meanwhile.
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        link + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    if (::symlink(target.c_str(), temp.c_str()) != 0)
        return false;
    if (!IsSymlinkOrMissing(link, missing) || ::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace platform
