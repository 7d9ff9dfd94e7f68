#pragma once
#include "platform/ExtRec.h"

#include <string>

// What the catalogue module offers: one function, looked up by this name,
// that fills the catalogue (true) or says why it could not (false).
#define QUELVO_CATALOGUE_ENTRY quelvo_load_catalogue
#define QUELVO_CATALOGUE_ENTRY_NAME "quelvo_load_catalogue"
using CatalogueEntry = bool (*)(ExtRecList* catalogue, std::string* error);

// The module's file name; it sits beside quelvo-find in the build tree and
// in the install's module folder, found relative to the installed program's
// folder (the build system sets the relative path).
inline constexpr const char* CatalogueModuleName = "quelvo-catalogue.so";
inline constexpr const char* CatalogueModuleInstalledDir = QUELVO_MODULEDIR_FROM_BIN;
