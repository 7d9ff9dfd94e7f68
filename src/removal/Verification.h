#pragma once
#include "search/Zoek_Rec.h"

#include <functional>
#include <optional>
#include <string>

// The last look at a duplicate right before it goes: the search may be long
// past, and files change. Returns the message that explains why the
// duplicate must stay, or nothing when it may go.
//   Files mode: the kept copy still exists as a regular file, is not the
//   duplicate itself (same path, or same device and inode), and the
//   duplicate is a regular file whose bytes equal the kept copy's now.
//   Media mode: the kept copy still exists and is not the duplicate itself;
//   the contents differ by nature.
// pump is called now and then during a long comparison (about every 15 ms).
std::optional<std::string> CheckBeforeRemoval(const Zoek_Rec& kept, const Zoek_Rec& duplicate,
                                              bool filesMode,
                                              const std::function<void()>& pump = {});

// Fills each "%s" of format in turn with the next of args. User texts never
// pass through printf.
std::string FillText(const char* format, std::initializer_list<std::string> args);
