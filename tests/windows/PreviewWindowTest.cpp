/*
 * Drives the preview window through its click handlers, combo boxes and menu actions, then reads
 * back the preview control, the status labels and the messages the fake recorded. For a file,
 * AnswerOpen queues the dialog's answer, Open1Click consumes it, and the chosen filter and the
 * file's extension decide whether it becomes picture pages, plain lines or rich text. Text put
 * straight into the editor reaches the pages only once a target is selected. Answers must
 * therefore be queued before the click, and a printer must be announced before the Printer target
 * is picked.
 */
#include "MetafileBytes.h"
#include "PreviewFixture.h"
#include "windows/preview/PrintList.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextEdit>

namespace {

QStringList MenuTexts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << a->text();
    return out;
}

// Matches the whole text exactly and returns null when no action has it, so callers assert on the
// result before triggering it.
QAction* MenuItem(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Encodes a plain picture of 40 by 20 pixels in memory. The 2:1 shape matters to tests that work
// out where the picture ends on a page: drawn 218 pixels wide, it is 109 high.
QByteArray Picture(const char* format, QColor color) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

TEST_F(PreviewFixture, StartsEmptyInFullPageWithPanelStartValues) {
    EXPECT_EQ(frm->windowTitle(), "JvPreviewDocument Demo");
    EXPECT_EQ(frm->minimumSize(), QSize(620, 400));
    EXPECT_FALSE(frm->isVisible());
    EXPECT_EQ(frm->PageControl1->tabText(0), "Original");
    EXPECT_EQ(frm->PageControl1->tabText(1), "Preview");
    EXPECT_EQ(frm->PageControl1->currentIndex(), 0);
    EXPECT_EQ(frm->reOriginal->font().family(), "Courier New");
    EXPECT_EQ(frm->reOriginal->font().pointSize(), 10);
    EXPECT_EQ(Preview().PageCount(), 0);
    EXPECT_EQ(frm->cbScaleMode->currentText(), "Full Page");
    EXPECT_EQ(frm->cbPreview->currentText(), "Printer");
    EXPECT_EQ(frm->StatusPages->text(), "0 pages");
    EXPECT_EQ(frm->StatusGrid->text(), "Cols: 1, Rows: 1, Row 0");
    EXPECT_EQ(frm->edCols->text(), "1");
    EXPECT_EQ(frm->edShadow->text(), "4");
    EXPECT_EQ(frm->edVert->text(), "8");
    EXPECT_EQ(frm->edHorz->text(), "8");
    EXPECT_TRUE(frm->mnuMargins->isChecked());
    // No printer and no message: the built-in page with half-inch margins.
    EXPECT_TRUE(messages.shown.isEmpty());
    // This matches A4 at 300 pixels per inch: 210 / 25.4 * 300 is about 2480 and 297 / 25.4 * 300
    // about 3508.
    EXPECT_EQ(Preview().Device().physical, QSize(2480, 3508));
}

// The filter string holds pairs of label and pattern divided by bars, while an entry is a single
// Qt name filter with blanks between its patterns. There are nine pairs, counted from 1, so
// position 10 lies past the end and gives an empty string. The other tests pass these positions to
// AnswerOpen, so a reordered list would change what they open.
TEST_F(PreviewFixture, OpenDialogFilterListsEveryFormatInOrder) {
    EXPECT_EQ(frm->OpenDialogFilter,
              "RTF files|*.rtf|Text files|*.txt|"
              "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
              "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
              "Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
    EXPECT_EQ(frm->OpenDialogEntry(1), "RTF files (*.rtf)");
    EXPECT_EQ(frm->OpenDialogEntry(3), "All (*.jpg *.jpeg *.bmp *.ico *.emf *.wmf)");
    EXPECT_EQ(frm->OpenDialogEntry(9), "Metafiles (*.wmf)");
    EXPECT_EQ(frm->OpenDialogEntry(10), "");
}

// The whole list is compared, so adding, renaming or reordering a control changes the expected
// result. ControlImageMakesOnePage finds its menu items by these same texts.
TEST_F(PreviewFixture, PreviewSubmenuNamesTheWindowAndItsControlsInCreationOrder) {
    const QStringList expected{
        "frmMain",       "pnlBottom",     "Label1",     "Label2",        "Label3",
        "Label4",        "Label5",        "Label6",     "Label7",        "Label8",
        "edCols",        "udCols",        "edRows",     "udRows",        "edShadow",
        "udShadowWidth", "edScale",       "udZoom",     "cbPreview",     "cbScaleMode",
        "edVert",        "udVertSpacing", "edHorz",     "udHorzSpacing", "PageControl1",
        "tabOriginal",   "reOriginal",    "tabPreview", "StatusBar1",    "JvPreviewDoc1"};
    EXPECT_EQ(MenuTexts(frm->mnuPreview), expected);
}

TEST_F(PreviewFixture, MenuShortcutsAreThoseOfADesktopPreview) {
    EXPECT_EQ(frm->Open1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(frm->Print1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(frm->Printer1->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(frm->Exit1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
    EXPECT_EQ(frm->Next1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    EXPECT_EQ(frm->Last1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_End));
}

// Each edit field is written back after a step, so it shows the value the control accepted and not
// the one typed. Step(0) applies the typed text without changing it, which lets the test enter
// values as a user would.
TEST_F(PreviewFixture, UpDownsSnapBackToWhatThePreviewHolds) {
    frm->show();
    // "Full Page" keeps one column.
    frm->udCols->Step(+1);
    EXPECT_EQ(frm->edCols->text(), "1");
    EXPECT_EQ(Preview().Cols(), 1);

    // The spacing in effect is at least the shadow's size.
    frm->edShadow->setText("-10");
    frm->udShadowWidth->Step(0);
    EXPECT_EQ(Preview().Shadow(), -10);
    // The spacing starts at 8 and the shadow measures 10 whatever its sign, so the larger value,
    // 10, is the one in effect.
    EXPECT_EQ(frm->edVert->text(), "10");
    EXPECT_EQ(frm->edHorz->text(), "10");

    // "Use Scale" keeps the typed grid and scale; values below 1 become 1.
    frm->cbScaleMode->setCurrentIndex(2);
    frm->cbScaleModeChange(frm->cbScaleMode);
    frm->edCols->setText("3");
    frm->udCols->Step(0);
    EXPECT_EQ(Preview().Cols(), 3);
    // These calls go straight to the control and bypass the edit fields, which shows that the
    // control itself enforces the lower limit: both 0 and -5 end up as 1.
    Preview().SetScale(0);
    Preview().SetCols(-5);
    EXPECT_EQ(Preview().Scale(), 1);
    EXPECT_EQ(Preview().Cols(), 1);

    // "Use Cols and Rows" computes the scale: a typed one snaps back.
    frm->cbScaleMode->setCurrentIndex(4);
    frm->cbScaleModeChange(frm->cbScaleMode);
    // Read at run time instead of being written down as a number, since the fitting scale depends
    // on the size of the view.
    const QString computed = frm->edScale->text();
    frm->edScale->setText("300");
    frm->udZoom->Step(0);
    EXPECT_EQ(frm->edScale->text(), computed);
}

// Compares scales and grids with each other instead of with fixed numbers, because the exact
// values depend on the size the window gets on the machine running the test.
TEST_F(PreviewFixture, ScaleModesFitTheView) {
    frm->show();
    frm->PageControl1->setCurrentIndex(1);
    // The tab change and the layout have to be processed first; until then the viewport may not
    // have the size from which the scales are worked out.
    QApplication::processEvents();
    // A fatal check, as the three-column and landscape expectations below make sense only in a
    // wide enough view.
    ASSERT_GT(Preview().viewport()->width(), 600);
    AnswerOpen({WriteFile("a.bmp", Picture("BMP", Qt::red)),
                WriteFile("b.bmp", Picture("BMP", Qt::blue)),
                WriteFile("c.bmp", Picture("BMP", Qt::green))},
               3);
    frm->Open1Click(frm->Open1);
    ASSERT_EQ(Preview().PageCount(), 3);

    // "Use Auto Scale" at 10 % fits all three pages side by side; no mode
    // shows more columns than there are pages.
    Preview().SetScaleMode(PreviewScaleMode::AutoScale);
    Preview().SetScale(10);
    // Cols is the number that would fit at this scale, and ColsShown is that number capped by the
    // pages present: more than 3 fit, 3 are shown.
    EXPECT_GT(Preview().Cols(), 3);
    EXPECT_EQ(Preview().ColsShown(), 3);

    // "Use Cols and Rows" 1 x 2 takes a scale at which two pages fit one
    // above the other.
    Preview().SetScaleMode(PreviewScaleMode::ColsAndRows);
    Preview().SetCols(1);
    Preview().SetRows(2);
    // Kept for the comparison below: with one row instead of two, each page gets more height, so
    // the computed scale has to rise.
    const int twoUp = Preview().Scale();
    EXPECT_EQ(Preview().RowsVisible(), 2);
    Preview().SetRows(1);
    EXPECT_LT(twoUp, Preview().Scale());

    // "Page Width" is wider than "Full Page" in a landscape view.
    Preview().SetScaleMode(PreviewScaleMode::FullPage);
    const int fullPage = Preview().Scale();
    Preview().SetScaleMode(PreviewScaleMode::PageWidth);
    // In a wide view the height limits Full Page. Page Width fits only the width and lets the page
    // run off below, which gives the larger scale.
    EXPECT_GT(Preview().Scale(), fullPage);
    EXPECT_EQ(Preview().Cols(), 1);
}

// BeginUpdate calls nest, so two of them need two EndUpdate calls. The first release leaves one
// level open and emits nothing; the second emits a single Changed that covers both the shadow and
// the spacing. The edit field showing 20 proves that the window took up the new value as well.
TEST_F(PreviewFixture, LayoutUpdatesFollowTheLastRelease) {
    QSignalSpy changes(&Preview(), &TJvPreviewControl::Changed);
    Preview().BeginUpdate();
    Preview().BeginUpdate();
    Preview().SetShadow(2);
    Preview().SetVertSpacing(20);
    Preview().EndUpdate();
    EXPECT_EQ(changes.count(), 0);
    Preview().EndUpdate();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(frm->edVert->text(), "20");
}

TEST_F(PreviewFixture, ScreenTargetRaisesMarginsToHalfAnInch) {
    SelectPreview(0);
    EXPECT_EQ(Preview().Device().ppiX, 300);
    // Half an inch at 300 pixels per inch is 150 pixels on each side.
    EXPECT_EQ(Preview().Device().margins, QMargins(150, 150, 150, 150));
}

TEST_F(PreviewFixture, PrinterTargetUsesThePrintersPage) {
    // Has to be set before the target is picked, or the window would find no printer to lay the
    // pages out for.
    printing.hasPrinter = true;
    QPrinter& printer = frm->CurrentPrinter();
    // PDF output lets the printer object take a resolution and page size without a real device
    // behind it.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageMargins(QMarginsF(0.1, 0.1, 0.1, 0.1), QPageLayout::Inch);
    SelectPreview(1);
    EXPECT_EQ(Preview().Device().ppiX, 600);
    // Letter is 8.5 by 11 inches, so at 600 pixels per inch it measures 5100 by 6600.
    EXPECT_EQ(Preview().Device().physical, QSize(5100, 6600));
    // The printer's own margins are 60 pixels; half an inch is 300.
    EXPECT_EQ(Preview().Device().margins, QMargins(300, 300, 300, 300));
}

TEST_F(PreviewFixture, PlainTextFilePagesAtTwelvePoints) {
    SelectPreview(0);
    // A font unlike the expected one, so that the later checks for Courier New at 10 points show
    // that opening a text file resets the editor's font.
    frm->reOriginal->setFont(QFont("Arial", 14));
    QFont twelve("Courier New", 12);
    twelve.setStyleHint(QFont::TypeWriter);
    // Measured with the same function and device as the layout, since the line height depends on
    // the fonts installed; the file below is then sized from it.
    const int perPage = LinesPerPage(twelve, Preview().Device());
    // 12 points at 300 pixels per inch are 50 pixels; a line is a little more.
    EXPECT_GT(perPage, 2400 / 70);
    EXPECT_LE(perPage, 3208 / 50);

    QByteArray text;
    for (int i = 0; i < 2 * perPage; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    // The last line feed would otherwise add an empty line after the two full pages and so start a
    // third.
    text.chop(1);
    AnswerOpen({WriteFile("list.txt", text)}, 2);
    frm->Open1Click(frm->Open1);
    EXPECT_EQ(frm->reOriginal->font().family(), "Courier New");
    EXPECT_EQ(frm->reOriginal->font().pointSize(), 10);
    // The editor shows the text at 10 points while the pages use 12, so the page count must follow
    // this font and not the editor's.
    EXPECT_EQ(frm->PlainLinesFont().pointSize(), 12);
    EXPECT_EQ(Preview().PageCount(), 2);
    EXPECT_EQ(frm->StatusFile->text(), "list.txt");
    EXPECT_EQ(frm->StatusPages->text(), "2 pages");

    // One line more than two full pages hold, the smallest addition that needs a third page.
    AnswerOpen({WriteFile("more.txt", text + "\none more")}, 2);
    frm->Open1Click(frm->Open1);
    EXPECT_EQ(Preview().PageCount(), 3);
    EXPECT_TRUE(messages.shown.isEmpty());

    // More pages than one build keeps: the first ones, and the user is told.
    Preview().SetMaxPages(2);
    AnswerOpen({WriteFile("most.txt", text + "\none more")}, 2);
    frm->Open1Click(frm->Open1);
    EXPECT_EQ(Preview().PageCount(), 2);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text,
              "The document has more than 2 pages; the preview holds the first 2.");
}

TEST_F(PreviewFixture, LongLinesWrapWithinTheMargins) {
    SelectPreview(0);
    QByteArray word = "word ";
    AnswerOpen({WriteFile("long.txt", word.repeated(4000))}, 2);
    frm->Open1Click(frm->Open1);
    // One line of 20000 characters fills several pages instead of running off one.
    EXPECT_GT(Preview().PageCount(), 3);
}

TEST_F(PreviewFixture, PicturesAddUpUntilCleared) {
    const QString red = WriteFile("red.jpg", Picture("JPG", Qt::red));
    const QString blue = WriteFile("blue.bmp", Picture("BMP", Qt::blue));
    AnswerOpen({red, blue}, 3);
    frm->Open1Click(frm->Open1);
    EXPECT_EQ(Preview().PageCount(), 2);
    // The second opening adds to the pages instead of replacing them, so one more picture makes
    // three.
    AnswerOpen({blue}, 6);
    frm->Open1Click(frm->Open1);
    EXPECT_EQ(Preview().PageCount(), 3);

    frm->Clear1Click(frm->Clear1);
    EXPECT_EQ(Preview().PageCount(), 0);
    EXPECT_EQ(frm->PictureCount(), 0);
    EXPECT_EQ(frm->StatusPages->text(), "0 pages");
    // One page and not four: clearing also emptied the list of pictures that later openings add
    // to.
    AnswerOpen({red}, 4);
    frm->Open1Click(frm->Open1);
    ASSERT_EQ(Preview().PageCount(), 1);

    // The picture fills the width within the margins, centred.
    const QImage page = Preview().PageImage(0, QSize(248, 351));
    EXPECT_EQ(page.pixelColor(124, 175).red() > 200 && page.pixelColor(124, 175).green() < 60,
              true);
    EXPECT_EQ(page.pixelColor(124, 5), QColor(Qt::white));
    EXPECT_TRUE(messages.shown.isEmpty());
}

// One bad file does not stop the others: the single readable picture still becomes a page, and
// each of the remaining three adds its own message in the order the files were given.
TEST_F(PreviewFixture, PicturesThatCannotBeShownAreNamedAndTheRestKept) {
    const QString good = WriteFile("good.bmp", Picture("BMP", Qt::red));
    const QString broken = WriteFile("broken.jpg", "not a jpeg at all");
    const QString meta = WriteFile("drawing.emf", "\x01\x00\x00\x00");
    const QString other = WriteFile("photo.gif", "GIF89a");
    AnswerOpen({good, broken, meta, other}, 3);
    frm->Open1Click(frm->Open1);
    EXPECT_EQ(Preview().PageCount(), 1);
    ASSERT_EQ(messages.shown.size(), 3);
    EXPECT_TRUE(messages.shown[0].text.contains("broken.jpg"));
    EXPECT_TRUE(messages.shown[1].text.startsWith("Cannot load picture \"" + meta + "\". "))
        << messages.shown[1].text.toStdString();
    EXPECT_EQ(messages.shown[2].text, "Unknown picture file extension (.gif)");
    // No override cursor may be left over, even when loading failed part of the way through.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Metafiles go through the same opening and paging steps as bitmaps. Page 0 comes from the first
// file and page 1 from the second, and both are drawn with their red middle at the centre of the
// page.
TEST_F(PreviewFixture, MetafilesBecomePicturePages) {
    const QString wmf = WriteFile("drawing.wmf", testsupport::RedRectangleWmf());
    const QString emf = WriteFile("drawing.emf", testsupport::RedRectangleEmf());
    AnswerOpen({wmf, emf}, 3);
    frm->Open1Click(frm->Open1);
    ASSERT_EQ(Preview().PageCount(), 2)
        << (messages.shown.isEmpty() ? std::string() : messages.shown[0].text.toStdString());
    for (int page = 0; page < 2; ++page) {
        const QImage image = Preview().PageImage(page, QSize(248, 351));
        const QColor middle = image.pixelColor(124, 175);
        EXPECT_TRUE(middle.red() > 200 && middle.green() < 60) << page;
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PreviewFixture, NonPictureUnderPictureFilterOpensAsRichText) {
    SelectPreview(0);
    AnswerOpen({WriteFile("notes", "{\\rtf1 Hello}")}, 3);
    frm->Open1Click(frm->Open1);
    EXPECT_EQ(frm->reOriginal->toPlainText(), "Hello");
    EXPECT_EQ(Preview().PageCount(), 1);
    EXPECT_EQ(frm->PictureCount(), 0);
}

TEST_F(PreviewFixture, ANameWithALineFeedShowsOnOneLine) {
    // U+240A is the visible symbol for a line feed; it stands in for the real character wherever
    // the name is shown.
    const QString shown = QString::fromUtf8("two\u240Alines.txt");
    AnswerOpen({WriteFile("two\nlines.txt", "text")}, 2);
    frm->Open1Click(frm->Open1);
    EXPECT_EQ(frm->StatusFile->text(), shown);
    EXPECT_TRUE(messages.shown.isEmpty());

    // The messages quoting a name that cannot be read keep it on one line.
    AnswerOpen({dir.filePath("gone\n.txt")}, 2);
    frm->Open1Click(frm->Open1);
    AnswerOpen({dir.filePath("gone\n.rtf")}, 1);
    frm->Open1Click(frm->Open1);
    AnswerOpen({dir.filePath("gone\n.bmp")}, 3);
    frm->Open1Click(frm->Open1);
    ASSERT_EQ(messages.shown.size(), 3);
    for (const auto& shownMessage : messages.shown) {
        EXPECT_FALSE(shownMessage.text.contains('\n')) << shownMessage.text.toStdString();
        EXPECT_TRUE(shownMessage.text.contains(QString::fromUtf8("gone\u240A.")))
            << shownMessage.text.toStdString();
    }
}

// A failed opening must not empty the editor first. Both the rich text and the plain text way are
// tried, and the text set beforehand has to survive the two of them.
TEST_F(PreviewFixture, UnreadableFileKeepsTheEditor) {
    frm->reOriginal->setPlainText("kept");
    AnswerOpen({dir.filePath("missing.rtf")}, 1);
    frm->Open1Click(frm->Open1);
    AnswerOpen({dir.filePath("missing.txt")}, 2);
    frm->Open1Click(frm->Open1);
    EXPECT_EQ(frm->reOriginal->toPlainText(), "kept");
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_EQ(messages.shown[0].kind, "error");
    EXPECT_TRUE(messages.shown[0].text.contains("missing.rtf"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PreviewFixture, ControlImageMakesOnePage) {
    frm->show();
    QAction* item = MenuItem(frm->mnuPreview, "pnlBottom");
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_EQ(Preview().PageCount(), 1);
    const QImage page = Preview().PageImage(0, QSize(496, 702));
    // The panel is wide and low: drawn across the width, centred in height.
    EXPECT_NE(page.pixelColor(248, 351), QColor(Qt::white));
    // At this size the page is 702 pixels high, so a point 60 pixels down lies well above the low,
    // centred panel.
    EXPECT_EQ(page.pixelColor(248, 60), QColor(Qt::white));

    // A picture of the preview itself shows the page it showed (here a red
    // picture), not the empty control.
    AnswerOpen({WriteFile("red.bmp", Picture("BMP", Qt::red))}, 4);
    frm->Open1Click(frm->Open1);
    QAction* self = MenuItem(frm->mnuPreview, "JvPreviewDoc1");
    ASSERT_NE(self, nullptr);
    self->trigger();
    // The new picture replaces the red page, yet has to show it. The control must therefore be
    // drawn before the old pages are dropped.
    ASSERT_EQ(Preview().PageCount(), 1);
    const QImage again = Preview().PageImage(0, QSize(496, 702));
    int red = 0;
    // Sampling every second pixel both ways looks at a quarter of the page, which is enough to
    // find a filled area.
    for (int y = 0; y < again.height(); y += 2)
        for (int x = 0; x < again.width(); x += 2) {
            const QColor c = again.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
        }
    EXPECT_GT(red, 0) << "the red page within the picture of the preview";
}

// Adding paragraphs to the editor builds no pages by itself; choosing a target does. The second
// half shows that a preview without pages still paints a white sheet, so PageCount and what is
// visible differ on purpose.
TEST_F(PreviewFixture, EditorTextIsPagedOnlyWhenTheTargetIsChosen) {
    AppendParagraphs(*frm->reOriginal, {"first", "second"});
    EXPECT_EQ(Preview().PageCount(), 0);
    SelectPreview(0);
    EXPECT_EQ(Preview().PageCount(), 1);

    // Cleared, "Printer" finds no text and builds nothing: one blank page shows.
    frm->Clear1Click(frm->Clear1);
    SelectPreview(1);
    EXPECT_EQ(Preview().PageCount(), 0);
    frm->show();
    const QImage shown = Preview().grab().toImage();
    EXPECT_TRUE(shown.pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::white));
}

// Four pages in one column make rows 0 to 3. Next on row 3 and Previous on row 0 leave the row
// where it is. The status text counts rows from 0 while the scroll hint counts pages from 1, so
// row 3 is "Page 4".
TEST_F(PreviewFixture, NavigationStaysWithinTheRows) {
    frm->show();
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << WriteFile(QString("p%1.bmp").arg(i), Picture("BMP", Qt::gray));
    AnswerOpen(files, 3);
    frm->Open1Click(frm->Open1);
    ASSERT_EQ(Preview().PageCount(), 4);
    frm->Last1Click(frm->Last1);
    EXPECT_EQ(Preview().TopRow(), 3);
    EXPECT_EQ(frm->StatusGrid->text(), "Cols: 1, Rows: 1, Row 3");
    EXPECT_EQ(frm->PreviewScrollHint(&Preview()), "Page 4");
    frm->Next1Click(frm->Next1);
    EXPECT_EQ(Preview().TopRow(), 3);
    frm->Previous1Click(frm->Previous1);
    EXPECT_EQ(Preview().TopRow(), 2);
    frm->First1Click(frm->First1);
    frm->Previous1Click(frm->Previous1);
    EXPECT_EQ(Preview().TopRow(), 0);
}

// Exit only hides the window; the object and the text in its editor stay, ready to be shown again.
TEST_F(PreviewFixture, ExitHidesAndKeepsTheDocument) {
    AppendParagraphs(*frm->reOriginal, {"kept"});
    frm->ShowInFront();
    EXPECT_TRUE(frm->isVisible());
    frm->Exit1Click(frm->Exit1);
    EXPECT_FALSE(frm->isVisible());
    EXPECT_EQ(frm->reOriginal->toPlainText(), "kept");
}

// Triggering the item flips its check mark and passes the new state to the control, so the two are
// compared after each click.
TEST_F(PreviewFixture, MarginsItemTogglesTheOutline) {
    frm->mnuMargins->trigger();
    EXPECT_FALSE(frm->mnuMargins->isChecked());
    EXPECT_FALSE(Preview().DrawMargins());
    frm->mnuMargins->trigger();
    EXPECT_TRUE(frm->mnuMargins->isChecked());
    EXPECT_TRUE(Preview().DrawMargins());
}

TEST_F(PreviewFixture, AboutShowsItsMessage) {
    frm->About1Click(frm->About1);
    EXPECT_EQ(messages.Texts(), QStringList{"JvPreviewControl Demo"});
}

TEST_F(PreviewFixture, PickingPrinterWithoutOneSaysSoButTheSetUpDoesNot) {
    EXPECT_TRUE(messages.shown.isEmpty()) << "the set-up picks Printer silently";
    frm->cbPreview->setCurrentIndex(1);
    // A user's pick emits activated, which setCurrentIndex does not, so the signal is sent by hand
    // to take the same path.
    emit frm->cbPreview->activated(1);
    EXPECT_EQ(messages.Texts(), QStringList{"There is no default printer currently selected"});
    frm->cbPreview->setCurrentIndex(0);
    emit frm->cbPreview->activated(0);
    EXPECT_EQ(messages.shown.size(), 1) << "Screen needs no printer";
}

TEST_F(PreviewFixture, RichTextPagesDrawListBulletsAndRules) {
    // Only a bullet and a rule: any ink on the page comes from them.
    for (const char* html : {"<ul><li>&nbsp;</li></ul>", "<p>&nbsp;</p><hr/>"}) {
        frm->reOriginal->setHtml(QString::fromLatin1(html));
        // On the second round the target is already Screen, but SelectPreview calls the handler
        // regardless, and the pages are rebuilt from the new HTML.
        SelectPreview(0);
        ASSERT_EQ(Preview().PageCount(), 1) << html;
        const QImage page = Preview().PageImage(0, QSize(1240, 1754));
        int ink = 0;
        // Pixels with a lightness below 240 count as ink, so near-white shades are ignored. More
        // than 3 are needed for a bullet or rule to count as drawn.
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                ink += page.pixelColor(x, y).lightness() < 240 ? 1 : 0;
        EXPECT_GT(ink, 3) << html;
    }
}
