/*
 * Feeds small RTF texts to rtf::Parse and checks the text, paragraphs and run formats that come
 * back, including malformed, deeply nested and long input. The plain RtfReader tests work on the
 * parsed document alone. The RichTextFile tests go one step further, through RtfToDocument and
 * LoadRichTextFile into Qt's text classes, and their fixture first makes sure that a QApplication
 * exists.
 */
#include "windows/preview/RtfReader.h"

#include "windows/preview/RichTextFile.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Goes through QString so that expectations can be written as UTF-8 literals; a surrogate pair in
// the input comes out as one four-byte character.
std::string Utf8(const std::u16string& s) {
    return QString::fromStdU16String(s).toStdString();
}

std::string Text(std::string_view rtf) {
    return Utf8(rtf::Parse(rtf).PlainText());
}

} // namespace

TEST(RtfReader, TextOfSmallDocuments) {
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {"{\\rtf1\\ansi Hello}", "Hello"},
        {"{\\rtf1 one\\par two\\par}", "one\ntwo"},
        {"{\\rtf1 one\\par\\par three}", "one\n\nthree"},
        {"{\\rtf1 caf\\'e9 \\'80}", "café €"},               // code page 1252
        {"{\\rtf1 \\u8364?uro \\uc2\\u8364**x}", "€uro €x"}, // fallback characters skipped
        {"{\\rtf1 \\u-10179?\\u-8704?}", "\U0001F600"},      // surrogate pair, signed
        {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
        {"{\\rtf1 a\\tab b\\~c\\-d\\emdash e}", "a\tb\u00a0cd\u2014e"},
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}Body}", "Body"},
        {"{\\rtf1{\\*\\generator Writer;}{\\info{\\title T}}Body}", "Body"},
        {"{\\rtf1 A{\\*\\unknowndest skipped {nested}}B}", "AB"},
        {"{\\rtf1 {\\pict\\pngblip 89504e47}x}", "x"},
        {"{\\rtf1 a\\bin3 }}}b}", "ab"},
        {"{\\rtf1 line\\line next}", "line\u2028next"},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt shown}}}", "shown"},
        // malformed: unbalanced, truncated, stray bytes
        {"{\\rtf1 open {{{ text", "open  text"},
        {"{\\rtf1 end}}}} more", "end more"},
        {"{\\rtf1 cut\\'4", "cut"},
        {"{\\rtf1 bad\\'zz hex}", "badzz hex"},
        {"{\\rtf1 x\\", "x"},
        {"{\\rtf1 \\b99999999999999999999 big\\fs-5 neg}", "bigneg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.rtf), c.text) << c.rtf;
}

TEST(RtfReader, FormatsOfRuns) {
    // \fs counts half points, so \fs32 is kept as 32. The colour table starts with an empty entry,
    // index 0, which makes red index 1. In "\b0  \i" the first blank ends the control word and the
    // second is text, so it does not end up in the bold run.
    const rtf::Document doc = rtf::Parse(
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
        "{\\colortbl;\\red255\\green0\\blue0;}"
        "\\pard\\qc\\f1\\fs32 Title\\par"
        "\\pard\\f0\\fs20 plain \\b bold\\b0  \\i it\\i0  \\ul under\\ulnone  {\\cf1 red} "
        "back\\par}");
    ASSERT_EQ(doc.paragraphs.size(), 2u);
    const rtf::Paragraph& title = doc.paragraphs[0];
    EXPECT_EQ(title.alignment, rtf::Alignment::Center);
    // Font and size are both set before any text, so the title is not split into several runs.
    ASSERT_EQ(title.runs.size(), 1u);
    EXPECT_EQ(title.runs[0].format.fontName, "Times New Roman");
    EXPECT_EQ(title.runs[0].format.halfPoints, 32);

    const rtf::Paragraph& body = doc.paragraphs[1];
    // \pard at the start of the second paragraph drops the centring set by \qc.
    EXPECT_EQ(body.alignment, rtf::Alignment::Left);
    // Finds a run by its exact text. A miss is recorded as a failure and answered with a default
    // format, so the remaining checks still run.
    auto formatOf = [&](const char* text) {
        for (const auto& run : body.runs)
            if (Utf8(run.text) == text)
                return run.format;
        ADD_FAILURE() << "no run \"" << text << "\"";
        return rtf::CharFormat{};
    };
    EXPECT_TRUE(formatOf("bold").bold);
    EXPECT_EQ(formatOf("bold").fontName, "Arial");
    EXPECT_EQ(formatOf("bold").halfPoints, 20);
    EXPECT_TRUE(formatOf("it").italic);
    EXPECT_FALSE(formatOf("it").bold);
    EXPECT_TRUE(formatOf("under").underline);
    EXPECT_TRUE(formatOf("red").hasColor);
    EXPECT_EQ(formatOf("red").color, 0xFF0000u);
    // The group's colour ends with the group.
    EXPECT_FALSE(formatOf(" back").hasColor);
}

