#pragma once
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace quelvo {

// The collation KeyList keeps its texts in. SortKey turns a text into bytes
// whose plain byte order is the collation order; two texts are equal under
// the collation exactly when their sort keys are equal.
class Collator {
public:
    virtual ~Collator() = default;
    virtual std::string SortKey(std::string_view text) const = 0;
};

// The user's locale, case ignored: texts are decoded in the locale's
// character set, lower-cased, and ordered by the locale's collation rules.
// Bytes that do not decode are kept as they are, after every decodable text.
class LocaleCollator final : public Collator {
public:
    LocaleCollator();
    ~LocaleCollator() override;
    LocaleCollator(const LocaleCollator&) = delete;
    LocaleCollator& operator=(const LocaleCollator&) = delete;
    std::string SortKey(std::string_view text) const override;

private:
    void* locale_; // locale_t
};

// Byte for byte: the sort key is the text itself, so texts are ordered by
// their unsigned bytes and equal only when identical. For keys that must
// never merge, such as group keys whose tag texts differ only in case.
class ByteCollator final : public Collator {
public:
    std::string SortKey(std::string_view text) const override { return std::string(text); }
};

// A sorted list of key texts that accepts repeats. A text equal under the
// collation to texts already present goes in front of them, so a group of
// equal texts stands in reverse order of insertion.
class KeyList {
public:
    explicit KeyList(std::shared_ptr<const Collator> collator = DefaultCollator());

    // Adds text at its sorted place. In ignore-duplicates mode a text that is
    // already present (under the collation) is not added again.
    void Add(std::string_view text);
    void Clear() { entries_.clear(); }
    // Empties the list and starts it afresh under another collation and
    // repeat setting.
    void Reset(std::shared_ptr<const Collator> collator, bool ignoreDuplicates);
    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }

    void SetIgnoreDuplicates(bool on) { ignoreDuplicates_ = on; }
    bool IgnoreDuplicates() const { return ignoreDuplicates_; }

    // Binary search: is a text equal to key under the collation present?
    bool Contains(std::string_view key) const;

    // The duplicate-key test: find the first entry equal to key under the
    // collation; true when an entry follows it that equals key byte for byte.
    // With mixed case only the second-newest member of a group is compared.
    bool IsDuplicateKey(std::string_view key) const;

    // The texts in list order (tests and diagnostics).
    std::string At(std::size_t i) const;

    static std::shared_ptr<const Collator> DefaultCollator();
    static std::shared_ptr<const Collator> ExactCollator(); // a ByteCollator

private:
    struct Entry {
        std::string sortKey;
        std::string text;
    };
    struct ByKey {
        using is_transparent = void;
        bool operator()(const Entry& a, const Entry& b) const { return a.sortKey < b.sortKey; }
        bool operator()(const Entry& a, const std::string& k) const { return a.sortKey < k; }
        bool operator()(const std::string& k, const Entry& b) const { return k < b.sortKey; }
    };

    std::shared_ptr<const Collator> collator_;
    std::multiset<Entry, ByKey> entries_;
    bool ignoreDuplicates_ = false;
};

// Free form of the test on a given list, as the search passes call it.
inline bool IsDuplicateKey(const KeyList& list, std::string_view key) {
    return list.IsDuplicateKey(key);
}

} // namespace quelvo
