/*
 * Turns a chain of folder steps into one open descriptor, going down from the search location a
 * single name at a time. OpenTrail opens the first step by its path and each later one through
 * OpenStep, relative to the descriptor before it, and compares recorded identities along the way.
 * A failure ends the walk at that step and leaves Fd unset, with the reason in the result.
 * TrailOfUncheckedPath builds such a chain from plain text, with no identities to compare.
 */
#include "search/FolderTrail.h"

#include "platform/SystemText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace quelvo {

namespace {

using platform::UniqueFd;

// One step down, never through a link. openat2 also refuses a magic link
// such as /proc/self/fd/N; older kernels take O_NOFOLLOW, which covers a
// single name as well.
int OpenStep(int parentFd, const char* name) {
    static bool noOpenat2 = false;
    if (!noOpenat2) {
        struct open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        const long fd = ::syscall(SYS_openat2, parentFd, name, &how, sizeof how);
        // Only ENOSYS and EPERM lead to the fallback; any other failure is an answer about the
        // folder itself and returns with errno intact for OpenTrail to read.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return static_cast<int>(fd);
        noOpenat2 = true; // seccomp or an old kernel: the plain call from now on
    }
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

bool Recorded(const FolderTrail& step) {
    return step.Device != 0 || step.Inode != 0;
}

std::string StepFailed(const std::string& path, int err) {
    return path + ": " + platform::SystemText(err);
}

} // namespace

std::string FolderTrail::Path() const {
    if (!Parent)
        return Name;
    std::string parent = Parent->Path();
    // A location of "/" already ends in the separator: "/" and "a" give "/a", while "/a" and "b"
    // give "/a/b".
    if (parent.empty() || parent.back() != '/')
        parent.push_back('/');
    return parent + Name;
}

TrailOpen OpenTrail(const FolderTrail& trail) {
    std::vector<const FolderTrail*> steps;
    // Parent links lead upwards, so the steps are gathered deepest first and then walked in
    // reverse.
    for (const FolderTrail* s = &trail; s; s = s->Parent.get())
        steps.push_back(s);
    TrailOpen out;
    UniqueFd current;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const FolderTrail& step = **it;
        const int fd = current.valid() ? OpenStep(current.get(), step.Name.c_str())
                                       : ::open(step.Name.c_str(),
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            out.Error = errno;
            // A link or a file where the walk met a folder: the folder changed.
            out.Changed = errno == ELOOP || errno == ENOTDIR || errno == EXDEV;
            out.Reason = out.Changed ? step.Path() + ": the folder changed since the search"
                                     : StepFailed(step.Path(), out.Error);
            return out;
        }
        current.reset(fd);
        if (Recorded(step)) {
            struct stat st {};
            // Asked of the open descriptor, not the path, so the identity compared belongs to the
            // very folder the next step starts from.
            if (::fstat(fd, &st) != 0) {
                out.Error = errno;
                out.Reason = StepFailed(step.Path(), out.Error);
                return out;
            }
            if (static_cast<std::uint64_t>(st.st_dev) != step.Device ||
                static_cast<std::uint64_t>(st.st_ino) != step.Inode) {
                out.Changed = true;
                // No system call failed here, so the error code is set by hand.
                out.Error = ESTALE;
                out.Reason = step.Path() + ": the folder changed since the search";
                return out;
            }
        }
    }
    out.Fd = std::move(current);
    return out;
}

FolderTrailPtr TrailOfUncheckedPath(const std::string& folderPath) {
    auto root = std::make_shared<FolderTrail>();
    root->Name.assign(1, !folderPath.empty() && folderPath[0] == '/' ? '/' : '.');
    FolderTrailPtr trail = root;
    std::size_t at = 0;
    while (at < folderPath.size()) {
        const std::size_t slash = folderPath.find('/', at);
        const std::size_t end = slash == std::string::npos ? folderPath.size() : slash;
        // "/a//b" gives the steps "/", "a" and "b": the empty pieces between slashes are dropped.
        // An empty path leaves only ".".
        if (end > at) {
            auto step = std::make_shared<FolderTrail>();
            step->Parent = trail;
            step->Name = folderPath.substr(at, end - at);
            trail = step;
        }
        at = end + 1;
    }
    return trail;
}

} // namespace quelvo
