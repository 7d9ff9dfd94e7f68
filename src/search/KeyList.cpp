#include "search/KeyList.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <langinfo.h>
#include <locale.h>
#include <stdexcept>
#include <vector>

namespace quelvo {

namespace {

// Appends a wide character as four big-endian bytes, so that byte order of
// the key is the order of the wide characters.
void PutWide(std::string& out, std::uint32_t c) {
    out.push_back(static_cast<char>((c >> 24) & 0xFF));
    out.push_back(static_cast<char>((c >> 16) & 0xFF));
    out.push_back(static_cast<char>((c >> 8) & 0xFF));
    out.push_back(static_cast<char>(c & 0xFF));
}

// Switches the calling thread to a locale for the lifetime of the guard.
class ThreadLocale {
public:
    explicit ThreadLocale(locale_t loc) : previous_(uselocale(loc)) {}
    ~ThreadLocale() { uselocale(previous_); }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t previous_;
};

} // namespace

LocaleCollator::LocaleCollator() {
    locale_t loc = newlocale(LC_ALL_MASK, "", nullptr);
    // The plain C locale decodes no byte above 127; prefer its UTF-8 sibling,
    // which is what file names on this system usually are.
    if (loc && std::strcmp(nl_langinfo_l(CODESET, loc), "ANSI_X3.4-1968") == 0) {
        freelocale(loc);
        loc = nullptr;
    }
    if (!loc)
        loc = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    if (!loc)
        loc = newlocale(LC_ALL_MASK, "C", nullptr);
    if (!loc)
        throw std::runtime_error("no usable locale for text comparison");
    locale_ = loc;
}

LocaleCollator::~LocaleCollator() {
    freelocale(static_cast<locale_t>(locale_));
}

std::string LocaleCollator::SortKey(std::string_view text) const {
    ThreadLocale guard(static_cast<locale_t>(locale_));

    // Decode in the locale's character set and fold the case.
    std::wstring folded;
    folded.reserve(text.size());
    std::mbstate_t state{};
    bool decodable = true;
    for (std::size_t i = 0; i < text.size();) {
        wchar_t wc = 0;
        // With a state of its own, mbrtowc shares nothing between threads.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        const std::size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            decodable = false;
            break;
        }
        if (n == 0) { // an embedded NUL byte
            decodable = false;
            break;
        }
        folded.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc))));
        i += n;
    }

    std::string key;
    if (!decodable) {
        // After every decodable text; ASCII case still folded.
        key.assign(4, '\xFF');
        for (unsigned char c : text)
            key.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return key;
    }

    // Primary part: the locale's collation of the folded text. The folded text
    // itself follows as a tie-break, so only case-insensitively identical texts
    // compare equal.
    std::vector<wchar_t> buf(folded.size() * 4 + 16);
    std::size_t len = std::wcsxfrm(buf.data(), folded.c_str(), buf.size());
    if (len >= buf.size()) {
        buf.resize(len + 1);
        len = std::wcsxfrm(buf.data(), folded.c_str(), buf.size());
    }
    key.reserve((len + 1 + folded.size()) * 4);
    for (std::size_t i = 0; i < len; ++i)
        PutWide(key, static_cast<std::uint32_t>(buf[i]));
    PutWide(key, 0);
    for (wchar_t wc : folded)
        PutWide(key, static_cast<std::uint32_t>(wc));
    return key;
}

std::shared_ptr<const Collator> KeyList::DefaultCollator() {
    static const std::shared_ptr<const Collator> collator = std::make_shared<LocaleCollator>();
    return collator;
}

std::shared_ptr<const Collator> KeyList::ExactCollator() {
    static const std::shared_ptr<const Collator> collator = std::make_shared<ByteCollator>();
    return collator;
}

KeyList::KeyList(std::shared_ptr<const Collator> collator) : collator_(std::move(collator)) {
    if (!collator_)
        collator_ = DefaultCollator();
}

void KeyList::Reset(std::shared_ptr<const Collator> collator, bool ignoreDuplicates) {
    entries_.clear();
    collator_ = collator ? std::move(collator) : DefaultCollator();
    ignoreDuplicates_ = ignoreDuplicates;
}

void KeyList::Add(std::string_view text) {
    std::string key = collator_->SortKey(text);
    auto first = entries_.lower_bound(key);
    if (ignoreDuplicates_ && first != entries_.end() && first->sortKey == key)
        return;
    // The hint is the first equal entry: the new one goes in front of it.
    entries_.emplace_hint(first, Entry{std::move(key), std::string(text)});
}

bool KeyList::Contains(std::string_view key) const {
    const std::string k = collator_->SortKey(key);
    auto it = entries_.lower_bound(k);
    return it != entries_.end() && it->sortKey == k;
}

bool KeyList::IsDuplicateKey(std::string_view key) const {
    const std::string k = collator_->SortKey(key);
    auto it = entries_.lower_bound(k);
    if (it == entries_.end() || it->sortKey != k)
        return false;
    ++it;
    if (it == entries_.end())
        return false;
    return it->text == key;
}

std::string KeyList::At(std::size_t i) const {
    if (i >= entries_.size())
        throw std::out_of_range("KeyList::At: position past the end");
    return std::next(entries_.begin(), static_cast<std::ptrdiff_t>(i))->text;
}

} // namespace quelvo
