#pragma once
#include <string>

namespace platform {

// The last component of a path (a file's name in its folder).
inline std::string BaseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path up to its last separator, without it ("/" for "/x", "." for a
// bare name).
inline std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace platform
