// Prints through the real print system: a CUPS queue backed by cups-pdf
// (scripts/start-cups.sh sets it up). Skipped when no such queue answers,
// unless QUELVO_REQUIRE_CUPS=1 says the run must print for real.
#include "PreviewFixture.h"
#include "windows/preview/PrintList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

namespace {

// Gives back standard output only and waits up to 60 seconds. A program that cannot start gives an
// empty string, which the polling loop below treats as "not complete yet".
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Looks in the folder itself, not in its subfolders, and ignores case when matching. The result is
// empty as long as no file fits, which lets the caller poll it.
QString FindOutput(const QString& folder, const QString& token) {
    QDirIterator it(folder, {"*.pdf"}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().contains(token, Qt::CaseInsensitive))
            return path;
    }
    return {};
}

} // namespace

// Adds a check for a working queue ahead of the window set-up and keeps the queue's name for the
// test to print to.
class PrintCups : public PreviewFixture {
protected:
    void SetUp() override {
        const QString name = qEnvironmentVariable("QUELVO_TEST_PRINTER", "QuelvoPDF");
        const bool required = qEnvironmentVariable("QUELVO_REQUIRE_CUPS") == "1";
        // Tested before the window is built. Both FAIL and GTEST_SKIP return from SetUp at once,
        // and in either case the test body does not run.
        if (QPrinterInfo::printerInfo(name).isNull()) {
            if (required)
                FAIL() << "print queue " << name.toStdString()
                       << " is not there; see scripts/start-cups.sh";
            GTEST_SKIP() << "no CUPS queue " << name.toStdString()
                         << " (run scripts/start-cups.sh to set one up)";
        }
        queue = name;
        PreviewFixture::SetUp();
    }

    QString queue;
};

TEST_F(PrintCups, ResultListPrintsToThePdfPrinter) {
    QStandardItemModel list;
    // A hundred rows exceed what one page of 12-point lines holds, which makes the job span
    // several pages. The padded numbers run from img000 to img099, so the first and last rows can
    // be searched for by name.
    for (int i = 0; i < 100; ++i)
        list.appendRow(
            {new QStandardItem(QString("/data/photos/img%1.jpg").arg(i, 3, 10, QChar('0'))),
             new QStandardItem("$1234ABCD"), new QStandardItem("Images"),
             new QStandardItem("512 Kb.")});
    AppendParagraphs(*frm->reOriginal, PrintListLines(list));

    // "Printer" lays the pages out for the queue's own page.
    printing.hasPrinter = true;
    // Named before the target is chosen, because the layout reads the page from this printer. The
    // comparison with the built-in page below would fail if the window had fallen back to it.
    frm->CurrentPrinter().setPrinterName(queue);
    SelectPreview(1);
    const int pages = Preview().PageCount();
    ASSERT_GE(pages, 2);
    EXPECT_NE(Preview().Device(), PageDevice::BuiltIn());

    // Process id and time make the name unique to this run, so an older PDF in the folder cannot
    // be mistaken for this job.
    const QString token = QString("quelvoe2e%1x%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QDateTime::currentMSecsSinceEpoch());
    frm->CurrentPrinter().setDocName(token);
    printing.onPrint = [this](QPrinter& printer) {
        // An empty file name sends the job to the queue instead of into a file.
        printer.setOutputFileName(QString());
        printer.setPrinterName(queue);
        return true;
    };
    frm->Print1Click(frm->Print1);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.Texts().join('\n').toStdString();

    // cups-pdf writes into the job owner's home from the user database, not $HOME.
    const passwd* user = getpwuid(getuid());
    const QString home = user ? QString::fromLocal8Bit(user->pw_dir) : QDir::homePath();
    const QString folder = qEnvironmentVariable("QUELVO_CUPS_PDF_DIR", home + "/PDF");
    QString output;
    QElapsedTimer waited;
    waited.start();
    // The clock is not restarted for the second loop, which allows 150 seconds in total. A file
    // found at the last moment, after 120 seconds, still has about 30 left to be completed.
    while ((output = FindOutput(folder, token)).isEmpty() && waited.elapsed() < 120000)
        QThread::msleep(250);
    ASSERT_FALSE(output.isEmpty())
        << "no PDF named after " << token.toStdString() << " in " << folder.toStdString();
    // cups-pdf writes the file while it converts; wait until it is complete.
    QString info;
    while (!(info = RunTool("pdfinfo", {output})).contains("Pages:") && waited.elapsed() < 150000)
        QThread::msleep(250);
    // The printed page count must equal that of the preview. The line feed in the pattern keeps an
    // expected 2 from matching 20.
    EXPECT_TRUE(info.contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(pages))))
        << info.toStdString();
    const QString text = RunTool("pdftotext", {"-layout", output, "-"});
    // Finding the first and the last row shows that neither end of the list was lost between the
    // pages.
    EXPECT_TRUE(text.contains("/data/photos/img000.jpg $1234ABCD Images 512 Kb."))
        << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("/data/photos/img099.jpg $1234ABCD Images 512 Kb."));
    QFile::remove(output);
}
