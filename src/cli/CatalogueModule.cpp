// The file-type catalogue as a module of its own, loaded by quelvo-find only
// when a category is named: reading the MIME database takes Qt, and loading
// Qt would cost every search, most of which never need it.
#include "cli/CatalogueModule.h"

#include "platform/gui/Catalogue.h"
#include "platform/gui/MimeClassesRoot.h"

extern "C" __attribute__((visibility("default"))) bool QUELVO_CATALOGUE_ENTRY(ExtRecList* catalogue,
                                                                              std::string* error) {
    try {
        const platform::MimeClassesRoot root;
        platform::ScanCatalogue(root, *catalogue);
        platform::SortCatalogue(*catalogue);
        return true;
    } catch (const platform::OsError& e) {
        *error = platform::OsErrorText(e);
    } catch (const std::exception& e) {
        *error = e.what();
    }
    catalogue->clear();
    return false;
}
