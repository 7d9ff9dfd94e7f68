/*
 * Prints the preview into a PDF through the fake print dialog and reads the result back with the
 * poppler tools. A test first fills the preview, then sets the dialog's answer in
 * printing.onPrint, and then calls Print1Click, which hands the printer to that answer and prints
 * if it is accepted. Tests that need the PDF's content are skipped where the tools are not
 * installed. The others check only what the dialog was offered, whether a file exists and which
 * messages were shown.
 */
#include "PreviewFixture.h"
#include "windows/preview/PrintList.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTextEdit>

namespace {

bool HavePoppler() {
    return !QStandardPaths::findExecutable("pdfinfo").isEmpty() &&
           !QStandardPaths::findExecutable("pdftotext").isEmpty();
}

// Reads the number after the "Pages:" label, which is 6 characters long, so "Pages:   4" gives 4.
// Without such a line, for example when the file does not exist, the result is -1, which no
// expected count equals.
int PdfPages(const QString& path) {
    QProcess p;
    p.start("pdfinfo", {path});
    p.waitForFinished(30000);
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// The -layout option keeps the words of a printed line together on one line of text, and "-" sends
// the text to standard output.
QString PdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class PrintToFile : public PreviewFixture {
protected:
    // Two pages of plain lines: "alpha" lines, then "beta" lines.
    void TwoPages() {
        // The Screen target gives a page that does not depend on a printer, and it must be chosen
        // before the lines per page are measured for it.
        SelectPreview(0);
        QFont twelve("Courier New", 12);
        twelve.setStyleHint(QFont::TypeWriter);
        const int perPage = LinesPerPage(twelve, Preview().Device());
        QByteArray text;
        // Filling each page exactly with one word lets a test tell from the text alone which pages
        // were printed and in what order.
        for (int i = 0; i < perPage; ++i)
            text += "alpha\n";
        for (int i = 0; i < perPage; ++i)
            text += "beta\n";
        // A line feed at the end would add an empty line and with it a third page.
        text.chop(1);
        AnswerOpen({WriteFile("two.txt", text)}, 2);
        frm->Open1Click(frm->Open1);
        ASSERT_EQ(Preview().PageCount(), 2);
    }

    // The print dialog answers "print to this file" with the given settings.
    void AnswerPrintToFile(int copies, bool collate, int from = 0, int to = 0) {
        // The answer runs later, inside Print1Click, so the settings are captured by value;
        // references to these parameters would no longer be valid by then.
        printing.onPrint = [this, copies, collate, from, to](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setCopyCount(copies);
            printer.setCollateCopies(collate);
            // Pages count from 1, so the default of 0 means that no range is set and the whole
            // document is printed.
            if (from > 0) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(from, to);
            }
            return true;
        };
    }

    // The base class's folder already exists when this is initialized. Only the path is made here;
    // the file appears once something is printed.
    QString pdf = dir.filePath("out.pdf");
};

TEST_F(PrintToFile, DialogOffersThePagesThere) {
    TwoPages();
    // No answer has been set here, so the dialog counts as cancelled; what it was offered is
    // recorded all the same.
    frm->Print1Click(frm->Print1);
    EXPECT_EQ(printing.lastPageCount, 2);
    EXPECT_EQ(printing.lastFrom, 1);
    EXPECT_EQ(printing.lastTo, 2);
    EXPECT_FALSE(QFile::exists(pdf)); // cancelled
}

TEST_F(PrintToFile, CopiesCollatedAndUncollated) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) not installed";
    TwoPages();
    AnswerPrintToFile(2, true);
    frm->Print1Click(frm->Print1);
    // Two pages in two copies make four pages in either order, so the position of the words has to
    // tell the orders apart.
    ASSERT_EQ(PdfPages(pdf), 4);
    QString text = PdfText(pdf).simplified();
    EXPECT_LT(text.indexOf("beta"), text.lastIndexOf("alpha")); // alpha beta alpha beta

    // Without this, a second run that wrote nothing would be judged by the first run's file.
    QFile::remove(pdf);
    AnswerPrintToFile(2, false);
    frm->Print1Click(frm->Print1);
    ASSERT_EQ(PdfPages(pdf), 4);
    text = PdfText(pdf).simplified();
    EXPECT_GT(text.indexOf("beta"), text.lastIndexOf("alpha")); // alpha alpha beta beta
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PrintToFile, PageRangePrintsOnlyThosePages) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) not installed";
    TwoPages();
    // From 2 to 2 selects just the "beta" page of the two.
    AnswerPrintToFile(1, true, 2, 2);
    frm->Print1Click(frm->Print1);
    ASSERT_EQ(PdfPages(pdf), 1);
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("beta"));
    EXPECT_FALSE(text.contains("alpha"));
    // Printing leaves the printer's page as it found it: a later layout for
    // the printer reads its margins again.
    EXPECT_FALSE(frm->CurrentPrinter().fullPage());
}

