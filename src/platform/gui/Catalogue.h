#pragma once
#include "platform/ExtRec.h"
#include "platform/gui/ClassesRoot.h"

namespace platform {

// Appends one entry for every extension key (a name that begins with ".")
// that carries a "PerceivedType" value, in the root's order. Stops quietly
// when the listing fails; a value that cannot be read throws OsError, and
// the entries gathered until then stay in out.
void ScanCatalogue(const ClassesRoot& root, ExtRecList& out);

// The catalogue sorted by category, ordinally and stably, as the set-up
// window and the command line present it.
void SortCatalogue(ExtRecList& catalogue);

} // namespace platform
