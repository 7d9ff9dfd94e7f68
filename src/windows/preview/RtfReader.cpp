/*
 * Turns RTF bytes into paragraphs of formatted runs in a single forward pass. Run reads byte by
 * byte and hands braces to the group methods, backslashes to ControlItem, and other bytes to
 * Character, which files each one by the destination of the innermost group. Formatting lives in a
 * stack of states, so a closing brace restores what was in effect before its group; alignment,
 * tables and the count of fallback characters are kept outside that stack. Font and colour tables
 * are looked up when \f, \plain or \cf is met, so they must come before the text that uses them.
 */
#include "windows/preview/RtfReader.h"

#include "platform/HexDigits.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace rtf {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; undefined codes
// there become U+FFFD.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

char16_t FromCp1252(unsigned char c) {
    // The table starts at 0x80, so 0x93 reads entry 19, U+201C. Other bytes equal their code
    // point: 0xE9 is U+00E9.
    if (c >= 0x80 && c < 0xA0)
        return kCp1252High[c - 0x80];
    return c;
}

// Groups nest this deep at most; deeper groups share the innermost state, so
// a file of a million '{' costs no more memory than a flat one.
constexpr std::size_t kMaxDepth = 200;
// Longer words are read to their end but compared by their first 32 letters; no known word is that
// long, so they match nothing.
constexpr std::size_t kMaxWordLength = 32;
constexpr std::size_t kMaxFontName = 256;

// Where Character puts text: into the document, nowhere, into a font name, or into the colour
// table as separators.
enum class Destination { Text, Skip, FontTable, ColorTable };

// What a group inherits from its parent and loses again at its closing brace.
struct State {
    CharFormat format;
    Destination destination = Destination::Text;
    int unicodeSkip = 1; // \ucN: fallback characters after each \uN
    int fontIndex = -1;  // \fN currently in effect
};

// Exact, case-sensitive match. A word not listed here leaves its group's text visible: fldinst is
// skipped, while the text in a fldrslt group is kept.
bool IsSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {
        "annotation", "atnauthor",  "atndate",  "atnid",        "author",
        "bkmkend",    "bkmkstart",  "buptim",   "category",     "colorschememapping",
        "comment",    "company",    "creatim",  "datafield",    "datastore",
        "defchp",     "defpap",     "doccomm",  "docvar",       "falt",
        "filetbl",    "fldinst",    "footer",   "footerf",      "footerl",
        "footerr",    "footnote",   "ftncn",    "ftnsep",       "ftnsepc",
        "generator",  "header",     "headerf",  "headerl",      "headerr",
        "hlinkbase",  "info",       "keywords", "latentstyles", "listoverridetable",
        "listtable",  "manager",    "mmathPr",  "nonshppict",   "object",
        "operator",   "panose",     "pgdsctbl", "pict",         "printim",
        "private",    "propname",   "pxe",      "revtbl",       "revtim",
        "rsidtbl",    "stylesheet", "subject",  "tc",           "template",
        "themedata",  "title",      "txe",      "userprops",    "wgrffmtfilter",
        "xe",         "xmlnstbl"};
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

class Parser {
public:
    explicit Parser(std::string_view in) : in_(in) {}

    // Works once per Parser, as doc_ is moved out at the end. The bottom state pushed here belongs
    // to no brace, so text outside any group has a state too. For "a\par\par" three paragraphs
    // arise, "a" and two empty ones, and the last is dropped.
    Document Run() {
        stack_.push_back(State{});
        doc_.paragraphs.emplace_back();
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            switch (c) {
            case '{':
                OpenGroup();
                break;
            case '}':
                CloseGroup();
                break;
            case '\\':
                ControlItem();
                break;
            case '\r':
            case '\n':
                break; // line breaks in the file carry no meaning
            default:
                Character(FromCp1252(static_cast<unsigned char>(c)));
                break;
            }
        }
        // A document ends with \par more often than not; that last, empty
        // paragraph is no line of its own.
        if (doc_.paragraphs.size() > 1 && doc_.paragraphs.back().runs.empty() && endedWithPar_)
            doc_.paragraphs.pop_back();
        return std::move(doc_);
    }

