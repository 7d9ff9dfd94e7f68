#pragma once
// A small reader of rich-text (RTF) files. It keeps what an editor shows:
// paragraphs with their alignment, runs of text with bold, italic,
// underline, size, face and colour. Tables, pictures, fields' instructions
// and every other destination are skipped. It has no Qt in it so that it
// can be fuzzed on its own; RichTextFile.h turns its result into a text
// document.
//
// Any input gives some result: malformed or truncated files never make it
// fail, crash or run long (time and memory grow linearly with the input).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtf {

struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;  // \fs: font size in half points
    std::string fontName; // empty: the reader of the result chooses
    bool hasColor = false;
    std::uint32_t color = 0; // 0xRRGGBB when hasColor

    bool operator==(const CharFormat&) const = default;
};

struct Run {
    std::u16string text;
    CharFormat format;
};

enum class Alignment { Left, Center, Right, Justify };

struct Paragraph {
    std::vector<Run> runs;
    Alignment alignment = Alignment::Left;

    std::u16string Text() const;
};

struct Document {
    std::vector<Paragraph> paragraphs;

    // All text, paragraphs joined by '\n'.
    std::u16string PlainText() const;
};

// True when the bytes start like an RTF file ("{\rtf", leading blanks allowed).
bool LooksLikeRtf(std::string_view bytes);

Document Parse(std::string_view bytes);

} // namespace rtf
