#pragma once
#include <cstddef>
#include <string_view>

namespace platform {

// Length of the valid UTF-8 sequence at text[i] (1 to 4), with its code
// point in *codePoint when asked; 0 when the bytes there are malformed,
// cut off, overlong, a surrogate or past U+10FFFF.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t* codePoint = nullptr);

// Whether two names or paths are one to a case-insensitive file system
// (FAT, exFAT): letters of Latin (ASCII, Latin-1, Extended-A and the
// Vietnamese block), Greek, Cyrillic, Armenian and full-width Latin are
// taken one to one for their capitals, as exFAT's up-case table takes
// them. Bytes that are not valid UTF-8 compare as they are.
bool SameIgnoringCase(std::string_view a, std::string_view b);

} // namespace platform
