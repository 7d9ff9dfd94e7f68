#pragma once
#include "FillText.h"
#include "platform/UniqueFd.h"
#include "search/Zoek_Rec.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quelvo {

// A record's file as reached after the walk: its folder opened through the
// record's trail (or, for a record no walk made, step by step from "/"
// without following links), and what its name leads to now.
struct ReachedFile {
    platform::UniqueFd Dir;
    FolderTrailPtr Trail;
    std::string Name;
    bool Found = false; // the name exists in the folder
    int Error = 0;      // errno of the look at the name, when !Found
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool Regular = false;
    std::uint64_t Size = 0;
    std::uint64_t Created = 0;   // birth time as Zoek_Rec::Created has it; 0 unknown
    std::int64_t ModifiedNs = 0; // as Zoek_Rec has them
    std::int64_t ChangedNs = 0;
    // Modification time (ns) of the file whose bytes were compared, as the
    // compare's own handle saw it before reading; none before a compare.
    std::optional<std::int64_t> ComparedMtimeNs;
    std::uint64_t ComparedSize = 0;
};

// Opens the folder of rec and looks at its name there. Returns the reason
// when the folder cannot be reached (changed since the search, gone,
// unreadable); a missing name is not an error here (see Found).
std::optional<std::string> ReachFile(const Zoek_Rec& rec, ReachedFile& out);

// Whether the file the name leads to is still the one the record lists
// (always true when the record holds no identity). Device and inode alone
// do not tell: a file made after the listed one was removed often gets its
// inode number, so a birth time known on both sides must agree as well.
bool IsListedFile(const Zoek_Rec& rec, const ReachedFile& file);

// The last look at a duplicate right before it goes.
struct Verdict {
    // The message that explains why the duplicate must stay.
    std::optional<std::string> Refusal;
    // Media mode only: false when the duplicate's bytes differ from the
    // kept copy's (files mode refuses such a duplicate instead).
    bool SameBytes = true;
    // The two files as compared, the kept copy under a shared lock and the
    // duplicate under an exclusive one (flock), held for as long as the
    // verdict is: another removal that would keep the duplicate and remove
    // the kept copy (opposite keep rules, run at the same time) is refused
    // instead of taking the last copy. Media mode holds them for a pair
    // whose bytes differ too.
    platform::UniqueFd KeptLock;
    platform::UniqueFd DuplicateLock;
};

// The search may be long past, and files change. Both files are reached
// through their trails; the duplicate's folder stays open in dupOut, so
// that the removal acts on exactly what was compared.
//   Both modes: both files exist as regular files, are still the files the
//   search listed, and are not one file (same path, or same device and
//   inode).
//   Files mode: the duplicate's bytes equal the kept copy's now.
//   Media mode: the bytes are compared too; a difference is told, not
//   refused (the caller decides what may happen to such a file), once both
//   files still show the times the walk recorded when it read their tags.
// pump is called now and then during a long comparison (about every 15 ms).
// keptOut, when given, receives the kept copy's folder the same way.
Verdict VerifyDuplicate(const Zoek_Rec& kept, const Zoek_Rec& duplicate, bool filesMode,
                        const std::function<void()>& pump, ReachedFile& dupOut,
                        ReachedFile* keptOut = nullptr);

// The refusal alone, for a caller that does not act.
std::optional<std::string> CheckBeforeRemoval(const Zoek_Rec& kept, const Zoek_Rec& duplicate,
                                              bool filesMode,
                                              const std::function<void()>& pump = {});

} // namespace quelvo