private:
    State& Top() { return stack_.back(); }

    // With the bottom state counted, 199 nested groups fill the stack; the 200th '{' only raises
    // overflow_ to 1.
    void OpenGroup() {
        pendingSkip_ = 0;
        if (overflow_ > 0 || stack_.size() >= kMaxDepth) {
            ++overflow_;
            return;
        }
        State copy = Top();
        stack_.push_back(copy);
    }

    void CloseGroup() {
        pendingSkip_ = 0;
        // Overflowed groups are the innermost ones, so their braces are counted off before a real
        // state is popped.
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        // A name may end at the brace without a ';'. This must run before the pop, while the
        // destination is still known.
        if (Top().destination == Destination::FontTable)
            FinishFontName();
        // The bottom state stays even when there are more '}' than '{', so Top() always has
        // something to return.
        if (stack_.size() > 1)
            stack_.pop_back();
    }

    void ControlItem() {
        if (pos_ >= in_.size())
            return;
        const char c = in_[pos_];
        // pos_ still stands on the first letter here, since ControlWord reads the whole word
        // itself.
        if (IsLetter(c)) {
            ControlWord();
            return;
        }
        ++pos_;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            Character(static_cast<char16_t>(c));
            break;
        case '\'':
            HexCharacter();
            break;
        case '~':
            Character(0x00A0);
            break;
        case '_':
            Character(0x2011);
            break;
        case '-':
            break; // optional hyphen: shown only at a line end
        case '*':
            // An ignorable destination: what follows is unknown to us, or
            // optional, and is skipped up to the end of its group.
            Top().destination = Destination::Skip;
            break;
        case '\r':
        case '\n':
            // A backslash before a line break means \par. With CR LF the CR makes the paragraph
            // and Run then ignores the LF, so only one arises.
            Paragraph();
            break;
        case '\t':
            Character(u'\t');
            break;
        default:
            break;
        }
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void HexCharacter() {
        // Fewer than two bytes are left: the cut-off escape is dropped together with the rest of
        // the input.
        if (pos_ + 2 > in_.size()) {
            pos_ = in_.size();
            return;
        }
        const int byte = platform::HexByteValue(in_[pos_], in_[pos_ + 1]);
        if (byte < 0)
            return; // not a character; the bytes are read as text
        pos_ += 2;
        Character(FromCp1252(static_cast<unsigned char>(byte)));
    }

    void ControlWord() {
        const std::size_t start = pos_;
        while (pos_ < in_.size() && IsLetter(in_[pos_]))
            ++pos_;
        const std::string_view word = in_.substr(start, std::min(pos_ - start, kMaxWordLength));
        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        // A '-' is a sign only when a digit follows; otherwise it stays in the input and is read
        // as text.
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() &&
            IsDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        while (pos_ < in_.size() && IsDigit(in_[pos_])) {
            hasParam = true;
            // Further digits are consumed but no longer added, so param stays below 10^12 and
            // cannot overflow, however long the number is.
            if (param < 100000000000LL)
                param = param * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        // Only one space is taken: in "\b  x" the second space is text.
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_; // the delimiter belongs to the word
        if (negative)
            param = -param;
        // The symmetric range makes the cast to int exact and leaves out the one int that cannot
        // be negated.
        param = std::clamp(param, -2147483647LL, 2147483647LL);
        Word(word, hasParam, static_cast<int>(param));
    }

    void Word(std::string_view word, bool hasParam, int param) {
        State& s = Top();
        // Handled before the check for skipped groups: binary data inside a skipped picture may
        // hold braces or backslashes, which would upset the group count if they were parsed.
        if (word == "bin") {
            // Raw binary data of the given length follows.
            const std::size_t n = hasParam && param > 0 ? static_cast<std::size_t>(param) : 0;
            // The length comes from the file, so it is cut to what is left; pos_ never passes the
            // end.
            pos_ += std::min(n, in_.size() - pos_);
            return;
        }
        // Words in a skipped group have no effect, so the group stays skipped until its brace pops
        // the state.
        if (s.destination == Destination::Skip)
            return;
        if (word == "u") {
            // \uN is a signed 16-bit code; its fallback characters follow.
            Character(static_cast<char16_t>(param & 0xFFFF));
            pendingSkip_ = s.unicodeSkip;
            return;
        }
        // Any other control word ends the fallback, even if fewer characters than announced have
        // come.
        pendingSkip_ = 0;
        if (word == "fonttbl") {
            s.destination = Destination::FontTable;
        } else if (word == "colortbl") {
            s.destination = Destination::ColorTable;
            color_ = {};
        } else if (IsSkippedDestination(word)) {
            // Tested before the font table branch, so falt and panose groups inside a font entry
            // do not add to its name.
            s.destination = Destination::Skip;
        } else if (s.destination == Destination::FontTable) {
            if (word == "f" && hasParam) {
                FinishFontName();
                // A font defined again takes its latest name.
                openFont_ = &fonts_[param];
                // Emptied because fonts_ may already hold a name for this number, and Character
                // appends to it.
                openFont_->clear();
                fontNameOpen_ = true;
            }
        } else if (s.destination == Destination::ColorTable) {
            const int v = std::clamp(param, 0, 255);
            // An entry with no component word stays unset and stands for the default colour. In
            // "\colortbl;\red255;" entry 0 is unset and entry 1 is 0xFF0000.
            color_.set = color_.set || word == "red" || word == "green" || word == "blue";
            if (word == "red")
                color_.r = v;
            else if (word == "green")
                color_.g = v;
            else if (word == "blue")
                color_.b = v;
        } else {
            // Reached only for the Text destination, so \par or \b inside a table changes nothing
            // in the document.
            FormatWord(s, word, hasParam, param);
        }
    }

    void FormatWord(State& s, std::string_view word, bool hasParam, int param) {
        // A toggle without a number switches on, and 0 switches off: \b and \b1 are bold, \b0 is
        // not.
        const bool on = !hasParam || param != 0;
        CharFormat& f = s.format;
        if (word == "par" || word == "sect" || word == "page") {
            Paragraph();
        } else if (word == "line") {
            // U+2028 breaks the line without ending the paragraph, so the alignment stays shared.
            Character(0x2028);
        } else if (word == "tab") {
            Character(u'\t');
        } else if (word == "pard") {
            alignment_ = Alignment::Left;
        } else if (word == "ql") {
            alignment_ = Alignment::Left;
        } else if (word == "qc") {
            alignment_ = Alignment::Center;
        } else if (word == "qr") {
            alignment_ = Alignment::Right;
        } else if (word == "qj") {
            alignment_ = Alignment::Justify;
        } else if (word == "plain") {
            f = CharFormat{};
            SetFont(s, defaultFont_);
        } else if (word == "b") {
            f.bold = on;
        } else if (word == "i") {
            f.italic = on;
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "uldash" ||
                   word == "ulth" || word == "ulw" || word == "ulwave" || word == "uldashd" ||
                   word == "uldashdd") {
            f.underline = on;
        } else if (word == "ulnone") {
            f.underline = false;
        } else if (word == "fs") {
            // Limits the size to 1 to 1638 points; \fs without a number gives 12 points.
            f.halfPoints = hasParam ? std::clamp(param, 2, 3276) : 24;
        } else if (word == "f") {
            SetFont(s, hasParam ? param : defaultFont_);
        } else if (word == "deff") {
            defaultFont_ = param;
        } else if (word == "cf") {
            // Index 0, an index outside the table and an unset entry all fall back to the default
            // colour.
            if (hasParam && param > 0 && static_cast<std::size_t>(param) < colors_.size() &&
                colors_[static_cast<std::size_t>(param)].set) {
                f.hasColor = true;
                f.color = colors_[static_cast<std::size_t>(param)].Rgb();
            } else {
                f.hasColor = false;
            }
        } else if (word == "uc") {
            s.unicodeSkip = std::clamp(param, 0, 16);
        } else if (word == "emdash") {
            Character(0x2014);
        } else if (word == "endash") {
            Character(0x2013);
        } else if (word == "bullet") {
            Character(0x2022);
        } else if (word == "lquote") {
            Character(0x2018);
        } else if (word == "rquote") {
            Character(0x2019);
        } else if (word == "ldblquote") {
            Character(0x201C);
        } else if (word == "rdblquote") {
            Character(0x201D);
        } else if (word == "emspace" || word == "enspace" || word == "qmspace") {
            Character(u' ');
        }
    }

    // Copies the name as it is known now; a font table read later does not change text already
    // formatted. An unknown index leaves the name empty.
    void SetFont(State& s, int index) {
        s.fontIndex = index;
        const auto font = fonts_.find(index);
        if (font != fonts_.end())
            s.format.fontName = font->second;
        else
            s.format.fontName.clear();
    }

    // Trims trailing spaces and closes the entry. fontNameOpen_ makes a second call harmless, as
    // when both ';' and '}' end the same name.
    void FinishFontName() {
        if (!fontNameOpen_ || !openFont_)
            return;
        std::string& name = *openFont_;
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        fontNameOpen_ = false;
    }

    // Every character of the file passes here, including escapes and named symbols, so fallback
    // characters are counted in one place, before the destination matters.
    void Character(char16_t ch) {
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        State& s = Top();
        switch (s.destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            if (ch == u';') {
                FinishFontName();
            } else if (fontNameOpen_ && openFont_ && openFont_->size() < kMaxFontName &&
                       ch < 0x80 && (ch != u' ' || !openFont_->empty())) {
                openFont_->push_back(static_cast<char>(ch));
            }
            return;
        case Destination::ColorTable:
            // Each ';' completes one entry, so its position gives the \cf index. Past 4096 entries
            // the rest are dropped, and their indexes mean the default colour.
            if (ch == u';' && colors_.size() < 4096) {
                colors_.push_back(color_);
                color_ = {};
            } else if (ch == u';') {
                color_ = {};
            }
            return;
        case Destination::Text:
            break;
        }
        endedWithPar_ = false;
        auto& para = doc_.paragraphs.back();
        // Written again with each character and once more at \par, so the last alignment word
        // before the paragraph's end governs all of it.
        para.alignment = alignment_;
        // A new run starts only when the format differs from the last run's, so format words with
        // no text between them leave no empty runs.
        if (para.runs.empty() || !(para.runs.back().format == s.format))
            para.runs.push_back({{}, s.format});
        para.runs.back().text.push_back(ch);
    }

    void Paragraph() {
        // Needed for a backslash before a line break, which comes straight from ControlItem in any
        // destination.
        if (Top().destination != Destination::Text)
            return;
        pendingSkip_ = 0;
        doc_.paragraphs.back().alignment = alignment_;
        doc_.paragraphs.emplace_back();
        endedWithPar_ = true;
    }

    struct Color {
        int r = 0, g = 0, b = 0;
        bool set = false;
        std::uint32_t Rgb() const {
            return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
                   static_cast<std::uint32_t>(b);
        }
    };

    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<State> stack_;
    std::size_t overflow_ = 0;
    int pendingSkip_ = 0;
    Document doc_;
    // Kept outside State on purpose of scope: a closing brace does not restore it, only \pard or
    // another alignment word changes it.
    Alignment alignment_ = Alignment::Left;
    bool endedWithPar_ = false;
    // Font names by index: a look-up per \fN, however long the table.
    std::unordered_map<int, std::string> fonts_;
    // Stays valid while fonts_ grows, since an unordered_map does not move its elements when it
    // rehashes and nothing is erased.
    std::string* openFont_ = nullptr; // the entry whose name is being read
    bool fontNameOpen_ = false;
    int defaultFont_ = 0;
    std::vector<Color> colors_;
    Color color_;
};

} // namespace

std::u16string Paragraph::Text() const {
    std::u16string out;
    for (const auto& run : runs)
        out += run.text;
    return out;
}

std::u16string Document::PlainText() const {
    std::u16string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            out.push_back(u'\n');
        out += paragraphs[i].Text();
    }
    return out;
}

bool LooksLikeRtf(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    // After blanks only, i equals the size; substr then gives an empty view instead of throwing.
    return bytes.substr(i, 5) == "{\\rtf";
}

// Does not check LooksLikeRtf: plain text without braces or backslashes comes back as one
// paragraph, its line breaks dropped. The result owns its text, so the bytes may go afterwards.
Document Parse(std::string_view bytes) {
    return Parser(bytes).Run();
}

} // namespace rtf
