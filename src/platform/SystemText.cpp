#include "platform/SystemText.h"

#include <cstring>

namespace platform {

namespace {

// strerror_r comes in two kinds: the GNU one returns the text (which may or
// may not be in the buffer), the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* TextOf(const char* text, const char* /*buffer*/) {
    return text;
}
[[maybe_unused]] const char* TextOf(int rc, const char* buffer) {
    return rc == 0 ? buffer : "Unknown error";
}

} // namespace

std::string SystemText(int err) {
    char buffer[256] = {};
    return TextOf(::strerror_r(err, buffer, sizeof buffer), buffer);
}

} // namespace platform
