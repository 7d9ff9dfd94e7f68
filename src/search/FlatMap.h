#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace quelvo {

// A hash map for the search's hot lookups (one per file found): keys and
// values sit in one flat array, found by linear probing, so an insert costs
// no allocation of its own and emptying the map frees one block. Keys and
// values must be trivially copyable; nothing is ever erased singly.
template <class Key, class Value, class Hash> class FlatMap {
    static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_copyable_v<Value>);

public:
    // The value for key, inserting `value` when the key is new; true when it
    // was inserted. The pointer stays valid until the next insert.
    std::pair<Value*, bool> TryEmplace(const Key& key, const Value& value) {
        if ((count_ + 1) * 2 > capacity_)
            Grow();
        Slot* slot = Probe(table_.get(), capacity_, key);
        if (slot->used)
            return {&slot->value, false};
        slot->used = true;
        slot->key = key;
        slot->value = value;
        ++count_;
        return {&slot->value, true};
    }
    bool Insert(const Key& key) { return TryEmplace(key, Value{}).second; }

    std::size_t Size() const { return count_; }
    // Empties the map and gives its memory back.
    void Clear() {
        table_.reset();
        capacity_ = count_ = 0;
    }

private:
    struct Slot {
        Key key;
        Value value;
        bool used;
    };

    static Slot* Probe(Slot* table, std::size_t capacity, const Key& key) {
        const std::size_t mask = capacity - 1;
        // The hash's high bits mixed in: callers' hashes may be weak in the
        // low ones (sizes that are multiples of a block).
        std::uint64_t h = static_cast<std::uint64_t>(Hash()(key)) * 0x9E3779B97F4A7C15ull;
        std::size_t at = static_cast<std::size_t>(h >> 32 ^ h) & mask;
        while (table[at].used && !(table[at].key == key))
            at = (at + 1) & mask;
        return &table[at];
    }

    void Grow() {
        const std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
        auto table = std::make_unique<Slot[]>(capacity); // value-initialised: none used
        for (std::size_t i = 0; i < capacity_; ++i)
            if (table_[i].used)
                *Probe(table.get(), capacity, table_[i].key) = table_[i];
        table_ = std::move(table);
        capacity_ = capacity;
    }

    std::unique_ptr<Slot[]> table_;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
};

} // namespace quelvo
