/*
 * Walks the wizard through its pages by its own buttons and route map links, and checks page
 * order, captions, warnings, list contents and window placement. The pages come in the order
 * JvWizardPage1, 3, 4, 2, 5, and JvWizardPage6 is disabled. Next runs a page's checks and, on the
 * Location page, switches files mode on; a route map link or SetActivePage() changes the page
 * without them. Many tests therefore depend on which way they reach a page and on which lists they
 * filled before. Folder choices are queued in the fake message service, while the last two tests
 * use real message boxes answered by a timer.
 */
#include "WindowsFixture.h"
#include "windows/Scr_About.h"
#include "windows/Scr_Overzicht.h"
#include "windows/widgets/ElidedLabel.h"
#include "windows/widgets/SortedListBox.h"
#include "windows/widgets/WizardControl.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <filesystem>
#include <gmock/gmock.h>
#include <string>
#include <vector>

using quelvo::Zoek_Rec;

namespace {

// Each test gets a fresh wizard over an empty classes root, standing on the Location page with
// files mode off.
class WizardTest : public WindowsFixture {
protected:
    void SetUp() override { Start(); }

    WizardControl& W() { return *wizard->JvWizard1; }
    WizardPage* Active() { return W().ActivePage(); }
    QString NextCaption() { return W().NextButton()->text(); }
    void Next() { W().NextButton()->click(); }
    void Back() { W().BackButton()->click(); }
    // Queues the answer before the click, because the dialog is answered during it. A click on
    // JvButton1 with nothing queued counts as a cancelled dialog.
    void AddFolder(const QString& path) {
        messages.folders << path;
        wizard->JvButton1->click();
    }
    // Reaches the Search page the ordinary way.
    void ToSearchPage() {
        // Both lists need an entry on the way: an empty location list would add a warning to the
        // record, and an empty filetype list would hold the wizard on its page. Going by Next also
        // leaves files mode on.
        wizard->dirlijst->AddItem(QStringLiteral("/"));
        Next();
        wizard->extlijst->AddItem(QStringLiteral("audio"));
        Next();
        ASSERT_EQ(Active(), wizard->JvWizardPage4);
    }
    // The result list as a search leaves it, with rows.
    void GiveListRows(int rows) {
        // Records and row count have to agree. The records are appended while the count is set
        // outright, so a second call in one test would leave more records than rows.
        for (int i = 0; i < rows; ++i) {
            Zoek_Rec rec;
            rec.FileName = "/row" + std::to_string(i);
            wizard->FoundFiles.Append(std::move(rec));
        }
        wizard->SetListRowCount(rows);
    }
};

// Pins down the state that the other tests start from.
TEST_F(WizardTest, StartsOnTheLocationPageAsStepOneOfFive) {
    EXPECT_EQ(wizard->windowTitle(), "Quelvo");
    EXPECT_EQ(Active(), wizard->JvWizardPage1);
    EXPECT_EQ(W().RouteMap()->StepText(), "Step 1 of 5");
    EXPECT_EQ(W().RouteMap()->width(), 145);
    EXPECT_EQ(W().RouteMap()->palette().color(QPalette::Window), QColor(0, 78, 152));
    EXPECT_EQ(W().RouteMap()->NextLink()->text(), "Filetype Selection");
    EXPECT_TRUE(W().RouteMap()->PriorLink()->isHidden());
    EXPECT_FALSE(wizard->FilesMode());
    // The sixth page is disabled, which is why the route map counts five steps.
    EXPECT_FALSE(wizard->JvWizardPage6->PageEnabled());

    EXPECT_EQ(W().BackButton()->text(), "< &Back");
    EXPECT_EQ(NextCaption(), "&Next >");
    EXPECT_EQ(W().FinishButton()->text(), "&Close");
    EXPECT_TRUE(W().CancelButton()->isHidden());

    EXPECT_EQ(wizard->JvWizardPage1->HeaderTitle(), "Location selection");
    EXPECT_EQ(wizard->JvWizardPage1->TitleLabel()->font().pixelSize(), 16);
    EXPECT_TRUE(wizard->JvWizardPage1->TitleLabel()->font().bold());
    EXPECT_TRUE(wizard->RadioButton1->isChecked());
    // The radio buttons are out of sight, but RadioButton1 still holds its checked state.
    EXPECT_TRUE(wizard->RadioButton1->isHidden());
    EXPECT_TRUE(wizard->RadioButton2->isHidden());
    EXPECT_TRUE(wizard->chkRecursive->isChecked());

    EXPECT_EQ(wizard->StatusText(), "Ready");
    EXPECT_TRUE(wizard->Button2->isHidden());
    EXPECT_TRUE(wizard->Button3->isHidden());
    EXPECT_TRUE(wizard->Button4->isHidden());
    EXPECT_TRUE(wizard->rb3->isChecked());
    EXPECT_TRUE(wizard->FoundFiles.Empty());

    EXPECT_EQ(wizard->Bestand1->title(), "Bestand");
    EXPECT_EQ(wizard->Afsluiten1->text(), "&Afsluiten");
    ASSERT_EQ(wizard->Help1->actions().size(), 2);
    EXPECT_TRUE(wizard->Help1->actions()[0]->isSeparator());
    EXPECT_EQ(wizard->Help1->actions()[1]->text(), "&Info");
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(WizardTest, NextOnAnEmptyLocationPageWarnsAndMovesOnInFilesMode) {
    Next();
    EXPECT_EQ(messages.Texts(), QStringList{"You have to select a location to be searched!"});
    // Unlike the Filetypes page, an empty Location page warns without holding the user back.
    EXPECT_EQ(Active(), wizard->JvWizardPage3);
    EXPECT_TRUE(wizard->FilesMode());
    // Files mode has its own heading; in media mode the same page is headed "Filetypes".
    EXPECT_EQ(wizard->JvWizardPage3->HeaderTitle(), "Filetype selection");
    EXPECT_EQ(wizard->JvWizardPage3->HeaderSubtitle(),
              "Here you have to select the filetypes to be searched.");
    EXPECT_EQ(W().RouteMap()->StepText(), "Step 2 of 5");
}

TEST_F(WizardTest, NextOnAnEmptyFiletypesPageWarnsAndStays) {
    wizard->dirlijst->AddItem(QStringLiteral("/"));
    // With a location listed, the first Next passes without a word, so the one warning comes from
    // the second, on the Filetypes page.
    Next();
    Next();
    EXPECT_EQ(messages.Texts(),
              QStringList{"You have to select a filetype for searching double files!"});
    EXPECT_EQ(Active(), wizard->JvWizardPage3);
    wizard->extlijst->AddItem(QStringLiteral("image"));
    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage4);
    // Still the earlier warning alone: once a filetype is listed, Next goes through silently.
    EXPECT_EQ(messages.shown.size(), 1);
}

TEST_F(WizardTest, SearchPageStaysWithoutRowsOrWhileTheScannerWalks) {
    ToSearchPage();
    Next(); // before any search
    EXPECT_EQ(Active(), wizard->JvWizardPage4);
    EXPECT_EQ(NextCaption(), "&Next >");

    GiveListRows(3);
    // There are rows now, so what holds the page can only be the walking scanner.
    wizard->ScannerWalking = true;
    Back();
    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage4);
    EXPECT_EQ(NextCaption(), "&Next >");
    // Back had no effect either: it would have emptied the rows.
    EXPECT_EQ(wizard->ListRowCount(), 3);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(WizardTest, BackFromTheSearchPageEmptiesTheListRowsOnly) {
    ToSearchPage();
    GiveListRows(2);
    Back();
    EXPECT_EQ(Active(), wizard->JvWizardPage3);
    EXPECT_EQ(wizard->ListRowCount(), 0);
    // The filetype entry survived Back, so this Next returns to the Search page; the second one is
    // stopped there by the missing rows.
    Next();
    Next(); // no rows now: stays
    EXPECT_EQ(Active(), wizard->JvWizardPage4);
}

TEST_F(WizardTest, DeleteCaptionBelongsToTheDeleteOptionsPageAlone) {
    ToSearchPage();
    GiveListRows(2);
    // Rows are the condition for leaving the Search page; the next page in order is JvWizardPage2,
    // despite its number.
    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage2);
    EXPECT_EQ(NextCaption(), "&Delete >");
    EXPECT_EQ(W().RouteMap()->StepText(), "Step 4 of 5");