TEST(RtfReader, DeepNestingAndLargeInputStayCheap) {
    std::string deep = "{\\rtf1 ";
    // A million open groups would exhaust the call stack of a parser that recursed once per brace.
    // The blank before "y" follows a brace, not a control word, so it counts as text.
    deep += std::string(1000000, '{') + "x" + std::string(1000000, '}') + " y}";
    EXPECT_EQ(Text(deep), "x y");

    std::string many = "{\\rtf1 ";
    // Each round adds a bold "ab" and a plain "cd". Neighbours always differ in format and cannot
    // merge, hence 2 * 100000 runs.
    for (int i = 0; i < 100000; ++i)
        many += "\\b ab\\b0 cd";
    many += "}";
    EXPECT_EQ(rtf::Parse(many).paragraphs.at(0).runs.size(), 200000u);
}

TEST(RtfReader, FontsAreFoundByIndexInAnyTableSize) {
    std::string rtf = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < 5000; ++i)
        rtf += "{\\f" + std::to_string(i) + " Font" + std::to_string(i) + ";}";
    rtf += "{\\f7 Seven again;}}"; // a font defined again takes its last name
    rtf += "\\f4999 a\\f7 b\\f123456 c\\f0 d}";
    // Copies the runs, because the document returned by Parse is a temporary that is gone after
    // this statement.
    const auto runs = rtf::Parse(rtf).paragraphs.at(0).runs;
    std::vector<std::string> faces;
    for (const auto& run : runs)
        faces.push_back(run.format.fontName);
    // Index 123456 is not in the table and gives an empty name rather than a neighbour's or the
    // default font's.
    EXPECT_EQ(faces, (std::vector<std::string>{"Font4999", "Seven again", "", "Font0"}));
}

// White space and line breaks may come before the opening brace, other text may not.
TEST(RtfReader, RecognisesRtfByItsStart) {
    EXPECT_TRUE(rtf::LooksLikeRtf("{\\rtf1 x}"));
    EXPECT_TRUE(rtf::LooksLikeRtf("\r\n {\\rtf"));
    EXPECT_FALSE(rtf::LooksLikeRtf("plain {\\rtf"));
    EXPECT_FALSE(rtf::LooksLikeRtf(""));
}

class RichTextFile : public ::testing::Test {
protected:
    // Qt allows one application object per process, hence the check. It is not deleted here, and
    // QApplication keeps referring to argc and argv, which is why they are static.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "quelvo-rtf-test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};

TEST_F(RichTextFile, DocumentKeepsFormatsAndAlignment) {
    QTextDocument doc;
    RtfToDocument(
        rtf::Parse("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\qr\\f0\\fs40\\b Big\\par\\pard\\i small}"),
        doc);
    ASSERT_EQ(doc.blockCount(), 2);
    const QTextBlock first = doc.firstBlock();
    EXPECT_EQ(first.text(), "Big");
    // The mask drops vertical flags, which share the same value.
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    const QTextCharFormat big = first.begin().fragment().charFormat();
    // \fs40 means 40 half points, which Qt takes as 20 points.
    EXPECT_EQ(big.fontPointSize(), 20);
    EXPECT_EQ(big.fontWeight(), QFont::Bold);
    EXPECT_EQ(big.fontFamilies().toStringList(), QStringList{"Arial"});
    const QTextCharFormat small = first.next().begin().fragment().charFormat();
    EXPECT_TRUE(small.fontItalic());
    // \pard resets paragraph settings only; \b was not switched off, so the second paragraph is
    // bold as well as italic.
    EXPECT_EQ(small.fontWeight(), QFont::Bold);
}

TEST_F(RichTextFile, FileThatIsNotRtfLoadsAsPlainText) {
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.rtf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<b>not rtf</b>\nsecond");
    // Closing flushes the buffered bytes; without it the loader could find an empty file.
    file.close();
    QTextEdit editor;
    QString error;
    ASSERT_TRUE(LoadRichTextFile(path, editor, &error));
    EXPECT_EQ(editor.toPlainText(), "<b>not rtf</b>\nsecond");
    EXPECT_FALSE(LoadRichTextFile(dir.filePath("missing.rtf"), editor, &error));
    EXPECT_TRUE(error.contains("missing.rtf"));
    // A failed load must leave the text of the earlier one in the editor.
    EXPECT_EQ(editor.toPlainText(), "<b>not rtf</b>\nsecond");
}
