/*
 * Checks the list widget and the functions that act on it: sorting by a header click, copying, the
 * popup commands, column widths, keys and the selection across a sort. The view reports clicks and
 * commands as signals; sorting and opening are done by free functions that take the store or the
 * view. SortByHeaderClick reorders the store alone, while SortListByHeaderClick also carries the
 * selection and the current cell along. The view tests show a real window with three records
 * first, since sizes, focus and popup need one. Positions count from 0, and their meaning depends
 * on the layout flag.
 */
#include "windows/widgets/ResultListView.h"

#include "ResultListFixture.h"
#include "support/FakeDesktopServices.h"
#include "windows/widgets/ResultListActions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// --- header-click sort --------------------------------------------------

class HeaderSortTest : public ResultListTest {};

TEST_F(HeaderSortTest, MediaColumnsSortOrdinallyAscending) {
    store.Append(MediaRec("/1", "abba", "b", "x", "2003"));
    store.Append(MediaRec("/2", "Zed", "a", "y", ""));
    store.Append(MediaRec("/3", "Abc", "c", "z", "1999"));

    // Position 4 is the year, compared as text, so an empty year comes before any digit.
    EXPECT_TRUE(SortByHeaderClick(store, 4, false));
    EXPECT_EQ(Names(), "/2|/3|/1|") << "empty year first, 1999 before 2003";

    EXPECT_TRUE(SortByHeaderClick(store, 1, false));
    EXPECT_EQ(Names(), "/3|/2|/1|") << "Abc, Zed, abba: upper case before lower";
    EXPECT_TRUE(SortByHeaderClick(store, 1, false));
    EXPECT_EQ(Names(), "/3|/2|/1|") << "a second click sorts ascending again";

    EXPECT_TRUE(SortByHeaderClick(store, 2, false));
    EXPECT_EQ(Names(), "/2|/1|/3|");
    EXPECT_TRUE(SortByHeaderClick(store, 3, false));
    EXPECT_EQ(Names(), "/1|/2|/3|");

    // False means that the click sorted nothing.
    EXPECT_FALSE(SortByHeaderClick(store, 0, false));
    EXPECT_EQ(Names(), "/1|/2|/3|") << "Name leaves the order alone";
}

TEST_F(HeaderSortTest, EqualFilesColumnsFollowTheirOwnLayout) {
    store.Append(FileRec("/big", "$0A000000", "10", 10240));
    store.Append(FileRec("/small", "$A0000000", "9", 9216));
    store.Append(FileRec("/mid", "$9FFFFFFF", "9.5", 9728));

    // The size is compared as a number: 9216, 9728, 10240. As text, "10" would come before "9".
    EXPECT_TRUE(SortByHeaderClick(store, 3, true));
    EXPECT_EQ(Names(), "/small|/mid|/big|") << "9 Kb. before 9.5 Kb. before 10 Kb.";
    // In character order 0 comes before 9 and 9 before A, which gives $0A, $9F, $A0.
    EXPECT_TRUE(SortByHeaderClick(store, 1, true));
    EXPECT_EQ(Names(), "/big|/mid|/small|") << "checksum text, ordinally";

    // Position 4 is the year in the media layout, but this layout has only positions 0 to 3, so
    // the click must be refused instead of sorting by a field that is not shown.
    for (int position : {0, 2, 4}) {
        EXPECT_FALSE(SortByHeaderClick(store, position, true)) << position;
        EXPECT_EQ(Names(), "/big|/mid|/small|") << position;
    }
}

// --- the view -------------------------------------------------------------

