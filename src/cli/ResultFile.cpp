#include "cli/ResultFile.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of a path ("." for a bare name).
std::string FolderPart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The links of /proc/PID/fd (and /dev/fd, /dev/stdout, which lead there)
// name an open file, which may be a pipe or a terminal, not a path.
bool NamesAnOpenFile(const std::string& path) {
    return path.rfind("/proc/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0;
}

// Follows a chain of symbolic links to the file it ends in, which may not
// exist yet (a link to a file still to be made). `special`: the chain passes
// through a link that names an open file rather than a path to replace.
// False on a loop or an unreadable link.
bool FinalTarget(std::string path, std::string& target, bool& special, std::string& error) {
    special = false;
    for (int hops = 0; hops < 40; ++hops) {
        special = special || NamesAnOpenFile(path);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            error = "cannot follow the link " + path + ": " +
                    std::strerror(n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : FolderPart(path) + "/" + link;
    }
    error = "cannot follow the link " + path + ": " + std::strerror(ELOOP);
    return false;
}

// The mkostemp template of a hidden temporary file beside target. Its
// name is target's own with a leading "." and a random tail, cut short
// where that would pass the folder's longest name: a result may have any
// name the folder takes, and the temporary one only has to be unique.
std::string TemporaryBeside(const std::string& target) {
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    constexpr std::size_t kDecoration = 8; // "." before, ".XXXXXX" after
    const auto room = static_cast<std::size_t>(longest) > kDecoration
                          ? static_cast<std::size_t>(longest) - kDecoration
                          : std::size_t{1};
    if (name.size() > room)
        name.resize(room);
    return (slash == std::string::npos ? std::string() : folder) + "." + name + ".XXXXXX";
}

// Standard output, or a file that is not a regular one (a FIFO, a
// terminal, /dev/stdout): written straight.
bool WriteStraight(const std::string& path, int out, const std::function<void(OutputSink&)>& format,
                   std::string& error) {
    platform::UniqueFd file;
    if (!path.empty()) {
        file.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
        if (!file.valid()) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    OutputSink sink(file.valid() ? file.get() : out);
    format(sink);
    bool ok = sink.Flush();
    int err = sink.Error();
    if (file.valid() && file.Close() != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        error = "cannot write " + (path.empty() ? std::string("standard output") : path) + ": " +
                std::strerror(err);
        return false;
    }
    return true;
}

} // namespace

// A result file is never rewritten in place, where a full disk or a crash
// would leave the old result destroyed and the new one cut off: the result
// goes to a temporary file beside it, is flushed to the disk and then takes
// the old one's place in one step. A link is followed, so the file it names
// gets the result and the link stays.
bool WriteResult(const std::string& path, int out, const std::function<void(OutputSink&)>& format,
                 std::string& error) {
    if (path.empty())
        return WriteStraight(path, out, format, error);
    std::string target;
    bool special = false;
    if (!FinalTarget(path, target, special, error))
        return false;
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (special || (existed && !S_ISREG(st.st_mode)))
        return WriteStraight(path, out, format, error);
    mode_t mode = st.st_mode & 07777;
    if (!existed) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const std::string kept = existed ? " (" + target + " is unchanged)" : "";

    std::string temporary = TemporaryBeside(target);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a temporary file for " + target + ": " + std::strerror(errno) + kept;
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    int err = errno;
    if (ok) {
        OutputSink sink(fd);
        try {
            format(sink);
        } catch (...) {
            ::close(fd);
            ::unlink(temporary.c_str());
            throw;
        }
        ok = sink.Flush();
        err = sink.Error();
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = "cannot write " + target + ": " + std::strerror(err) + kept;
        return false;
    }
    // The new name itself is made lasting too; a failure here loses nothing.
    const int folder = ::open(FolderPart(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
