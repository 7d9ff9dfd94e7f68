#pragma once
#include "search/FolderTrail.h"
#include "search/SparseText.h"

#include <compare>
#include <cstdint>
#include <string>

namespace quelvo {

// The 128-bit content key that travels with the CRC-32. CRC-32 alone lets two
// different files of one size share a checksum text; the removal would then
// delete a unique file. Twins must agree on size, CRC text and this key.
struct ContentKey {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend auto operator<=>(const ContentKey&, const ContentKey&) = default;
};

// One found file. The first nine fields are the record as the program shows,
// saves and sorts it; texts are raw bytes, never re-encoded. A result can
// hold hundreds of thousands of records: the texts that files mode leaves
// empty take a pointer each (SparseText), not a whole string.
struct Zoek_Rec {
    std::string FileName;      // full path as the scanner reports it
    std::string SizeText;      // size in kilobytes, see SizeText()
    std::string Crc;           // "$" + eight upper-case hex digits; empty until hashed
    std::uint64_t Created = 0; // Windows file time (100 ns since 1601-01-01 UTC), 0 if unknown
    SparseText Category;       // shown in the "Category" column; nothing writes it
    SparseText Artist;         // ID3v1 texts, media mode only
    SparseText Album;
    SparseText Song;
    SparseText Year;

    // Engine bookkeeping, never shown: the facts twins are decided on.
    std::uint64_t Size = 0;   // bytes, all 64 bits
    std::uint64_t Device = 0; // identity of the file when it was listed
    std::uint64_t Inode = 0;
    // Modification and status change times (ns since 1970) the search saw;
    // ChangedNs 0: unknown (no real file has that change time), and then
    // neither is looked at.
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
    bool HasKey = false; // false: no checksum could be computed
    ContentKey Key;
    SparseText MediaKey; // media mode: the comparison key built at recording
    // The folders from the search location down to the file's folder, as
    // the walk met them. Null for a record no walk made: the file is then
    // reached through its path, step by step, without following links.
    FolderTrailPtr Folder;
};

} // namespace quelvo
