/*
 * Reads the ID3v1 block at the end of a file, cuts it into texts and joins those into a comparison
 * key. ReadId3v1At does the file work and returns empty texts when there is no tag; BuildMediaKey
 * then turns the texts into a key with zero bytes as separators, and MediaKeyText drops these for
 * display.
 */
#include "search/MediaTag.h"

#include "platform/FileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvo {

namespace {

constexpr std::size_t kTagSize = 128;

std::string Field(const unsigned char* block, std::size_t offset, std::size_t width) {
    const char* start = reinterpret_cast<const char*>(block + offset);
    // A text that fills its field has no zero byte, so the search is bounded by width; otherwise
    // it would run on into the next field.
    const void* zero = std::memchr(start, 0, width);
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : width;
    return std::string(start, length);
}

} // namespace

Id3v1Tag ReadId3v1(const std::string& fileName) {
    return ReadId3v1At(AT_FDCWD, fileName);
}

Id3v1Tag ReadId3v1At(int dirFd, const std::string& name, int* error) {
    Id3v1Tag tag;
    const int fd = platform::OpenForReading(dirFd, name.c_str());
    // errno is saved at once, because later calls such as close() may change it.
    int failed = fd < 0 ? errno : 0;
    unsigned char block[kTagSize];
    struct stat st {};
    bool read = false;
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        failed = errno;
    } else if (fd >= 0 && S_ISREG(st.st_mode) &&
               static_cast<std::uint64_t>(st.st_size) >= kTagSize) {
        // The size check above keeps this offset from going negative: a file of 1000 bytes is read
        // from 872, one of 128 from 0.
        const ssize_t got = platform::ReadFullAt(
            fd, block, kTagSize, static_cast<off_t>(st.st_size) - static_cast<off_t>(kTagSize));
        if (got < 0)
            failed = errno;
        // A short count is no error: failed stays 0 and the file counts as untagged.
        read = got == static_cast<ssize_t>(kTagSize);
    }
    if (fd >= 0)
        ::close(fd);
    if (error)
        *error = failed;
    if (!read || std::memcmp(block, "TAG", 3) != 0)
        return tag;
    // The marker takes bytes 0 to 2 and the fields follow without gaps: 3 + 30 = 33, 33 + 30 = 63,
    // 63 + 30 = 93.
    tag.Title = Field(block, 3, 30);
    tag.Artist = Field(block, 33, 30);
    tag.Album = Field(block, 63, 30);
    tag.Year = Field(block, 93, 4);
    return tag;
}

std::string BuildMediaKey(const Id3v1Tag& tag, const MediaCriteria& criteria, bool skipEmpty) {
    // Four places, artist to year, each ended by a zero byte: a text read
    // from a tag never holds one (Field() cuts there), so no two different
    // choices of texts give one key.
    std::string key;
    bool any = false;
    const auto add = [&](bool use, const std::string& text) {
        if ((use || !skipEmpty) && !text.empty()) {
            key += text;
            any = true;
        }
        key.push_back('\0');
    };
    add(criteria.UseArtist, tag.Artist);
    add(criteria.UseSong, tag.Title);
    add(criteria.UseAlbum, tag.Album);
    add(criteria.UseYear, tag.Year);
    // Otherwise four bare zero bytes would remain, and files without usable texts would all share
    // one key.
    if (!any)
        key.clear();
    return key;
}

std::string MediaKeyText(std::string_view key) {
    std::string text;
    text.reserve(key.size());
    for (const char c : key)
        if (c != '\0')
            text.push_back(c);
    return text;
}

} // namespace quelvo