class ResultListViewTest : public ResultListTest {
protected:
    void SetUp() override {
        store.Append(FileRec("/d/a.txt", "$00000001", "1"));
        store.Append(FileRec("/d/b.txt", "$00000001", "1"));
        store.Append(FileRec("/e/c.txt", "$00000002", "2"));
        Show(true);
        view.resize(800, 300);
        view.show();
        // Geometry, focus and popups are only dependable once the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Adds the rows one by one in the order given, so Select({2, 0}) builds a selection whose
    // first piece is not the topmost row. Tests use this to show that results depend on row
    // positions and not on the order of selecting.
    void Select(std::initializer_list<int> rows) {
        view.clearSelection();
        for (int row : rows)
            view.selectionModel()->select(model.index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The store and the model belong to the base class, so they are built before the view and
    // outlive it.
    ResultListView view{&model};
};

TEST_F(ResultListViewTest, CtrlCCopiesHeaderAndAllRowsWhenNothingIsSelected) {
    // The caption line ends in a tab after its last caption, while the rows have none after their
    // last cell. The empty category leaves two tabs in a row.
    const QString expected = "Name\tCRC\tCategory\tSize\t\r\n"
                             "/d/a.txt\t$00000001\t\t1 Kb.\r\n"
                             "/d/b.txt\t$00000001\t\t1 Kb.\r\n"
                             "/e/c.txt\t$00000002\t\t2 Kb.\r\n";
    view.setFocus();
    // Emptied first, so that text left from an earlier copy cannot pass the check.
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST_F(ResultListViewTest, CtrlCCopiesTheSelectedRowsInRowOrder) {
    Select({2, 0});
    EXPECT_EQ(view.CopyText(), "Name\tCRC\tCategory\tSize\t\r\n"
                               "/d/a.txt\t$00000001\t\t1 Kb.\r\n"
                               "/e/c.txt\t$00000002\t\t2 Kb.\r\n");

    // The rows keep their cells even without columns, as their text comes from the layout and not
    // from the added columns. With the selection cleared, all rows are copied again.
    model.RemoveAllColumns();
    view.clearSelection();
    EXPECT_TRUE(view.CopyText().startsWith("/d/a.txt\t")) << "no columns, no header line";
}

// Pasted into a spreadsheet, every row keeps its columns whatever its name
// holds; a plain name is copied as it is.
TEST_F(ResultListViewTest, CopiedNamesWithTabsBreaksOrQuotesKeepTheirRowsColumns) {
    // A name is quoted only if it holds a tab or a line break or begins with a quote; quotes
    // inside it are doubled only then. So a plain name with quotes in its middle stays as it is,
    // while the last case gets both the outer and the doubled quotes.
    const struct {
        const char* name;
        const char* copied;
    } cases[] = {
        {"/d/plain \"quoted\" name", "/d/plain \"quoted\" name"},
        {"/d/tab\there", "\"/d/tab\there\""},
        {"/d/line\nbreak", "\"/d/line\nbreak\""},
        {"/d/cr\rhere", "\"/d/cr\rhere\""},
        {"\"/d/starts with a quote", "\"\"\"/d/starts with a quote\""},
        {"/d/both\t\"x\"", "\"/d/both\t\"\"x\"\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.Clear();
        store.Append(FileRec(c.name, "$00000001", "1"));
        model.SetRowCount(1);
        // Section 1 onward drops the caption line. The split is at CR LF pairs, so a lone CR or LF
        // inside a name does not disturb it.
        EXPECT_EQ(view.CopyText().section("\r\n", 1),
                  QString::fromUtf8(c.copied) + "\t$00000001\t\t1 Kb.\r\n");
    }
}

TEST_F(ResultListViewTest, HeaderClickReportsThePosition) {
    QSignalSpy clicked(&view, &ResultListView::columnClicked);
    auto* header = view.header();
    // Aims at the middle of the section, as a press near its edge would start a resize instead of
    // a click.
    const QPoint at(header->sectionViewportPosition(3) + header->sectionSize(3) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.front().front().toInt(), 3);
}

TEST_F(ResultListViewTest, PopupOffersTheCommandsInOrder) {
    QStringList texts;
    for (const QAction* action : view.PopupMenu()->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Open &folder", "&Open", "&Info", "-", "Delete selected"}));
}

// Connects the view's requests to the functions that carry them out, so a triggered menu action
// runs the whole way to the fake desktop. The fake records what would have been opened and shown.
class PopupCommandTest : public ResultListViewTest {
protected:
    void SetUp() override {
        // The base set-up fills the list and shows the view; without this call the commands would
        // have no rows to act on.
        ResultListViewTest::SetUp();
        QObject::connect(&view, &ResultListView::openFolderRequested, &view,
                         [this] { OpenSelectedFolder(view); });
        QObject::connect(&view, &ResultListView::openRequested, &view,
                         [this] { OpenSelectedFile(view); });
        QObject::connect(&view, &ResultListView::infoRequested, &view,
                         [this] { ShowSelectedInfo(view, &view); });
    }

    void TriggerAll() {
        view.OpenFolderAction()->trigger();
        view.OpenAction()->trigger();
        view.InfoAction()->trigger();
    }

    platform::FakeDesktopServices desktop;
};

TEST_F(PopupCommandTest, RightClickOnTheEmptyAreaSelectsNothingAndTheCommandsDoNothing) {
    // A row is selected beforehand, so the test proves that the right click takes the selection
    // away.
    Select({1});
    // Three rows do not fill a view 300 pixels high, so a point just above its lower edge lies
    // below the last row; the next line makes sure of it.
    const QPoint below(20, view.viewport()->height() - 5);
    ASSERT_FALSE(view.indexAt(below).isValid());
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, below);
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, below);
    // The menu event is sent explicitly, so opening the popup does not depend on the simulated
    // press and release producing one.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, below,
                                view.viewport()->mapToGlobal(below));
    QApplication::sendEvent(view.viewport(), &menuEvent);
    EXPECT_TRUE(view.PopupMenu()->isVisible());
    view.PopupMenu()->hide();

    EXPECT_FALSE(view.FirstSelectedRow().has_value());
    TriggerAll();
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_TRUE(desktop.properties.empty());
}

TEST_F(PopupCommandTest, NoRowsMeansNothingEvenWithAStaleSelection) {
    Select({0});
    // The store keeps its three records, so a command that looked up the old row there without
    // minding the row count would still find /d/a.txt.
    model.SetRowCount(0);
    TriggerAll();
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_TRUE(desktop.properties.empty());
}

TEST_F(PopupCommandTest, CommandsActOnTheSelectedRowWithTheLowestPosition) {
    // Row 2 is selected first, yet /d/b.txt in row 1 must be the one used, and the others are left
    // alone.
    Select({2, 1});
    view.OpenAction()->trigger();
    view.InfoAction()->trigger();
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened.front(), platform::FileUrlOfBytes("/d/b.txt"));
    EXPECT_EQ(desktop.properties, std::vector<std::string>{"/d/b.txt"});
}

// --- column widths -----------------------------------------------------------

int FixedWidths(const ResultListView& view) {
    int sum = 0;
    // Starts at 1 because section 0 is "Name", which takes whatever room the others leave.
    for (int i = 1; i < view.header()->count(); ++i)
        sum += view.header()->sectionSize(i);
    return sum;
}

TEST_F(ResultListViewTest, NameGivesWaySoTheFixedColumnsStayInView) {
    for (const int width : {420, 554, 800, 1200}) {
        view.resize(width, 300);
        // Lets the resize and the layout that follows it finish before anything is measured.
        QApplication::processEvents();
        // Equality is asked for in both directions: a larger sum would need a scroll bar, a
        // smaller one would leave a gap on the right.
        EXPECT_EQ(view.header()->sectionSize(0) + FixedWidths(view), view.viewport()->width())
            << width;
        EXPECT_FALSE(view.horizontalScrollBar()->isVisible()) << width;
    }
    // Each fixed column holds a size text such as the list shows.
    const QFontMetrics metrics(view.font());
    for (int i = 1; i < 4; ++i)
        EXPECT_GE(view.header()->sectionSize(i),
                  metrics.horizontalAdvance(QStringLiteral("4231.5885 Kb.")))
            << i;
    EXPECT_EQ(view.header()->sectionResizeMode(2), QHeaderView::Interactive);

    // A fixed column the user widens takes its room from "Name".
    const int name = view.header()->sectionSize(0);
    // The view still has the last width of the loop, 1200, so "Name" has 60 pixels to give.
    view.header()->resizeSection(2, view.header()->sectionSize(2) + 60);
    EXPECT_EQ(view.header()->sectionSize(0), name - 60);
    EXPECT_EQ(view.header()->sectionSize(0) + FixedWidths(view), view.viewport()->width());
}

TEST_F(ResultListViewTest, DesignWidthsScaleWithTheFont) {
    const int normal = view.DesignWidth(1);
    QFont large = view.font();
    // The new pixel size is twice the old line height, so the new line height should be at least
    // about double. A design width of 75 then comes to 150 or more, which is why the check is a
    // lower bound.
    large.setPixelSize(QFontMetrics(view.font()).height() * 2);
    view.setFont(large);
    EXPECT_GE(view.DesignWidth(1), 150) << "75 at twice the 8-point height";
    EXPECT_GT(view.DesignWidth(1), normal);
}

// --- keyboard -------------------------------------------------------------------

TEST_F(ResultListViewTest, ShiftF10OpensThePopupAndEnterOpensTheFirstSelectedFile) {
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(view.PopupMenu()->isVisible());
    view.PopupMenu()->hide();

    // The spy starts after the popup is closed, so only the key presses below are counted.
    QSignalSpy open(&view, &ResultListView::openRequested);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(open.count(), 0) << "nothing selected, nothing opened";
    Select({2, 1});
    QTest::keyClick(&view, Qt::Key_Return);
    // The Enter key of the number pad has its own key code and modifier, so it is tried apart from
    // Return.
    QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(open.count(), 2);
}

// --- the selection across a header click ---------------------------------------

TEST_F(ResultListViewTest, SelectionFollowsItsRecordsThroughASort) {
    store.Clear();
    store.Append(FileRec("/c", "$00000003", "3", 3072));
    store.Append(FileRec("/a", "$00000001", "1", 1024));
    store.Append(FileRec("/d", "$00000004", "4", 4096));
    store.Append(FileRec("/b", "$00000002", "2", 2048));
    Show(true);
    Select({0, 3}); // "/c" and "/b"
    // NoUpdate moves the current cell without touching the two selected rows.
    view.selectionModel()->setCurrentIndex(model.index(3, 1), QItemSelectionModel::NoUpdate);

    ASSERT_TRUE(SortListByHeaderClick(store, view, 1, true));
    EXPECT_EQ(Names(), "/a|/b|/c|/d|");
    // The same two records are still selected, now in rows 1 and 2, and are copied in their new
    // order.
    EXPECT_EQ(view.CopyText().section("\r\n", 1), "/b\t$00000002\t\t2 Kb.\r\n"
                                                  "/c\t$00000003\t\t3 Kb.\r\n");
    // The column of the current cell is kept while its row moves from 3 to 1.
    EXPECT_EQ(view.currentIndex(), model.index(1, 1)) << "the current row is still /b";

    // A click on "Name" sorts nothing, and the selection has to survive that as well.
    EXPECT_FALSE(SortListByHeaderClick(store, view, 0, true));
    EXPECT_EQ(view.FirstSelectedPath(), "/b");
}

// A block of rows selected in one order is scattered by a sort into as many
// pieces as rows. The next header click, Ctrl+C and "Delete selected" read
// such a selection in time proportional to it (the item view's own list of
// selected rows takes time in its square: 20 000 pieces, 12 s).
TEST_F(ResultListViewTest, AScatteredSelectionIsReadQuickly) {
    store.Clear();
    constexpr int kRows = 40000;
    // By size, the first half and the second take turns.
    constexpr int kHalf = kRows / 2;
    // The first half gets the even sizes 0, 2, 4 and so on, the second half the odd ones. Sorted
    // by size, the rows read /f0, /f20000, /f1, /f20001. The checksum texts all have the same
    // length, so sorting by them brings back the order of appending.
    for (int i = 0; i < kRows; ++i)
        store.Append(FileRec("/f" + std::to_string(i), "$" + std::to_string(10000000 + i), "1",
                             static_cast<std::uint64_t>(i < kHalf ? 2 * i : 2 * (i - kHalf) + 1)));
    Show(true);
    // The first half is selected as one single range, which the sort below breaks into 20000
    // separate rows.
    view.selectionModel()->select(QItemSelection(model.index(0, 0), model.index(kHalf - 1, 3)),
                                  QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(SortListByHeaderClick(store, view, 3, true)); // every other row now
    QElapsedTimer took;
    // The clock starts only after the first sort, so it covers the sort that has to read the
    // scattered selection, and the copy after it.
    took.start();
    ASSERT_TRUE(SortListByHeaderClick(store, view, 1, true));
    const QStringList lines = view.CopyText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_LT(took.elapsed(), 3000);
    // One caption line and the 20000 selected records. The first and last of them show that the
    // selection came back together as /f0 to /f19999.
    ASSERT_EQ(lines.size(), 1 + kHalf);
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("/f0\t")));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("/f%1\t").arg(kHalf - 1)));
}

} // namespace
