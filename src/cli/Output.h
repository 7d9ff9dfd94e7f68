#pragma once
#include "search/FoundFiles.h"

#include <string>
#include <vector>

// The result's groups: store positions of records that are each other's
// twins, groups in order of their first member, members in store order.
std::vector<std::vector<std::size_t>> GroupsOf(const FoundFiles& store, bool filesMode);

// Saved-list lines (the GUI's "Save list..." format).
std::string FormatList(const FoundFiles& store, bool filesMode);
// One path per line, a blank line between groups.
std::string FormatGroups(const FoundFiles& store, bool filesMode);
// A JSON document. A text that is not valid UTF-8 (paths and tags are raw
// bytes) is written with every invalid byte as U+FFFD, and its exact bytes
// follow in a sibling member "<name>_base64".
std::string FormatJson(const FoundFiles& store, bool filesMode);
