#pragma once
#include <cstddef>
#include <string_view>

namespace platform {

// Length of the valid UTF-8 sequence at text[i] (1 to 4), with its code
// point in *codePoint when asked; 0 when the bytes there are malformed,
// cut off, overlong, a surrogate or past U+10FFFF.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t* codePoint = nullptr);

} // namespace platform
