/*
 * Decides whether a file is in a trash by resolving its folder to a canonical path and climbing
 * from there towards the root until one ancestor matches. The constructor records the user trash's
 * device and inode once, and the climb compares each ancestor against them. Answers are cached by
 * the folder text as given, so files sharing a folder cost one climb.
 */
#include "removal/TrashPlace.h"

#include "search/FolderReaders.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvo {

namespace {

// Uses lstat, so a symbolic link to a folder does not count.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TrashPlace::TrashPlace() {
    std::string trash;
    // A relative XDG_DATA_HOME is passed over in favour of HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        trash = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        trash = std::string(home) + "/.local/share";
    } else {
        return;
    }
    trash += "/Trash";
    struct stat st {};
    if (::stat(trash.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        haveUserTrash_ = true;
        trashDevice_ = static_cast<std::uint64_t>(st.st_dev);
        trashInode_ = static_cast<std::uint64_t>(st.st_ino);
    }
}

bool TrashPlace::Holds(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/", "/x/a.txt" gives "/x".
    std::string folder = slash == std::string::npos ? std::string(".")
                         : slash == 0               ? std::string("/")
                                                    : path.substr(0, slash);
    return FolderInTrash(folder);
}

bool TrashPlace::FolderInTrash(const std::string& folder) {
    if (const auto known = folders_.find(folder); known != folders_.end())
        return known->second;
    bool inTrash = false;
    // Every link resolved: a trash reached through a link is no less one.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        const std::string canonical = real;
        std::free(real);
        std::size_t end = canonical.size();
        // For "/m/Trash/files", end goes 14, 8, 2, 0 unless a match stops it; the root itself is
        // not tested.
        while (!inTrash && end > 1) {
            const std::string prefix = canonical.substr(0, end);
            const std::size_t slash = prefix.rfind('/');
            const std::string name = prefix.substr(slash + 1);
            struct stat st {};
            const bool userTrash = haveUserTrash_ && ::stat(prefix.c_str(), &st) == 0 &&
                                   static_cast<std::uint64_t>(st.st_dev) == trashDevice_ &&
                                   static_cast<std::uint64_t>(st.st_ino) == trashInode_;
            inTrash =
                userTrash || IsTopTrashName(name) ||
                (name == "Trash" && IsFolder(prefix + "/files") && IsFolder(prefix + "/info"));
            end = slash;
        }
    }
    // A folder that could not be resolved is remembered as false too.
    folders_.emplace(folder, inTrash);
    return inTrash;
}

} // namespace quelvo
