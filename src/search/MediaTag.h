#pragma once
#include <string>
#include <string_view>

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
// error, when given, gets the errno of an open or read that failed, else 0:
// such a file's tag is unknown, not absent (a file refused for want of
// descriptors has a tag nobody has read yet).
Id3v1Tag ReadId3v1At(int dirFd, const std::string& name, int* error = nullptr);

// The media criteria the user chose.
struct MediaCriteria {
    bool UseArtist = false;
    bool UseSong = false;
    bool UseAlbum = false;
    bool UseYear = false;
};

// The comparison key. skipEmpty ("Don't use empty strings in result."):
// artist, title, album and year, each when its criterion is chosen and its
// text is not empty. Otherwise all four texts, whatever the criteria say.
// Each of the four places ends in a zero byte, taken or not, so the key
// tells which field a text came from and where it ends: artist "AB" with
// title "C" is not artist "A" with title "BC", nor is artist "Queen" title
// "Queen". Empty when no text was taken (nobody's twin).
std::string BuildMediaKey(const Id3v1Tag& tag, const MediaCriteria& criteria, bool skipEmpty);

// The key as it is shown and written out: its texts joined without
// separators, as in "ArtistSong2001".
std::string MediaKeyText(std::string_view key);

} // namespace quelvo
