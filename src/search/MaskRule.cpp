/*
 * Turns chosen categories into name masks through the catalogue, and tests a name against one
 * mask. Both list builders go through one helper that appends to the caller's vector, so the order
 * of categories and catalogue entries carries through and repeats stay in. The matcher stands
 * apart from them and works on its two arguments alone.
 */
#include "search/MaskRule.h"

namespace quelvo {

namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void AddCategoryMasks(const std::string& category, const ExtRecList& catalogue,
                      std::vector<std::string>& masks) {
    for (const ext_Rec& entry : catalogue)
        if (entry.PerceivedType == category)
            masks.push_back("*" + entry.Extension);
}

} // namespace

std::vector<std::string> MasksForCategories(const std::vector<std::string>& categories,
                                            const ExtRecList& catalogue) {
    std::vector<std::string> masks;
    for (const std::string& category : categories) {
        if (category == AllCategory)
            masks.emplace_back("*.*");
        else
            AddCategoryMasks(category, catalogue, masks);
    }
    return masks;
}

std::vector<std::string> MediaMasks(const ExtRecList& catalogue) {
    std::vector<std::string> masks;
    AddCategoryMasks("audio", catalogue, masks);
    return masks;
}

bool MaskMatches(std::string_view mask, std::string_view name) {
    // Greedy matching with one back-tracking point: linear for masks with a
    // single "*", and never exponential.
    std::size_t m = 0, n = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || Upper(mask[m]) == Upper(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            // The latest star takes one more character and the mask is retried right after it.
            // With "*.mp3" on "a.b.mp3" the first dot fits, "b" fails against "m", and the star
            // grows until the second dot fits.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, and only stars can still stand for nothing: "a*" fits "a", "a?" does
    // not.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

} // namespace quelvo
