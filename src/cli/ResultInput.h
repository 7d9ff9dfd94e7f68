#pragma once
// A result written by --format json, read back to act on it (--from): the
// user may have taken files out of groups, or groups out of the result.
#include "search/FoundFiles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ResultLocation {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// One file as the result recorded it.
struct ResultEntry {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modifiedNs; // none: it could not be looked at
};

struct ResultGroup {
    std::string crc;
    std::uint64_t size = 0;
    std::vector<ResultEntry> files;
};

struct ReviewedResult {
    std::vector<ResultLocation> locations;
    std::vector<ResultGroup> groups;
};

// Reads and checks the result file at path. None, with error set, when it
// cannot be read or is not a result this program could have written and a
// user could have edited: wrong types or values, a path outside the
// locations or with "." or ".." steps, a file listed twice, one file (device
// and inode) under two names, a group of fewer than two files.
std::optional<ReviewedResult> ReadResult(const std::string& path, std::string& error);

// The result's files as a store to remove from: each group stays a group of
// its own, its first file first; every file is reached through a folder
// trail from its location down, the location checked to be the folder the
// result was written for. A file that is no longer what the result recorded
// (device, inode, size, modification time) stays out, and so does every
// file of a group whose first file changed; each is told to changed. False,
// with error set and store empty, when nothing may be touched: a location
// is another folder now, or a file's folder is reached only through a link.
bool StoreOfResult(const ReviewedResult& result, quelvo::FoundFiles& store,
                   const std::function<void(const std::string&)>& changed, std::string& error);
