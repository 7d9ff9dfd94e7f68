#pragma once
#include "search/Zoek_Rec.h"

#include <cstddef>
#include <functional>
#include <vector>

// The six orderings of the store. Each sorts ascending by one text field,
// ordinally: unsigned bytes, a proper prefix first, case respected.
enum class SortField { SizeText, Crc, Artist, Song, Album, Year };

// The result store: position i is row i of the result list.
class FoundFiles {
public:
    void Append(Zoek_Rec rec) { records_.push_back(std::move(rec)); }
    const Zoek_Rec& Get(std::size_t i) const { return records_.at(i); }
    Zoek_Rec& Get(std::size_t i) { return records_.at(i); }
    // Removes the record at i; every later record moves up one position.
    void Remove(std::size_t i);
    void Clear() { records_.clear(); }
    // Room for n records, so a result of known size is built without the
    // old and the new buffer living side by side.
    void Reserve(std::size_t n) { records_.reserve(n); }
    std::size_t Count() const { return records_.size(); }
    bool Empty() const { return records_.empty(); }

    // Stable: records with equal texts keep their current order (scan order
    // after a search), which makes the removal's choice of the kept copy
    // predictable.
    void Sort(SortField field);
    // Sort with an ordering of the caller's (e.g. numeric size); stable too.
    void SortBy(const std::function<bool(const Zoek_Rec&, const Zoek_Rec&)>& less);
    // Removes, in place and in one pass, every record the predicate picks;
    // the survivors keep their order.
    std::size_t RemoveIf(const std::function<bool(const Zoek_Rec&)>& pick);

    auto begin() const { return records_.begin(); }
    auto end() const { return records_.end(); }

private:
    std::vector<Zoek_Rec> records_;
};

// The text a store ordering compares.
const std::string& SortText(const Zoek_Rec& rec, SortField field);