    Back();
    EXPECT_EQ(Active(), wizard->JvWizardPage4);
    EXPECT_EQ(NextCaption(), "&Next >");

    // Leaving by the route map's link runs no handler, yet the caption
    // must not follow the user back to the Search page.
    Next();
    W().RouteMap()->PriorLink()->click();
    EXPECT_EQ(Active(), wizard->JvWizardPage4);
    EXPECT_EQ(NextCaption(), "&Next >");
}

TEST_F(WizardTest, ResultPageHasNoNextAndItsBackEmptiesTheMemo) {
    ToSearchPage();
    GiveListRows(2);
    Next();
    Next(); // "&Delete >"
    ASSERT_EQ(Active(), wizard->JvWizardPage5);
    EXPECT_TRUE(W().NextButton()->isHidden());
    EXPECT_FALSE(W().BackButton()->isHidden());
    EXPECT_EQ(W().RouteMap()->StepText(), "Step 5 of 5");
    EXPECT_TRUE(W().RouteMap()->NextLink()->isHidden()); // the sixth page is skipped
    // Called directly because the button is hidden. With the sixth page disabled there is nowhere
    // to go, and the wizard stays.
    W().SelectNextPage();
    EXPECT_EQ(Active(), wizard->JvWizardPage5);

    // Filled by hand so that Back has something to empty.
    wizard->Memo1->setPlainText(QStringLiteral("File: /a Crc: $00000001"));
    Back();
    EXPECT_EQ(Active(), wizard->JvWizardPage2);
    EXPECT_TRUE(wizard->Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(W().NextButton()->isHidden());
    EXPECT_EQ(NextCaption(), "&Delete >");
}

TEST_F(WizardTest, RouteMapLinkFromTheStartLeavesMediaMode) {
    // The link runs neither the empty-list check nor the switch to files mode, hence no warning
    // below although no location was added.
    W().RouteMap()->NextLink()->click();
    EXPECT_EQ(Active(), wizard->JvWizardPage3);
    EXPECT_FALSE(wizard->FilesMode());
    EXPECT_EQ(wizard->JvWizardPage3->HeaderTitle(), "Filetypes");
    EXPECT_TRUE(messages.shown.isEmpty());

    wizard->extlijst->AddItem(QStringLiteral("audio"));
    // The same button opens a different window per mode: the criteria window in media mode, the
    // category window in files mode. It empties the list first in media mode.
    wizard->JvButton3->click();
    EXPECT_EQ(wizard->extlijst->count(), 0);
    EXPECT_TRUE(Scr_Criteria->isVisible());
    EXPECT_FALSE(Scr_Extentie->isVisible());

    // The first Next on the Location page puts files mode in force.
    W().RouteMap()->PriorLink()->click();
    // The location list is still empty, so this Next also warns, but it moves on and switches the
    // mode all the same.
    Next();
    EXPECT_TRUE(wizard->FilesMode());
    wizard->JvButton3->click();
    EXPECT_TRUE(Scr_Extentie->isVisible());
}

TEST_F(WizardTest, CloseOnEveryPageAndTheMenuEndTheProgram) {
    QSignalSpy closed(wizard.get(), &TScr_Wizard::Closed);
    GiveListRows(1);
    wizard->dirlijst->AddItem(QStringLiteral("/"));
    wizard->extlijst->AddItem(QStringLiteral("audio"));
    for (WizardPage* page : {wizard->JvWizardPage1, wizard->JvWizardPage3, wizard->JvWizardPage4,
                             wizard->JvWizardPage2, wizard->JvWizardPage5}) {
        // Closing hides the wizard, so it is shown again on each round; otherwise the check after
        // the click would prove nothing.
        wizard->show();
        W().SetActivePage(page);
        W().FinishButton()->click();
        EXPECT_FALSE(wizard->isVisible()) << page->Caption().toStdString();
    }
    wizard->show();
    wizard->Afsluiten1->trigger();
    EXPECT_FALSE(wizard->isVisible());
    // Five pages and the menu item: one signal for each close.
    EXPECT_EQ(closed.count(), 6);
    EXPECT_TRUE(wizard->ClosingDown());
}

TEST_F(WizardTest, AddingFoldersKeepsOneSortedEntryEach) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    // "Alpha" and "ALPHA" both have to be created, so the test needs a file system that tells case
    // apart and stops here on one that does not.
    for (const char* name : {"beta", "Alpha", "gamma", "ALPHA"})
        ASSERT_TRUE(dir.mkdir(QString::fromLatin1(name)));
    ASSERT_TRUE(QFile::link(dir.filePath("gamma"), dir.filePath("link-to-gamma")));
    ASSERT_TRUE(QFile(dir.filePath("file")).open(QIODevice::WriteOnly));

    AddFolder(dir.filePath("gamma"));
    // The trailing slash is dropped before the folder is listed, as the expected entries show.
    AddFolder(dir.filePath("beta") + "/");
    AddFolder(dir.filePath("Alpha"));
    EXPECT_EQ(wizard->dirlijst->Items(),
              (QStringList{dir.filePath("Alpha"), dir.filePath("beta"), dir.filePath("gamma")}));
    EXPECT_TRUE(messages.shown.isEmpty());

    // The same folder by its path or through a link; a name that differs
    // only in case is another folder.
    const QStringList refused = {dir.filePath("gamma"), dir.filePath("link-to-gamma"),
                                 dir.filePath("Alpha") + "/."};
    // Three other routes to folders already listed: the same path, a symbolic link, and a path
    // ending in "/.". Each gives one box and no entry.
    for (const QString& path : refused)
        AddFolder(path);
    EXPECT_EQ(messages.Texts(), QStringList(refused.size(), "Already present!"));
    EXPECT_EQ(wizard->dirlijst->count(), 3);
    AddFolder(dir.filePath("ALPHA"));
    EXPECT_EQ(wizard->dirlijst->count(), 4);
    EXPECT_EQ(messages.shown.size(), refused.size());
    // Looks the row up by its exact text, so the test does not depend on which of "Alpha" and
    // "ALPHA" sorts first.
    const auto upper = static_cast<int>(wizard->dirlijst->Items().indexOf(dir.filePath("ALPHA")));
    ASSERT_GE(upper, 0);
    EXPECT_EQ(wizard->LocationBytes(upper), QFile::encodeName(dir.filePath("ALPHA")).toStdString());
    // Takes ALPHA out again, which brings the count back to the three folders that the checks
    // below expect.
    wizard->dirlijst->item(upper)->setSelected(true);
    wizard->JvButton2->click();

    // Cancelled, a file, a folder that is gone: nothing happens.
    wizard->JvButton1->click();
    AddFolder(dir.filePath("file"));
    AddFolder(dir.filePath("missing"));
    EXPECT_EQ(wizard->dirlijst->count(), 3);
    EXPECT_EQ(messages.shown.size(), refused.size());
    EXPECT_EQ(wizard->LocationBytes(0), QFile::encodeName(dir.filePath("Alpha")).toStdString());

    // Two rows that do not touch: removing row 0 moves row 2 up to 1, so a deletion working from
    // fixed row numbers would miss "gamma".
    wizard->dirlijst->item(0)->setSelected(true);
    wizard->dirlijst->item(2)->setSelected(true);
    wizard->JvButton2->click();
    EXPECT_EQ(wizard->dirlijst->Items(), QStringList{dir.filePath("beta")});
}

