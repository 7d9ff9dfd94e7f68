#pragma once
#include <sys/stat.h>

namespace platform {

// The scanner never reports a file that is both hidden and system. Linux has
// no system attribute (a dot-file is merely hidden), so no file is both; the
// call stays so the rule keeps its place in the walk.
bool IsHiddenAndSystem(const char* name, const struct stat& st);

} // namespace platform
