#include "platform/FileAttributes.h"

namespace platform {

bool IsHiddenAndSystem(const char* /*name*/, const struct stat& /*st*/) {
    return false;
}

} // namespace platform