// The folder dialog hands back text: a byte that is not UTF-8 comes back as
// U+FFFD. Such a folder is still added, by its own bytes, and every entry
// shows on one line.
TEST_F(WizardTest, FoldersWithOddNamesAreAddedByTheirBytesOnOneLine) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string base = QFile::encodeName(tmp.path()).toStdString();
    // The bytes 0xFF and 0xFE do not occur in valid UTF-8. One stands in the parent's name and one
    // in the child's, so both levels have to be matched to their real bytes.
    const std::string odd = base + "/odd\xff" + "name/in\xfe" + "side";
    const std::string lines = base + "/two\nlines";
    for (const std::string& path : {odd, lines})
        ASSERT_TRUE(std::filesystem::create_directories(path)) << path;
    for (const std::string& path : {odd, lines})
        AddFolder(QFile::decodeName(QByteArray::fromStdString(path)));
    ASSERT_EQ(wizard->dirlijst->count(), 2) << messages.Texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.shown.isEmpty());
    const std::vector<std::string> bytes = {wizard->LocationBytes(0), wizard->LocationBytes(1)};
    // The order in the list is beside the point here; what counts is that both names come back
    // byte for byte.
    EXPECT_THAT(bytes, ::testing::UnorderedElementsAre(odd, lines));
    for (int i = 0; i < 2; ++i) {
        const QString shown = wizard->dirlijst->item(i)->text();
        // The line feed and the replacement character have to be shown as something else, or the
        // entry would break in two or hide which byte it holds.
        EXPECT_FALSE(shown.contains(u'\n')) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QChar(0xFFFD))) << shown.toStdString();
    }
    // Added again: the same folder.
    AddFolder(QFile::decodeName(QByteArray::fromStdString(odd)));
    EXPECT_EQ(messages.Texts(), QStringList{"Already present!"});

    // Two names that show alike: neither can be told for the other.
    ASSERT_TRUE(std::filesystem::create_directories(base + "/twin\xff"));
    // Both names decode to "twin" followed by U+FFFD, so the text from the dialog fits two folders
    // and the count stays at 2.
    ASSERT_TRUE(std::filesystem::create_directories(base + "/twin\xfe"));
    AddFolder(QFile::decodeName(QByteArray::fromStdString(base + "/twin\xff")));
    EXPECT_EQ(wizard->dirlijst->count(), 2);
    // By bytes: Qt cannot name them.
    std::error_code ignored;
    // Has to come last, since it removes the temporary folder itself. With an error_code, a file
    // system error is stored there instead of being thrown.
    std::filesystem::remove_all(base, ignored);
}

