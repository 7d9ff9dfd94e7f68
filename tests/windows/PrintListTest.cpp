/*
 * Checks how a result list becomes printable text. PrintListLines turns each model row into one
 * line made of its first four columns, PrintListLine joins four given texts the same way, and
 * AppendParagraphs adds such lines to an editor as paragraphs. No preview window or printer takes
 * part, so the models and editors are built directly.
 */
#include "windows/preview/PrintList.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

class PrintList : public ::testing::Test {
protected:
    // QTextEdit is a widget and needs a QApplication. The arguments are static because the
    // application keeps references to them.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "quelvo-print-list-test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    // The items are created here, but appendRow hands them over to the model, which deletes them.
    static void Fill(QStandardItemModel& model, const QList<QStringList>& rows) {
        for (const QStringList& row : rows) {
            QList<QStandardItem*> items;
            for (const QString& text : row)
                items << new QStandardItem(text);
            model.appendRow(items);
        }
    }
};

} // namespace

TEST_F(PrintList, LineJoinsCaptionAndThreeSubItemsBySingleBlanks) {
    struct Case {
        QStringList row;
        QString line;
    };
    const Case cases[] = {
        // equal-files layout; an empty category leaves two blanks
        {{"/home/u/a.mp3", "$0000ABCD", "", "3 Kb."}, "/home/u/a.mp3 $0000ABCD  3 Kb."},
        // media layout: the year is not printed
        {{"/m/s.mp3", "Artist", "Song", "Album", "1999"}, "/m/s.mp3 Artist Song Album"},
        // nothing is quoted or trimmed
        {{" lead", "a;b", "\"q\"", "x "}, " lead a;b \"q\" x "},
        // a control character prints as the list draws it: the row stays one line
        {{"/a\nb", "x\ty", "\x1B", "\r"}, QString::fromUtf8("/a\u240Ab x\u2409y \u241B \u240D")},
    };
    for (const Case& c : cases) {
        QStandardItemModel model;
        Fill(model, {c.row});
        // Comparing with a list of exactly one line also catches a row that was split in two, as
        // an unreplaced line feed would do.
        EXPECT_EQ(PrintListLines(model), QStringList{c.line}) << c.row.join('|').toStdString();
    }
    EXPECT_EQ(PrintListLine("a", "b", "c", "d"), "a b c d");
}

TEST_F(PrintList, RowsInOrderAndNothingForAnEmptyList) {
    QStandardItemModel model;
    Fill(model, {{"1", "a", "b", "c"}, {"2", "d", "e", "f"}});
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(PrintListLines(model), (QStringList{"1 a b c", "2 d e f"}));
    QStandardItemModel empty;
    EXPECT_TRUE(PrintListLines(empty).isEmpty());
}

TEST_F(PrintList, AppendingTwiceHoldsTheListTwiceAfterWhatWasThere) {
    QTextEdit editor;
    editor.setPlainText("before");
    // Tags and an entity are included on purpose: read as HTML they would turn into bold text and
    // a bare ampersand, but they must appear literally.
    const QStringList lines{"/a <b>bold</b> &amp;", "/c"};
    AppendParagraphs(editor, lines);
    AppendParagraphs(editor, lines);
    EXPECT_EQ(editor.toPlainText(), "before\n/a <b>bold</b> &amp;\n/c\n/a <b>bold</b> &amp;\n/c");

    QTextEdit empty;
    AppendParagraphs(empty, {"only"});
    EXPECT_EQ(empty.toPlainText(), "only"); // no blank first line
    // Appending an empty list must not add even a blank paragraph.
    AppendParagraphs(empty, {});
    EXPECT_EQ(empty.toPlainText(), "only");
}
