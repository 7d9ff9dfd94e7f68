/*
 * Turns delete options into their command-line names and back through one table, so both
 * directions stay in step. An unknown name gives nullopt; an option without a row would give an
 * empty text.
 */
#include "removal/DeleteOption.h"

#include <array>
#include <utility>

namespace quelvo {

namespace {

constexpr std::array<std::pair<std::string_view, DeleteOption>, 5> kNames{{
    {"trash-link", DeleteOption::TrashWithShortcuts},
    {"trash", DeleteOption::Trash},
    {"delete", DeleteOption::DeletePermanently},
    {"delete-link", DeleteOption::DeleteWithShortcuts},
    {"shred", DeleteOption::Shred},
}};

} // namespace

std::optional<DeleteOption> DeleteOptionFromName(std::string_view name) {
    // The match is exact, case included: "Trash" finds nothing.
    for (const auto& [text, option] : kNames)
        if (text == name)
            return option;
    return std::nullopt;
}

std::string_view DeleteOptionName(DeleteOption option) {
    for (const auto& [text, value] : kNames)
        if (value == option)
            return text;
    return {};
}

} // namespace quelvo