TEST_F(WizardTest, FiletypesDeleteRemovesTheSelectedEntries) {
    for (const char* text : {"video", "Audio", "image"})
        wizard->extlijst->AddItem(QString::fromLatin1(text));
    // The list sorts as entries are added, so "image", added last, is at index 1 and is the one
    // deleted below.
    EXPECT_EQ(wizard->extlijst->Items(), (QStringList{"Audio", "image", "video"}));
    wizard->JvButton4->click(); // nothing selected
    EXPECT_EQ(wizard->extlijst->count(), 3);
    wizard->extlijst->item(1)->setSelected(true);
    wizard->JvButton4->click();
    EXPECT_EQ(wizard->extlijst->Items(), (QStringList{"Audio", "video"}));
}

TEST_F(WizardTest, SearchButtonStaysFlushRightAsThePanelResizes) {
    wizard->show();
    W().SetActivePage(wizard->JvWizardPage4);
    for (int width : {707, 900, 560}) {
        wizard->resize(width, 522);
        // Lets the layout take in the new size before the positions are read.
        QApplication::processEvents();
        // QRect::right() is the last column inside the rectangle, left + width - 1, hence the + 1:
        // a button 81 wide at 100 has right() 180 and ends at 181.
        EXPECT_EQ(wizard->Button1->geometry().right() + 1, wizard->Panel1->width());
    }
    // Checked after the narrowest width, so these sizes do not shrink along with the window.
    EXPECT_EQ(wizard->Button1->width(), 81);
    EXPECT_EQ(wizard->Panel1->height(), 33);
    EXPECT_EQ(wizard->StatusPanel->width(), 425);
}

