/*
 * Gathers the extension keys of a ClassesRoot with their perceived types and sorts them; scanning
 * only appends, so entries already in the list stay.
 */
#include "platform/gui/Catalogue.h"

#include <algorithm>

namespace platform {

void ScanCatalogue(const ClassesRoot& root, ExtRecList& out) {
    std::string name;
    for (std::size_t index = 0; root.EnumKey(index, name); ++index) {
        if (name.empty() || name.front() != '.')
            continue;
        auto key = root.OpenKey(name);
        if (!key || !key->ValueExists("PerceivedType"))
            continue;
        out.push_back(ext_Rec{name, key->ReadString("PerceivedType")});
    }
}

void SortCatalogue(ExtRecList& catalogue) {
    // Entries of equal type keep the order the scan found them in.
    std::stable_sort(catalogue.begin(), catalogue.end(), [](const ext_Rec& a, const ext_Rec& b) {
        return a.PerceivedType < b.PerceivedType;
    });
}

} // namespace platform
