#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

namespace quelvo {

// Tells whether a file lies in a desktop trash: below the user's trash
// (found by identity, as the walk finds it), below a "Trash" folder laid out
// as a trash (files/ and info/ in it), or below a mounted drive's ".Trash" or
// ".Trash-UID" folder. A folder the user names as a location is walked even
// when it is one of these, so the removal asks again before it keeps a copy
// there. Folders are looked at with every link resolved; each folder's answer
// is kept for the life of the object.
class TrashPlace {
public:
    TrashPlace();
    bool Holds(const std::string& path);

private:
    bool FolderInTrash(const std::string& folder);
    bool haveUserTrash_ = false;
    std::uint64_t trashDevice_ = 0;
    std::uint64_t trashInode_ = 0;
    std::unordered_map<std::string, bool> folders_;
};

} // namespace quelvo
