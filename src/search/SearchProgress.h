#pragma once
#include <cstdint>
#include <string>

namespace quelvo {

// Where a run is.
enum class SearchPhase { Idle, Walk, SizePass, ChecksumPass, MediaTest };

// A run's progress as plain data, updated on the run's thread. The front
// ends turn it into words: StatusText() for the status line, counters as
// they like.
struct SearchProgress {
    SearchPhase Phase = SearchPhase::Idle;
    std::uint64_t FilesFound = 0;  // records appended by the walk
    std::uint64_t FilesToHash = 0; // files whose size has a twin
    std::uint64_t FilesHashed = 0; // of those, done (or ruled out)
    std::uint64_t BytesHashed = 0; // bytes read for checksums

    // The subject of the status line as last shown: the folder or file the
    // walk is at, or the file a pass examined last, with its size (size
    // pass) or CRC-32 (checksum pass).
    std::string Path;
    std::uint64_t Size = 0;
    std::uint32_t Crc32 = 0;
};

// The status line for the subject: "Searching in %s..." during the walk,
// "Comparing : <path> Size : <size text>" in the size pass, "Comparing :
// <path> CRC-32 : <crc text>" in the checksum pass; empty otherwise.
std::string StatusText(const SearchProgress& progress, char decimalSeparator);

} // namespace quelvo
