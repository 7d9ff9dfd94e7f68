#include "platform/ShortCut.h"

#include "platform/SystemText.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// Whether the name is free; false with errno set otherwise (EEXIST).
// `linkTo` gets the target of a symbolic link that holds the name.
bool IsMissing(int dir, const std::string& name, std::string& linkTo) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT; // errno tells why, when not
    linkTo.clear();
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> buf(static_cast<std::size_t>(st.st_size) + 2);
        const ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size());
        if (n >= 0 && static_cast<std::size_t>(n) < buf.size())
            linkTo.assign(buf.data(), static_cast<std::size_t>(n));
    }
    errno = EEXIST;
    return false;
}

std::string LastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr const char* kNameTaken = "a file, folder or link of that name is already there";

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

namespace {

// How the name stands: free (nothing there), taken, or already the link
// asked for. `result` says why not, when the name cannot be had.
enum class Place { Free, Made, Unusable };

Place LookAtPlace(int folderFd, const std::string& link, const std::string& target,
                  OpResult& result) {
    // A link already there to the same file is the one asked for (a run
    // made again). Anything else of that name, a symbolic link included,
    // is somebody's and stays: nothing here can tell a link of ours from
    // one the user made.
    std::string linkTo;
    if (IsMissing(folderFd, link, linkTo))
        return Place::Free;
    if (errno != EEXIST) {
        result = Failed(errno); // a name too long, a folder gone...
        return Place::Unusable;
    }
    if (linkTo == target)
        return Place::Made;
    result = OpResult::Failure(kNameTaken);
    return Place::Unusable;
}

// Whether the folder's file system can hold a symbolic link at all. FAT
// and exFAT (USB sticks, SD cards) cannot; a FUSE or SMB file system may
// or may not, and only an attempt tells: a link under a name of our own,
// removed at once. Any other file system is taken to hold links.
OpResult HoldsLinks(int folderFd) {
    struct statfs fs {};
    if (::fstatfs(folderFd, &fs) != 0)
        return Failed(errno);
    constexpr const char* kNoLinks = "this file system cannot hold symbolic links";
    const auto type = static_cast<std::uint64_t>(fs.f_type) & 0xFFFFFFFFu;
    if (type == MSDOS_SUPER_MAGIC || type == EXFAT_SUPER_MAGIC)
        return OpResult::Failure(kNoLinks);
    constexpr std::uint64_t kCifsMagic = 0xFF534D42, kSmb2Magic = 0xFE534D42;
    if (type != FUSE_SUPER_MAGIC && type != kCifsMagic && type != kSmb2Magic)
        return OpResult::Success();
    static std::atomic<unsigned> probes{0};
    const std::string probe =
        ".quelvo-link-probe-" + std::to_string(::getpid()) + "-" + std::to_string(probes++);
    if (::symlinkat(".", folderFd, probe.c_str()) != 0) {
        const int err = errno;
        return err == EPERM || err == ENOSYS || err == EOPNOTSUPP ? OpResult::Failure(kNoLinks)
                                                                  : Failed(err);
    }
    ::unlinkat(folderFd, probe.c_str(), 0);
    return OpResult::Success();
}

} // namespace

OpResult ShortcutPlaceFreeIn(int folderFd, const std::string& Target, const std::string& LinkName) {
    if (LinkName.empty() || Target.empty())
        return OpResult::Failure("no name for the link");
    OpResult result = OpResult::Success();
    if (LookAtPlace(folderFd, LastComponent(LinkName) + ".lnk", Absolute(Target), result) ==
        Place::Free)
        return HoldsLinks(folderFd);
    return result;
}

OpResult CreateShortcutIn(int folderFd, const std::string& Target, const std::string& LinkName) {
    if (LinkName.empty() || Target.empty())
        return OpResult::Failure("no name for the link");
    const std::string link = LastComponent(LinkName) + ".lnk";
    const std::string target = Absolute(Target);
    OpResult result = OpResult::Success();
    switch (LookAtPlace(folderFd, link, target, result)) {
    case Place::Free:
        break;
    case Place::Made:
        return OpResult::Success();
    case Place::Unusable:
        return result;
    }
    if (::symlinkat(target.c_str(), folderFd, link.c_str()) == 0)
        return OpResult::Success();
    if (errno == EEXIST)
        return OpResult::Failure(kNameTaken); // made meanwhile, by somebody else
    return Failed(errno);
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
