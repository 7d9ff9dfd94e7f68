/*
 * Orders and thins the list of search records. Sorting and removal work on the owning pointers, so
 * the surviving records stay where they are in memory while their positions shift. Both sorts are
 * stable, so one sort followed by another keeps the first order among equal records.
 */
#include "search/FoundFiles.h"

#include <algorithm>
#include <stdexcept>

namespace quelvo {

const std::string& SortText(const Zoek_Rec& rec, SortField field) {
    switch (field) {
    case SortField::SizeText:
        return rec.SizeText;
    case SortField::Crc:
        return rec.Crc;
    case SortField::Artist:
        return rec.Artist;
    case SortField::Song:
        return rec.Song;
    case SortField::Album:
        return rec.Album;
    case SortField::Year:
        return rec.Year;
    }
    // Reached only by a value outside the enumerators, since each case returns.
    throw std::logic_error("unknown sort field");
}

void FoundFiles::Remove(std::size_t i) {
    // Checked first because erasing at or past the end is undefined.
    if (i >= records_.size())
        throw std::out_of_range("FoundFiles::Remove: position past the end");
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
}

void FoundFiles::Sort(SortField field) {
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned char and puts a proper prefix first: exactly the ordinal order.
    std::stable_sort(
        records_.begin(), records_.end(),
        [field](const std::unique_ptr<Zoek_Rec>& a, const std::unique_ptr<Zoek_Rec>& b) {
            return SortText(*a, field) < SortText(*b, field);
        });
}

void FoundFiles::SortBy(const std::function<bool(const Zoek_Rec&, const Zoek_Rec&)>& less) {
    std::stable_sort(records_.begin(), records_.end(),
                     [&less](const std::unique_ptr<Zoek_Rec>& a,
                             const std::unique_ptr<Zoek_Rec>& b) { return less(*a, *b); });
}

std::size_t FoundFiles::RemoveIf(const std::function<bool(const Zoek_Rec&)>& pick) {
    // remove_if keeps the survivors in order and moves each at most once.
    auto first =
        std::remove_if(records_.begin(), records_.end(),
                       [&pick](const std::unique_ptr<Zoek_Rec>& rec) { return pick(*rec); });
    // Counted before the erase, which invalidates first. With five records and two picked, first
    // stands at index 3 and the count is 2.
    const auto removed = static_cast<std::size_t>(records_.end() - first);
    records_.erase(first, records_.end());
    return removed;
}

} // namespace quelvo
