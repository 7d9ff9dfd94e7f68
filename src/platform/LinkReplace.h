#pragma once
#include "platform/FileOperations.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace platform {

// Makes dup's name a hard link to kept. The link is made under a
// temporary name in dup's folder and swapped with dup's name in one step,
// so the name never goes missing; the file that was swapped out is removed
// only when it is still the one listed, else everything is put back. Both
// must be on one file system, and each name must still lead to its listed
// file.
OpResult ReplaceWithHardLink(const FileAt& kept, const FileAt& dup);

// Lets dup share kept's extents (FIDEDUPERANGE): the kernel compares the
// bytes itself and shares only ranges that are equal. Names, owners and
// times stay. sharedBytes: how much was shared. Fails, changing nothing,
// when the file system cannot share extents or the bytes differ.
OpResult ShareExtents(const FileAt& kept, const FileAt& dup, std::uint64_t& sharedBytes);

// What a hard link would lose of dup: "owner", "mode", "modification time",
// comma-separated; empty when nothing differs from kept.
std::string MetadataDifferences(const struct stat& kept, const struct stat& dup);

// What a hard link would lose of dup's extended attributes, each file
// reached by name in its folder, never through a link: "ACL" (the access
// and default ACLs), "extended attributes" (any other), comma-separated;
// empty when dup's are kept's, or when neither can be read.
std::string AttributeDifferences(int keptDir, const std::string& keptName, int dupDir,
                                 const std::string& dupName);

} // namespace platform
