/*
 * Turns records into cells and rows of cells into saved-list text, each row built by SavedListLine
 * and each cell quoted by QuoteField.
 */
#include "search/SavedList.h"

#include "ResStrings.h"

namespace quelvo {

std::string QuoteField(std::string_view field) {
    std::string out;
    out.reserve(field.size() + 2);
    out.push_back('"');
    for (char c : field) {
        // The extra quote goes in just ahead of the original: a"b becomes "a""b". A semicolon or
        // line break needs no such care inside the quotes.
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string SavedListLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Nothing precedes the first field, so an empty row yields just CR LF.
        if (i > 0)
            line.push_back(';');
        line += QuoteField(fields[i]);
    }
    line += "\r\n";
    return line;
}

std::string SavedListText(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (const auto& row : rows)
        text += SavedListLine(row);
    return text;
}

std::vector<std::string> RowFields(const Zoek_Rec& rec, bool filesMode) {
    if (filesMode)
        return {rec.FileName, rec.Crc, rec.Category, rec.SizeText + ResStrings::SizeUnitSuffix};
    return {rec.FileName, rec.Artist, rec.Song, rec.Album, rec.Year};
}

} // namespace quelvo
