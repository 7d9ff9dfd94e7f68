#pragma once
#include "search/FolderTrail.h"
#include "search/WalkList.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quelvo {

// The checker of the identity stage: whether each of files (positions in
// list, ascending) is still the file the walk saw - a regular file of the
// same device, inode and size - and its birth time (created). A folder with
// several of the files is opened once and they are looked up by name in it;
// a folder whose paths may be too long to look up is reached through its
// trail in trails (by the scanner's folder index; made by the caller, only
// read here).
//
// Runs on up to `threads` threads, the calling one included; that one calls
// goOn() between files, which services the caller and returns false when
// the run must stop. False when it stopped.
bool CheckStillAsWalked(const WalkList& list, const std::vector<FolderTrailPtr>& trails,
                        unsigned threads, const std::vector<std::uint32_t>& files,
                        std::vector<char>& same, std::vector<std::uint64_t>& created,
                        const std::function<bool()>& goOn);

} // namespace quelvo