TEST_F(PrintToFile, ResultListPrintsItsLinesAtTheirSize) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) not installed";
    AppendParagraphs(*frm->reOriginal,
                     {PrintListLine("/data/a.txt", "$0A1B2C3D", "Documents", "12 Kb."),
                      PrintListLine("/data/b.txt", "$0A1B2C3D", "Documents", "12 Kb.")});
    SelectPreview(0);
    ASSERT_EQ(Preview().PageCount(), 1);
    AnswerPrintToFile(1, true);
    frm->Print1Click(frm->Print1);
    ASSERT_EQ(PdfPages(pdf), 1);
    const QString text = PdfText(pdf);
    // The whole line is looked for, single blanks included, so a line broken between its columns
    // would not match.
    EXPECT_TRUE(text.contains("/data/a.txt $0A1B2C3D Documents 12 Kb."));
    EXPECT_TRUE(text.contains("/data/b.txt $0A1B2C3D Documents 12 Kb."));
}

TEST_F(PrintToFile, NoPrinterAndNoFileIsReported) {
    // Pages have to be there first: with an empty preview, printing ends without a message, as the
    // next test shows.
    TwoPages();
    printing.onPrint = [](QPrinter& printer) {
        // The dialog is accepted, but with neither a file nor a printer name there is nowhere to
        // send the pages.
        printer.setOutputFileName(QString());
        printer.setPrinterName(QString());
        return true;
    };
    frm->Print1Click(frm->Print1);
    EXPECT_EQ(messages.Texts(), QStringList{"There is no default printer currently selected"});
}

TEST_F(PrintToFile, EmptyPreviewOffersNoPageNumbersAndPrintsNothing) {
    // The dialog would accept and name a file, so the file's absence comes from the empty document
    // and not from a cancelled dialog.
    AnswerPrintToFile(1, true);
    frm->Print1Click(frm->Print1);
    EXPECT_EQ(printing.lastPageCount, 0);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PrintToFile, PrinterSettingsNeedAPrinter) {
    frm->Printer1Click(frm->Printer1);
    // Without a printer the set-up dialog is not opened at all; only the message appears.
    EXPECT_EQ(printing.setupDialogs, 0);
    EXPECT_EQ(messages.Texts(), QStringList{"There is no default printer currently selected"});

    // With a printer, the page chosen there is laid out even when cancelled.
    messages.shown.clear();
    printing.hasPrinter = true;
    frm->CurrentPrinter().setOutputFormat(QPrinter::PdfFormat);
    printing.onSetup = [](QPrinter& printer) {
        printer.setPageSize(QPageSize(QPageSize::A5));
        // False stands for a cancelled dialog, yet the page size changed just before it stays on
        // the printer and is used for the layout.
        return false;
    };
    AppendParagraphs(*frm->reOriginal, {"text"});
    frm->Printer1Click(frm->Printer1);
    EXPECT_EQ(printing.setupDialogs, 1);
    EXPECT_TRUE(messages.shown.isEmpty());
    // The editor's text was not paged before, so the single page shows that Printer1Click rebuilt
    // the preview.
    EXPECT_EQ(Preview().PageCount(), 1);
    const QSize a5 = Preview().Device().physical;
    // A5 is 148 by 210 mm. The ratio, about 1.42, holds at any resolution, and the tolerance
    // absorbs rounding to whole pixels.
    EXPECT_NEAR(static_cast<double>(a5.height()) / a5.width(), 210.0 / 148.0, 0.01);
    // Pixels divided by pixels per inch give the width in inches, which should be close to 148 /
    // 25.4, about 5.83.
    EXPECT_NEAR(a5.width() / double(Preview().Device().ppiX), 148 / 25.4, 0.02);
}
