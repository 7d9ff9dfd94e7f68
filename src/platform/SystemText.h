#pragma once
#include <string>

namespace platform {

// The system's text for an errno value ("No such file or directory"). Safe
// on any thread, unlike strerror().
std::string SystemText(int err);

} // namespace platform