TEST_F(WizardTest, AlternativeFolderTakesOnlyAConfirmedChoice) {
    // One answer for two clicks: the second finds the queue empty and counts as cancelled, which
    // must leave the text alone.
    messages.folders << "/tmp";
    wizard->Button7->click();
    EXPECT_EQ(wizard->Edit1->text(), "/tmp");
    wizard->Button7->click(); // cancelled
    EXPECT_EQ(wizard->Edit1->text(), "/tmp");
    EXPECT_FALSE(wizard->Edit1->isEnabled());
}

TEST_F(WizardTest, StatusPanelCutsALongPathInTheMiddle) {
    wizard->show();
    W().SetActivePage(wizard->JvWizardPage4);
    // Far too long for a panel 425 wide, with a recognisable start and end to tell where the cut
    // falls.
    const QString text = "Searching in /usr/lib/python3/dist-packages/toml/__pycache__/"
                         "a/very/long/folder/chain/that/goes/on/and/on/ordered.cpython-311.pyc...";
    wizard->SetStatusText(text);
    const QString shown = wizard->StatusPanel->ShownText();
    EXPECT_TRUE(shown.startsWith("Searching in /usr")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("ordered.cpython-311.pyc...")) << shown.toStdString();
    // U+2026 is the single ellipsis character. The text itself ends in three plain dots, so
    // finding this character proves that a cut was made.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Only the drawn text is shortened; the status and the tool tip keep the whole path.
    EXPECT_EQ(wizard->StatusText(), text);
    EXPECT_EQ(wizard->StatusPanel->toolTip(), text);
    EXPECT_EQ(wizard->StatusPanel->width(), 425);
    wizard->SetStatusText("2 found items");
    EXPECT_EQ(wizard->StatusPanel->ShownText(), "2 found items");
}

