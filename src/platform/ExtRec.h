#pragma once
#include <string>
#include <vector>

// One entry of the file-type catalogue, which the platform's classes root
// yields and the search turns into file masks: an extension with its leading dot
// (".mp3", ".JPG", spelled as the system gives it) and its category text.
struct ext_Rec {
    std::string Extension;
    std::string PerceivedType;
};

// The catalogue, in its own order.
using ExtRecList = std::vector<ext_Rec>;
