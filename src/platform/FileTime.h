#pragma once
#include <cstdint>
#include <limits>

namespace platform {

// A file time in nanoseconds since 1970. 64 bits of nanoseconds hold the
// years 1677 to 2262, while a file system may keep times well beyond (ext4
// goes to 2446, and a broken archive or clock leaves such times behind): a
// time past either end is held at that end, never wrapped round to the
// other, so that it still sorts on the right side of every time that fits.
inline std::int64_t NanosecondsOf(std::int64_t seconds, std::int64_t nanoseconds) {
    std::int64_t whole = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000000000}, &whole) ||
        __builtin_add_overflow(whole, nanoseconds, &whole))
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                           : std::numeric_limits<std::int64_t>::max();
    return whole;
}

} // namespace platform