TEST_F(WizardTest, HelpMenuDrawsItsSeparatorBeforeInfo) {
    wizard->show();
    const QList<QAction*> items = wizard->Help1->actions();
    ASSERT_EQ(items.size(), 2);
    ASSERT_TRUE(items[0]->isSeparator());
    // popup() returns at once, unlike exec(), so the test can go on measuring the open menu.
    wizard->Help1->popup(wizard->mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    // QMenu collapses a separator at the top of a menu by default. A height above 0 shows that
    // this one is drawn.
    EXPECT_GT(wizard->Help1->actionGeometry(items[0]).height(), 0);
    EXPECT_GT(wizard->Help1->actionGeometry(items[1]).top(),
              wizard->Help1->actionGeometry(items[0]).top());
    wizard->Help1->hide();
}

TEST_F(WizardTest, EnterPressesTheFocusedButton) {
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    wizard->dirlijst->AddItem(QStringLiteral("/"));
    W().NextButton()->setFocus();
    // Qt has two keys for this: Key_Return on the main block and Key_Enter on the keypad. Each is
    // tried on one button.
    QTest::keyClick(W().NextButton(), Qt::Key_Return);
    EXPECT_EQ(Active(), wizard->JvWizardPage3);
    W().BackButton()->setFocus();
    QTest::keyClick(W().BackButton(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Active(), wizard->JvWizardPage1);

    // Enter elsewhere (a list) presses nothing.
    wizard->dirlijst->setFocus();
    // A location is listed, so if the key reached Next from here, the page would change.
    QTest::keyClick(wizard->dirlijst, Qt::Key_Return);
    EXPECT_EQ(Active(), wizard->JvWizardPage1);
}

TEST_F(WizardTest, TabReachesTheRouteMapLinks) {
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    W().SetActivePage(wizard->JvWizardPage3);
    QPushButton* prior = W().RouteMap()->PriorLink();
    QPushButton* next = W().RouteMap()->NextLink();
    bool reachedPrior = false;
    bool reachedNext = false;
    // Without an active window focusWidget() can be null, and the key presses below are sent to
    // whatever it returns.
    wizard->activateWindow();
    W().NextButton()->setFocus();
    // Forty presses are a bound, meant to go round the whole tab order. The |= keeps a hit from
    // any press, as the focus moves on with the next one.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reachedPrior |= QApplication::focusWidget() == prior;
        reachedNext |= QApplication::focusWidget() == next;
    }
    EXPECT_TRUE(reachedPrior);
    EXPECT_TRUE(reachedNext);
    next->setFocus();
    // The filetype list is empty, where the Next button would warn and stay; the link goes on to
    // the Search page regardless.
    QTest::keyClick(next, Qt::Key_Space);
    EXPECT_EQ(Active(), wizard->JvWizardPage4);
}

// --- where secondary windows open ---------------------------------------------

class WindowPlacementTest : public WizardTest {
protected:
    // The available area leaves out what the desktop keeps for itself, such as a task bar.
    QRect Screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // Compares centres with frames included. The sum of both distances may be 4: off by 3 and 1
    // passes, off by 3 and 2 does not. That leaves room for rounding with odd sizes.
    static bool Over(const QWidget* window, const QWidget* owner) {
        const QPoint centre = window->frameGeometry().center();
        return (centre - owner->frameGeometry().center()).manhattanLength() <= 4;
    }
    void ShowWizardAt(QPoint at) {
        wizard->move(at);
        // Placed before it is shown, then waited for, because frame sizes and the native window
        // are needed by the comparisons that follow.
        wizard->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    }
};

TEST_F(WindowPlacementTest, SetUpWindowsOpenOverTheWizardWhollyOnScreenAndTiedToIt) {
    ShowWizardAt(Screen().topLeft() + QPoint(40, 30));
    for (QWidget* window :
         {static_cast<QWidget*>(Scr_Criteria), static_cast<QWidget*>(Scr_Extentie),
          static_cast<QWidget*>(Scr_Profielen)}) {
        // Taken before showing, to find out whether placing the window changes its size.
        const QSize size = window->size();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(Over(window, wizard.get())) << window->windowTitle().toStdString();
        EXPECT_TRUE(Screen().contains(window->frameGeometry()));
        EXPECT_EQ(window->size(), size) << "the size stays as given";
        // windowHandle() stays null until a native window exists, so this has to hold before the
        // next line uses it.
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->transientParent(), wizard->windowHandle());
        // Hiding Scr_Extentie with nothing ticked raises its message; the fake answers it, so the
        // loop is not held up.
        window->hide();
    }

    // The wizard in a corner: the window moves in just far enough.
    wizard->move(Screen().bottomRight() - QPoint(200, 150));
    QApplication::processEvents();
    Scr_Criteria->show();
    EXPECT_TRUE(Screen().contains(Scr_Criteria->frameGeometry()));
}

