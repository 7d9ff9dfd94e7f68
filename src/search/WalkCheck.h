#pragma once
#include "search/FolderTrail.h"
#include "search/WalkList.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quelvo {

// What the identity stage's look found of a file besides its identity.
struct CheckedTimes {
    std::uint64_t Created = 0; // as ScannedFile::Created
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0; // 0: the file could not be looked at
};

// The checker of the identity stage: whether each of files (positions in
// list, ascending) is still the file the walk saw - a regular file of the
// same device, inode and size - and its times. A folder with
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
                        std::vector<char>& same, std::vector<CheckedTimes>& times,
                        const std::function<bool()>& goOn);

} // namespace quelvo
