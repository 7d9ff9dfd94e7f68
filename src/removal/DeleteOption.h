#pragma once
#include <optional>
#include <string_view>

namespace quelvo {

// How duplicates go, in the order the Delete Options page lists them.
enum class DeleteOption {
    TrashWithShortcuts,  // to the trash, a link to the kept copy in its place
    Trash,               // to the trash (the default)
    DeletePermanently,   // gone for good
    DeleteWithShortcuts, // gone for good, a link to the kept copy in its place
    Shred,               // overwritten four times, then gone for good
};

inline constexpr DeleteOption DefaultDeleteOption = DeleteOption::Trash;

inline bool MakesLinks(DeleteOption option) {
    return option == DeleteOption::TrashWithShortcuts ||
           option == DeleteOption::DeleteWithShortcuts;
}

// The command line's names: trash, trash-link, delete, delete-link, shred.
std::optional<DeleteOption> DeleteOptionFromName(std::string_view name);
std::string_view DeleteOptionName(DeleteOption option);

} // namespace quelvo