TEST_F(WindowPlacementTest, DeletedFilesAndAboutAreCentredOnTheScreen) {
    // With the wizard in the corner, centring on the screen and centring on the wizard give
    // different places.
    ShowWizardAt(Screen().topLeft());
    TOverzicht deleted(wizard.get());
    // Thirty long lines give the memo something to scroll both ways, so that the scroll bar values
    // of 0 below mean something.
    for (int i = 0; i < 30; ++i)
        deleted.Memo1->appendPlainText(
            QStringLiteral("File: /home/anna/Music/a long folder name/another one/Blue Moon %1.mp3 "
                           "Crc: $9A04C5EE")
                .arg(i));
    deleted.ShowInFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&deleted));
    EXPECT_LE((deleted.frameGeometry().center() - Screen().center()).manhattanLength(), 2);
    // Centred on the screen, but still tied to the wizard as its owner.
    EXPECT_EQ(deleted.windowHandle()->transientParent(), wizard->windowHandle());
    // Opened at the top left of its listing: each line's start is in view.
    EXPECT_EQ(deleted.Memo1->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(deleted.Memo1->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(deleted.OKButton->isDefault());

    TSrc_About about(wizard.get());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_LE((about.frameGeometry().center() - Screen().center()).manhattanLength(), 2);
}

TEST_F(WizardTest, PlainMessagesCarryNoIcon) {
    // The real message boxes, each answered as soon as it shows.
    platform::QtMessageService real;
    QList<QMessageBox::Icon> icons;
    QTimer answer;
    // The calls below block until their box is closed, so the answer has to come from a timer
    // running inside the box's own event loop. A tick that finds no visible box does nothing.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                icons << box->icon();
                box->accept();
            }
    });
    answer.start(20);
    real.Message(wizard.get(), QStringLiteral("Already present!"));
    real.MessageWithDetails(wizard.get(), QStringLiteral("text"), QStringLiteral("details"));
    real.Warning(wizard.get(), QStringLiteral("a warning keeps its icon"));
    // Three calls and three icons: each box was met once, in the order of the calls.
    EXPECT_EQ(icons, (QList<QMessageBox::Icon>{QMessageBox::NoIcon, QMessageBox::NoIcon,
                                               QMessageBox::Warning}));
}

TEST_F(WizardTest, MessagesShowAFilesNameAsItIsNeverAsMarkup) {
    // A name that Qt would otherwise take for rich text: drawn bold, or not
    // at all, in place of the characters it holds.
    const QString text = QStringLiteral(
        "The removal of /tmp/<b>x</b><span style=\"color:white\">y</span> has failed.");
    platform::QtMessageService real;
    QList<Qt::TextFormat> formats;
    QStringList shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                // Format and text are read before done(), while the box is still open.
                formats << box->textFormat();
                shown << box->text();
                // Yes/No boxes answer No; the others have their OK.
                box->done(QMessageBox::No);
            }
    });
    answer.start(20);
    real.Message(wizard.get(), text);
    real.MessageWithDetails(wizard.get(), text, QStringLiteral("details"));
    // False follows from the timer's answer of No.
    EXPECT_FALSE(real.AskYesNo(wizard.get(), text));
    real.Information(wizard.get(), text);
    real.Warning(wizard.get(), text);
    real.Error(wizard.get(), text);
    // One entry for each of the six calls above. Without this check a kind of box that did not
    // appear would go unnoticed, as the loop runs over what was recorded.
    ASSERT_EQ(formats.size(), 6);
    for (int i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(formats[i], Qt::PlainText) << i;
        // The text must match exactly, so escaping the markup, with "&lt;" for "<", would fail
        // here just as rich text fails the format check.
        EXPECT_EQ(shown[i], text) << i;
    }
}

} // namespace
