#pragma once
#include "platform/FileOperations.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// The link object itself could not be had. Ends a removal run; on Linux a
// link is a plain symbolic link and this never happens, but a maker that
// stands on a richer link format may raise it.
class LinkObjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Leaves a link to Target named LinkName + ".lnk". An empty LinkName writes
// nothing. On Linux the link is a symbolic link to Target's absolute path.
// Nothing of that name is ever replaced: a link there already to the same
// path counts as made, and anything else (a file, a folder, a link
// elsewhere) fails. Icon, description and arguments have no place in a
// symbolic link. Failures are silent: the result says whether a link now
// stands there.
bool CreateShortcut(const std::string& Target, const std::string& LinkName,
                    const std::string& IconFile, std::int32_t IconIndex,
                    const std::string& Description, const std::string& Arguments);

// The same inside a folder already open and verified: the link takes
// LinkName's last component + ".lnk" in folderFd, whatever the path's
// folders lead to now. The result says why no link stands there.
OpResult CreateShortcutIn(int folderFd, const std::string& Target, const std::string& LinkName);

// Whether CreateShortcutIn could make the link now: its name fits the
// folder's file system and is free, or is a link to Target already. The
// result says why not. Asked before the file the link stands for goes, so
// that a name too long or taken keeps the file where it is.
OpResult ShortcutPlaceFreeIn(int folderFd, const std::string& Target, const std::string& LinkName);

// The working directory a link records for Target: its folder without the
// last separator, except that the root keeps it ("/x" gives "/").
std::string ShortcutWorkingDirectory(const std::string& Target);

// What the removal asks of links, so tests can watch or fail it. The link
// goes into the folder open as folderFd (see CreateShortcutIn).
class ShortcutMaker {
public:
    virtual ~ShortcutMaker() = default;
    virtual OpResult CreateShortcut(int folderFd, const std::string& Target,
                                    const std::string& LinkName, const std::string& IconFile,
                                    std::int32_t IconIndex, const std::string& Description,
                                    const std::string& Arguments) = 0;
    // Whether the link could be made now (see ShortcutPlaceFreeIn).
    virtual OpResult ShortcutPlaceFree(int folderFd, const std::string& Target,
                                       const std::string& LinkName) {
        return ShortcutPlaceFreeIn(folderFd, Target, LinkName);
    }
};

class SymlinkShortcutMaker final : public ShortcutMaker {
public:
    OpResult CreateShortcut(int folderFd, const std::string& Target, const std::string& LinkName,
                            const std::string& /*IconFile*/, std::int32_t /*IconIndex*/,
                            const std::string& /*Description*/,
                            const std::string& /*Arguments*/) override {
        return platform::CreateShortcutIn(folderFd, Target, LinkName);
    }
};

} // namespace platform
