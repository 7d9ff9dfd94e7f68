/*
 * Checks that Button2 on the Search page prints the result list into the main window's editor.
 * Each test runs a real search through SearchPageFixture, clicks the button and compares the
 * editor's lines with the rows on the page.
 */
#include "SearchPageFixture.h"
#include "platform/gui/ByteText.h"
#include "support/FakePrintService.h"
#include "windows/MainFrm.h"

#include <QTextEdit>

namespace {

class PrintListButtonTest : public SearchPageFixture {
protected:
    void SetUp() override {
        SearchPageFixture::SetUp();
        // frmMain is a global shared with the program's code, so it is set for each test and reset
        // to null afterwards to leave no dangling pointer.
        frmMain = new TfrmMain;
    }
    void TearDown() override {
        delete frmMain;
        frmMain = nullptr;
        SearchPageFixture::TearDown();
    }
    QString Editor() const { return frmMain->reOriginal->toPlainText(); }

    platform::FakePrintService printing;
};

TEST_F(PrintListButtonTest, AppendsOneParagraphPerRowEachTimeAndShowsTheWindow) {
    Write("a.txt", "twin");
    Write("b.txt", "twin");
    AddLocation("");
    AddCategory("alle");
    Press();
    ASSERT_EQ(Rows(), 2);
    frmMain->reOriginal->setPlainText(QStringLiteral("kept"));

    wizard->Button2->click();
    EXPECT_TRUE(frmMain->isVisible());
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        const auto r = Row(i);
        // The category is empty: two blanks side by side.
        lines << QString::fromStdString(r[0] + " " + r[1] + "  " + r[3]);
    }
    EXPECT_EQ(Editor(), QStringList({"kept", lines[0], lines[1]}).join('\n'));

    wizard->Button2->click();
    // A second click appends the rows again instead of replacing them.
    EXPECT_EQ(Editor(), QStringList({"kept", lines[0], lines[1], lines[0], lines[1]}).join('\n'));
}

TEST_F(PrintListButtonTest, ANameWithALineFeedAndAnInvalidBytePrintsAsTheListShowsIt) {
    const std::string odd = Write("tw\xFFin\nb.txt", "twin");
    Write("a.txt", "twin");
    AddLocation("");
    AddCategory("alle");
    Press();
    ASSERT_EQ(Rows(), 2);

    wizard->Button2->click();
    const QStringList printed = Editor().split('\n');
    // An unescaped line feed in the name would make three lines here.
    ASSERT_EQ(printed.size(), 2) << Editor().toStdString();
    bool found = false;
    for (const QString& line : printed) {
        // The blank after the path makes sure the whole name matched, not just its beginning.
        if (!line.startsWith(platform::DisplayLineOfBytes(odd) + ' '))
            continue;
        found = true;
        EXPECT_TRUE(line.contains(QString::fromUtf8("tw\\xFFin\u240Ab.txt"))) << line.toStdString();
    }
    EXPECT_TRUE(found) << Editor().toStdString();
}

TEST_F(PrintListButtonTest, AnEmptyListAddsNothingAndLeavesTheWindowHidden) {
    Write("a.txt", "twin");
    Write("b.txt", "twin");
    AddLocation("");
    AddCategory("alle");
    Press();
    ASSERT_EQ(Rows(), 2);
    // Sets just the number of shown rows to zero; the button must go by that number.
    wizard->SetListRowCount(0); // as Back from the Search page leaves it
    wizard->Button2->click();
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_TRUE(Editor().isEmpty());
}

} // namespace
