#pragma once
#include "cli/KeepRule.h"
#include "search/FoundFiles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using quelvo::FoundFiles;
using quelvo::Zoek_Rec;

// What a listed file is now, looked at through its folder trail (no link
// followed below the location).
struct FileFacts {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0; // modification time, ns since 1970-01-01 UTC
};
// None when the file cannot be reached or looked at.
std::optional<FileFacts> FactsOf(const Zoek_Rec& rec);

// Puts the copy the rules keep first in each group of store (groups as
// GroupsOf tells them; the other members keep their order, and so do the
// groups). notice receives a text for each group whose every copy lies
// under a not-in folder: its first copy stays. False, with error set, when
// a rule's folder cannot be resolved.
bool PutKeptFirst(FoundFiles& store, bool filesMode, const std::vector<KeepRule>& rules,
                  const std::function<void(const std::string&)>& notice, std::string& error);
