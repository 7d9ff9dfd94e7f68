/*
 * Gets the file-type catalogue for the command line and derives the category names from it. With
 * MIME support built in, the loader finds the program's own folder, opens the catalogue module
 * from there and has its entry function fill the list; without it, callers get an empty list and
 * an error text. The category step takes any catalogue, even an empty one.
 */
#include "cli/CliCatalogue.h"

#include "search/MaskRule.h"

#include <algorithm>
#include <cctype>

#if QUELVO_HAVE_MIME
#include "cli/CatalogueModule.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

using quelvo::AllCategory;

namespace {

// The folder this program was started from, by the kernel's own record:
// nothing in the environment or the working folder decides what is loaded.
std::string ProgramFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path without an error, so a completely filled buffer counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return {};
    const std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

} // namespace
#endif

ExtRecList LoadCatalogue(std::string& error) {
    ExtRecList catalogue;
#if QUELVO_HAVE_MIME
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        error = "the file-type catalogue cannot be loaded (this program's folder is unknown); "
                "use --mask";
        return catalogue;
    }
    void* module = nullptr;
    std::string tried;
    // The build tree's place comes first, then the installed one.
    for (const std::string& candidate :
         {folder + "/" + CatalogueModuleName,
          folder + "/" + CatalogueModuleInstalledDir + "/" + CatalogueModuleName}) {
        module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            break;
        tried += tried.empty() ? "" : "; ";
        // Read at once, since the next dlopen would replace this message.
        tried += ::dlerror();
    }
    if (!module) {
        error = "the file-type catalogue cannot be loaded (" + tried + "); use --mask";
        return catalogue;
    }
    // The module stays loaded: the catalogue's texts are plain copies, but
    // Qt does not take well to being unloaded.
    const auto load =
        reinterpret_cast<CatalogueEntry>(::dlsym(module, QUELVO_CATALOGUE_ENTRY_NAME));
    if (!load) {
        error = "the file-type catalogue module is damaged; use --mask";
        return catalogue;
    }
    // The result can be dropped: on failure the module empties the catalogue and sets error.
    load(&catalogue, &error);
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
    // Seeded so that a catalogue type spelled "Alle" adds no second entry.
    std::vector<std::string> seen{folded(AllCategory)};
    for (const ext_Rec& rec : catalogue) {
        const std::string key = folded(rec.PerceivedType);
        // "Audio" followed by "audio" gives one entry, "Audio".
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        out.push_back(rec.PerceivedType);
    }
    return out;
}
