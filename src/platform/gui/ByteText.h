#pragma once
#include <QString>
#include <string_view>

namespace platform {

// Paths and tags are kept as the bytes the file system or the tag gave us.
// For display they are read as UTF-8 (the encoding Qt 6 assumes for file
// names on Linux). A byte that is not part of a valid UTF-8 sequence is shown
// as \xNN (upper-case hex) rather than dropped or merged into one U+FFFD, so
// two names that differ only in such bytes still look different. Display
// only: every action and the saved list use the bytes themselves.
QString DisplayTextOfBytes(std::string_view bytes);

} // namespace platform
