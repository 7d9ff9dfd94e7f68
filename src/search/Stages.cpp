#include "search/Stages.h"

#include "search/SizeText.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace quelvo {

namespace stage_detail {

SlotTable::SlotTable(std::size_t entries) {
    std::size_t capacity = 64;
    while (capacity < 2 * entries)
        capacity *= 2;
    slots_.assign(capacity, Slot{0, 0});
    mask_ = capacity - 1;
}

} // namespace stage_detail

std::vector<std::uint32_t> FilesOf(const std::vector<Group>& groups) {
    // Marked in a bitmap and read out in order: a file is in one group at
    // most, and a sort of a large result took longer than both passes.
    std::size_t count = 0;
    std::uint32_t last = 0;
    for (const Group& g : groups)
        for (const std::uint32_t file : g.Files) {
            ++count;
            last = std::max(last, file);
        }
    std::vector<std::uint32_t> files;
    if (count == 0)
        return files;
    std::vector<std::uint64_t> marked(last / 64 + 1, 0);
    for (const Group& g : groups)
        for (const std::uint32_t file : g.Files)
            marked[file / 64] |= std::uint64_t{1} << (file % 64);
    files.reserve(count);
    for (std::size_t word = 0; word < marked.size(); ++word)
        for (std::uint64_t bits = marked[word]; bits != 0; bits &= bits - 1)
            files.push_back(static_cast<std::uint32_t>(word * 64) +
                            static_cast<std::uint32_t>(std::countr_zero(bits)));
    return files;
}

void KeepOnly(std::vector<Group>& groups, const std::vector<std::uint32_t>& files,
              const std::vector<char>& keep) {
    const auto kept = [&](std::uint32_t file) {
        const auto at = std::lower_bound(files.begin(), files.end(), file);
        return at != files.end() && *at == file &&
               keep[static_cast<std::size_t>(at - files.begin())];
    };
    for (Group& g : groups)
        std::erase_if(g.Files, [&](std::uint32_t file) { return !kept(file); });
    std::erase_if(groups, [](const Group& g) { return g.Files.size() < 2; });
}

void SortForResult(std::vector<Group>& groups, char decimalSeparator) {
    // The CRC text is "$" and eight upper-case hex digits, so its order is
    // the number's; size texts are compared only where two sizes share a
    // CRC, which is rare.
    std::sort(groups.begin(), groups.end(), [decimalSeparator](const Group& a, const Group& b) {
        const GroupKey& x = a.Key;
        const GroupKey& y = b.Key;
        if (x.crc() != y.crc())
            return x.crc() < y.crc();
        if (x.size() != y.size()) {
            const std::string textX = SizeText(x.size(), decimalSeparator);
            const std::string textY = SizeText(y.size(), decimalSeparator);
            if (textX != textY)
                return textX < textY;
            return x.size() < y.size();
        }
        return x.key() < y.key();
    });
}

} // namespace quelvo
