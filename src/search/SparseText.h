#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace quelvo {

// A text field that most records leave empty (the tag texts in files mode,
// the category): one pointer while empty, a string of its own once set. It
// reads as a const std::string&, so code that reads record fields needs no
// change, and a large result pays 8 bytes for each empty field, not 32.
class SparseText {
public:
    SparseText() = default;
    SparseText(std::string text) { Set(std::move(text)); } // NOLINT: reads as a string
    SparseText(const char* text) : SparseText(std::string(text)) {}
    SparseText(const SparseText& other) { Set(other.str()); }
    SparseText(SparseText&&) noexcept = default;
    SparseText& operator=(const SparseText& other) {
        if (this != &other)
            Set(other.str());
        return *this;
    }
    SparseText& operator=(SparseText&&) noexcept = default;
    SparseText& operator=(std::string text) {
        Set(std::move(text));
        return *this;
    }
    SparseText& operator=(const char* text) { return *this = std::string(text); }
    ~SparseText() = default;

    const std::string& str() const { return text_ ? *text_ : Empty(); }
    operator const std::string&() const { return str(); } // NOLINT: reads as a string
    operator std::string_view() const { return str(); }   // NOLINT
    bool empty() const { return !text_; }
    std::size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }
    const char* data() const { return str().data(); }
    void clear() { text_.reset(); }

    friend bool operator==(const SparseText& a, const SparseText& b) { return a.str() == b.str(); }
    friend bool operator==(const SparseText& a, std::string_view b) {
        return std::string_view(a.str()) == b;
    }
    friend bool operator==(const SparseText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SparseText& text) {
        return out << text.str();
    }

private:
    // Never holds an empty string: empty is no string at all.
    void Set(std::string text) {
        if (text.empty())
            text_.reset();
        else if (text_)
            *text_ = std::move(text);
        else
            text_ = std::make_unique<std::string>(std::move(text));
    }
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }
    std::unique_ptr<std::string> text_;
};

} // namespace quelvo
