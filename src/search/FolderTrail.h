#pragma once
#include "platform/PathParts.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quelvo {

// The folders from a search location down to one folder, as the walk met
// them: each step's name and identity. Whatever touches a file after the
// walk (the last comparison, a removal, a link, a copy) reaches it through
// this trail, one verified step at a time, never through its path: a folder
// that someone swapped for a link, or for another folder, since the walk
// cannot redirect the act to a file outside the searched folders, and depth
// never runs into the system's path-length limit.
struct FolderTrail {
    std::shared_ptr<const FolderTrail> Parent; // null: this is the location
    // The location: its path as the user named it. Below it: one name.
    std::string Name;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;

    // The folder's full path, without a trailing separator (except "/").
    std::string Path() const;
};

using FolderTrailPtr = std::shared_ptr<const FolderTrail>;

// A trail's folder opened, or why not.
struct TrailOpen {
    platform::UniqueFd Fd;
    int Error = 0;        // errno of the step that failed
    bool Changed = false; // a step is no longer the folder the walk met
    std::string Reason;   // for the user, when !Fd.valid()
};

// Opens the folder at the end of trail (O_RDONLY | O_DIRECTORY): the
// location by the path the user gave (a link there is followed, as named),
// then every step below it relative to the one before, never following a
// link (openat2 with RESOLVE_NO_SYMLINKS where the kernel has it, O_NOFOLLOW
// otherwise). Each step's (device, inode) must still be what the walk saw.
TrailOpen OpenTrail(const FolderTrail& trail);

// A trail for a path that no walk recorded (a record made by hand): every
// step from "/" is taken without following links, and no identity is
// checked (Device and Inode 0 mean "not recorded").
FolderTrailPtr TrailOfUncheckedPath(const std::string& folderPath);

using platform::BaseNameOf;
using platform::FolderOf;

} // namespace quelvo
