#pragma once
#include "search/Zoek_Rec.h"

#include <string>
#include <string_view>
#include <vector>

namespace quelvo {

// The saved-list file: one line per row, every field quoted (a double quote
// inside is written twice), fields separated by ";", every line - the last
// one too - ended by CR LF. Bytes are written as they are: no re-encoding,
// no byte-order mark.

// A field in quotes, inner quotes doubled.
std::string QuoteField(std::string_view field);

// One row's line, CR LF included.
std::string SavedListLine(const std::vector<std::string>& fields);

// The whole file's text for the rows, in row order.
std::string SavedListText(const std::vector<std::vector<std::string>>& rows);

// The cells the result list shows for a record: the equal-files layout
// (name, CRC, category, size text + " Kb.") or the media layout (name,
// artist, song, album, year).
std::vector<std::string> RowFields(const Zoek_Rec& rec, bool filesMode);

} // namespace quelvo
