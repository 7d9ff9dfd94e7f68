#pragma once
#include "platform/ExtRec.h"

#include <string>
#include <vector>

// The file-type catalogue on the command line: the same one the desktop
// program builds from the system's MIME database, so a category means the
// same extensions in both. Empty, with a reason in error, when this build
// has no MIME database reader or the scan failed.
ExtRecList LoadCatalogue(std::string& error);

// The categories a user can name: "alle" first, then each category once
// (case ignored, first spelling in catalogue order).
std::vector<std::string> CatalogueCategories(const ExtRecList& catalogue);
