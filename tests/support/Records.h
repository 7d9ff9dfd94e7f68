#pragma once
// Records as a search leaves them, made from files on disk.
#include "search/Crc32.h"
#include "search/Zoek_Rec.h"

#include <string>

namespace testsupport {

// The record of the file at path: checksum, content key and identity, as
// the search records them; no key when the file cannot be read.
inline quelvo::Zoek_Rec HashedRecord(const std::string& path) {
    quelvo::Zoek_Rec rec;
    rec.FileName = path;
    if (const auto d = quelvo::FileDigestOf(path)) {
        rec.Crc = d->CrcText;
        rec.Size = d->Size;
        rec.Key = d->Key;
        rec.HasKey = true;
        rec.Device = d->Device;
        rec.Inode = d->Inode;
    }
    return rec;
}

} // namespace testsupport
