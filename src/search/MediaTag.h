#pragma once
#include <string>

namespace quelvo {

// The four ID3v1 texts the media comparison uses. Empty when the file cannot
// be opened, is shorter than 128 bytes or carries no "TAG" marker.
struct Id3v1Tag {
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Year;
};

// Reads the last 128 bytes. A field's text is its bytes up to the first zero
// byte (or the whole width); bytes are kept as they are and nothing is
// trimmed, so "Abba  " and "Abba\0\0" stay different keys. A symbolic link is
// not followed and only a regular file is read.
Id3v1Tag ReadId3v1(const std::string& fileName);
// The same for the file `name` in the open folder dirFd, at any depth.
Id3v1Tag ReadId3v1At(int dirFd, const std::string& name);

// The media criteria the user chose.
struct MediaCriteria {
    bool UseArtist = false;
    bool UseSong = false;
    bool UseAlbum = false;
    bool UseYear = false;
};

// The comparison key, without separators. skipEmpty ("Don't use empty
// strings in result."): artist, title, album and year in that order, each
// when its criterion is chosen and its text is not empty. Otherwise all four
// texts joined, whatever the criteria say.
std::string BuildMediaKey(const Id3v1Tag& tag, const MediaCriteria& criteria, bool skipEmpty);

} // namespace quelvo
