#pragma once
#include "search/Zoek_Rec.h"

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace quelvo {

// The six orderings of the store. Each sorts ascending by one text field,
// ordinally: unsigned bytes, a proper prefix first, case respected.
enum class SortField { SizeText, Crc, Artist, Song, Album, Year };

// The result store: position i is row i of the result list.
// Each record lives on its own and the store orders pointers to them: a
// removal from the middle of a long list (the removal run takes out one
// duplicate after the other) moves pointers up, not whole records.
class FoundFiles {
    using Slots = std::vector<std::unique_ptr<Zoek_Rec>>;

public:
    void Append(Zoek_Rec rec) { records_.push_back(std::make_unique<Zoek_Rec>(std::move(rec))); }
    // Appends records built elsewhere, in their order; none may be null.
    void Append(std::vector<std::unique_ptr<Zoek_Rec>> records) {
        if (records_.empty())
            records_ = std::move(records);
        else
            std::move(records.begin(), records.end(), std::back_inserter(records_));
    }
    const Zoek_Rec& Get(std::size_t i) const { return *records_.at(i); }
    Zoek_Rec& Get(std::size_t i) { return *records_.at(i); }
    // Removes the record at i; every later record moves up one position.
    void Remove(std::size_t i);
    void Clear() { records_.clear(); }
    // Room for n records, so a result of known size is built without the
    // old and the new list living side by side.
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

    // The records in store order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Zoek_Rec;
        using difference_type = std::ptrdiff_t;
        using pointer = const Zoek_Rec*;
        using reference = const Zoek_Rec&;
        const_iterator() = default;
        explicit const_iterator(Slots::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++at_;
            return was;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        Slots::const_iterator at_;
    };
    const_iterator begin() const { return const_iterator(records_.begin()); }
    const_iterator end() const { return const_iterator(records_.end()); }

private:
    Slots records_;
};

// The text a store ordering compares.
const std::string& SortText(const Zoek_Rec& rec, SortField field);

} // namespace quelvo
