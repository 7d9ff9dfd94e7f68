#include "windows/widgets/ResultListView.h"

#include "ResultListFixture.h"
#include "support/FakeDesktopServices.h"
#include "windows/widgets/ResultListActions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

// --- header-click sort --------------------------------------------------

class HeaderSortTest : public ResultListTest {};

TEST_F(HeaderSortTest, MediaColumnsSortOrdinallyAscending) {
    store.Append(MediaRec("/1", "abba", "b", "x", "2003"));
    store.Append(MediaRec("/2", "Zed", "a", "y", ""));
    store.Append(MediaRec("/3", "Abc", "c", "z", "1999"));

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

    EXPECT_FALSE(SortByHeaderClick(store, 0, false));
    EXPECT_EQ(Names(), "/1|/2|/3|") << "Name leaves the order alone";
}

TEST_F(HeaderSortTest, EqualFilesColumnsFollowTheirOwnLayout) {
    store.Append(FileRec("/big", "$0A000000", "10", 10240));
    store.Append(FileRec("/small", "$A0000000", "9", 9216));
    store.Append(FileRec("/mid", "$9FFFFFFF", "9.5", 9728));

    EXPECT_TRUE(SortByHeaderClick(store, 3, true));
    EXPECT_EQ(Names(), "/small|/mid|/big|") << "9 Kb. before 9.5 Kb. before 10 Kb.";
    EXPECT_TRUE(SortByHeaderClick(store, 1, true));
    EXPECT_EQ(Names(), "/big|/mid|/small|") << "checksum text, ordinally";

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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void Select(std::initializer_list<int> rows) {
        view.clearSelection();
        for (int row : rows)
            view.selectionModel()->select(model.index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    ResultListView view{&model};
};

TEST_F(ResultListViewTest, CtrlCCopiesHeaderAndAllRowsWhenNothingIsSelected) {
    const QString expected = "Name\tCRC\tCategory\tSize\t\r\n"
                             "/d/a.txt\t$00000001\t\t1 Kb.\r\n"
                             "/d/b.txt\t$00000001\t\t1 Kb.\r\n"
                             "/e/c.txt\t$00000002\t\t2 Kb.\r\n";
    view.setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST_F(ResultListViewTest, CtrlCCopiesTheSelectedRowsInRowOrder) {
    Select({2, 0});
    EXPECT_EQ(view.CopyText(), "Name\tCRC\tCategory\tSize\t\r\n"
                               "/d/a.txt\t$00000001\t\t1 Kb.\r\n"
                               "/e/c.txt\t$00000002\t\t2 Kb.\r\n");

    model.RemoveAllColumns();
    view.clearSelection();
    EXPECT_TRUE(view.CopyText().startsWith("/d/a.txt\t")) << "no columns, no header line";
}

TEST_F(ResultListViewTest, HeaderClickReportsThePosition) {
    QSignalSpy clicked(&view, &ResultListView::columnClicked);
    auto* header = view.header();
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

class PopupCommandTest : public ResultListViewTest {
protected:
    void SetUp() override {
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
    Select({1});
    const QPoint below(20, view.viewport()->height() - 5);
    ASSERT_FALSE(view.indexAt(below).isValid());
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, below);
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, below);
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
    model.SetRowCount(0);
    TriggerAll();
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_TRUE(desktop.properties.empty());
}

TEST_F(PopupCommandTest, CommandsActOnTheSelectedRowWithTheLowestPosition) {
    Select({2, 1});
    view.OpenAction()->trigger();
    view.InfoAction()->trigger();
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened.front(), platform::FileUrlOfBytes("/d/b.txt"));
    EXPECT_EQ(desktop.properties, std::vector<std::string>{"/d/b.txt"});
}

} // namespace
