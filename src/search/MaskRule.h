#pragma once
#include "platform/ExtRec.h"

#include <string>
#include <string_view>
#include <vector>

namespace quelvo {

// The category that stands for every file type; it becomes the single mask
// "*.*" and is never looked up in the catalogue.
inline constexpr const char* AllCategory = "alle";

// The scanner's masks for the chosen categories, in the order chosen: "alle"
// gives "*.*"; any other category gives "*" + Extension for every catalogue
// entry whose PerceivedType equals it exactly (case included), in catalogue
// order. A category that matches nothing gives no mask.
std::vector<std::string> MasksForCategories(const std::vector<std::string>& categories,
                                            const ExtRecList& catalogue);

// Media mode: "*" + Extension of every "audio" entry, in catalogue order.
std::vector<std::string> MediaMasks(const ExtRecList& catalogue);

// Whether a file's long name matches one mask: compared in upper case (ASCII
// letters), "*" any run of characters, "?" exactly one, the whole name.
bool MaskMatches(std::string_view mask, std::string_view name);

} // namespace quelvo
