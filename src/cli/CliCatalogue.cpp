#include "cli/CliCatalogue.h"

#include "search/MaskRule.h"

#include <algorithm>
#include <cctype>

#if QUELVO_HAVE_MIME
#include "platform/gui/Catalogue.h"
#include "platform/gui/MimeClassesRoot.h"
#endif

ExtRecList LoadCatalogue(std::string& error) {
    ExtRecList catalogue;
#if QUELVO_HAVE_MIME
    try {
        const platform::MimeClassesRoot root;
        platform::ScanCatalogue(root, catalogue);
        platform::SortCatalogue(catalogue);
    } catch (const platform::OsError& e) {
        error = platform::OsErrorText(e);
        catalogue.clear();
    }
#else
    error = "this build has no file-type catalogue (Qt Core missing); use --mask";
#endif
    return catalogue;
}

std::vector<std::string> CatalogueCategories(const ExtRecList& catalogue) {
    auto folded = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    std::vector<std::string> out{AllCategory};
    std::vector<std::string> seen{folded(AllCategory)};
    for (const ext_Rec& rec : catalogue) {
        const std::string key = folded(rec.PerceivedType);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        out.push_back(rec.PerceivedType);
    }
    return out;
}
