/*
 * Checks what the result list's model answers for the records of its store: cell texts, raw bytes,
 * captions, shades, kept marks and tooltips. The fixture tests fill the store first, then call
 * Show or set mode, columns and row count themselves, and read back mostly through the item roles,
 * as a view would. Mode, columns and row count live in the model apart from the store, so several
 * tests change one side alone and look at the other. After a direct change to keys or order,
 * StoreReordered is called before the marks are read again. The ByteText tests cover byte decoding
 * without a model.
 */
#include "ResultListFixture.h"
#include "platform/gui/ByteText.h"

#include <QFont>
#include <QLocale>
#include <QString>
#include <QTextDocument>

namespace {

// An invalid QVariant also turns into an empty string here, so an expected "" cannot tell an empty
// cell from a cell for which the model has no answer.
QString Cell(const ResultListModel& m, int row, int column, int role = Qt::DisplayRole) {
    return m.data(m.index(row, column), role).toString();
}

// Returns the bytes behind a cell, which the display text may have had to escape.
QByteArray Raw(const ResultListModel& m, int row, int column) {
    return m.data(m.index(row, column), ResultListModel::RawBytesRole).toByteArray();
}

TEST_F(ResultListTest, RowTextsFollowTheModeAtTheMomentTheRowIsAsked) {
    Zoek_Rec r = FileRec("/music/a.mp3", "$CBF43926", "12");
    r.Artist = "Abba";
    r.Song = "Waterloo";
    r.Album = "Gold";
    r.Year = "1974";
    store.Append(r);
    Show(true);

    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(Cell(model, 0, 0), "/music/a.mp3");
    EXPECT_EQ(Cell(model, 0, 1), "$CBF43926");
    EXPECT_EQ(Cell(model, 0, 2), "");
    // The record holds only "12"; the unit is added when the cell is read.
    EXPECT_EQ(Cell(model, 0, 3), "12 Kb.");

    // Only the flag changes: the same rows now read in the media layout.
    model.SetFilesMode(false);
    // RowCells follows the mode and gives five cells, while the model still has the four columns
    // that Show(true) added. That is why the checks through Cell below stop at column 3.
    EXPECT_EQ(model.RowCells(0),
              (std::vector<std::string>{"/music/a.mp3", "Abba", "Waterloo", "Gold", "1974"}));
    EXPECT_EQ(Cell(model, 0, 1), "Abba");
    EXPECT_EQ(Cell(model, 0, 3), "Gold");
}

// Appending to the store must not make rows appear by itself: the list shows only as many rows as
// SetRowCount was last given, and only the columns that were added.
TEST_F(ResultListTest, ColumnsAndRowCountAreSetApartFromTheStore) {
    store.Append(FileRec("/a", "$00000001", "1"));
    store.Append(FileRec("/b", "$00000001", "1"));
    EXPECT_EQ(model.rowCount(), 0) << "a fresh list shows no rows";
    EXPECT_EQ(model.columnCount(), 0);

    Show(false);
    ASSERT_EQ(model.columnCount(), 5);
    QStringList captions;
    for (int c = 0; c < 5; ++c)
        captions << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{"Name", "Artist", "Song", "Album", "Year"}));
    // The first column starts at 375 and is marked to size itself; the last one starts at 75.
    EXPECT_EQ(model.Columns()[0].width, 375);
    EXPECT_TRUE(model.Columns()[0].autoSize);
    EXPECT_EQ(model.Columns()[4].width, 75);

    model.SetRowCount(0);
    model.RemoveAllColumns();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_EQ(store.Count(), 2u) << "emptying the list keeps the store";
}

TEST_F(ResultListTest, RowPastTheStoreEndIsEmpty) {
    store.Append(FileRec("/a", "$00000001", "1"));
    model.SetFilesMode(true);
    model.AddLayoutColumns(true);
    // Three rows over one record: rows 1 and 2 are valid positions for the view but have nothing
    // behind them.
    model.SetRowCount(3);
    EXPECT_TRUE(model.RowCells(2).empty());
    EXPECT_EQ(Cell(model, 2, 0), "");
    EXPECT_EQ(Cell(model, 2, 3), "") << "no \" Kb.\" without a record";

    store.Clear(); // the store emptied behind the list's back
    // The row count is still 3, so the index is valid and the model has to compare the row with
    // the store's present size at the moment of reading.
    EXPECT_EQ(Cell(model, 0, 0), "");
    EXPECT_TRUE(Raw(model, 0, 0).isEmpty());
}

TEST_F(ResultListTest, ListIsReadOnly) {
    store.Append(FileRec("/a", "$00000001", "1"));
    Show(true);
    const auto flags = model.flags(model.index(0, 0));
    EXPECT_TRUE(flags & Qt::ItemIsSelectable);
    EXPECT_FALSE(flags & Qt::ItemIsEditable);
    // Refusing setData matters besides the missing flag, because code can call it without asking
    // for the flags first.
    EXPECT_FALSE(model.setData(model.index(0, 0), "x"));
}

TEST_F(ResultListTest, UndecodableBytesAreShownButTheRawRoleKeepsThem) {
    const std::string path = "/data/caf\xE9 \xC3\xA9t\xC3\xA9.txt"; // Latin-1 é, then UTF-8 é
    store.Append(FileRec(path, "$00000001", "1"));
    Show(true);
    // E9 opens a three-byte UTF-8 sequence, but a space follows, so that one byte is shown as the
    // four characters \xE9. The pairs C3 A9 are valid and become é.
    EXPECT_EQ(Cell(model, 0, 0), QString::fromUtf8("/data/caf\\xE9 \xC3\xA9t\xC3\xA9.txt"));
    EXPECT_EQ(Raw(model, 0, 0), QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    // The raw role gives the text of the cell with its unit, not the bare size text of the record.
    EXPECT_EQ(Raw(model, 0, 3), QByteArray("1 Kb."));
}

TEST(ByteText, DecodesValidUtf8AndEscapesEveryOtherByte) {
    struct Case {
        std::string bytes;
        QString shown;
    };
    // The third case takes two, three and four byte sequences in a row. Some literals are split
    // because a hex escape would otherwise swallow the letter after it: "\xFFb" would be read as
    // one escape. The last case gives its length, so that the zero byte in the middle does not end
    // the string.
    const Case cases[] = {
        {"", ""},
        {"plain/ascii", "plain/ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", QString::fromUtf8("é€🎵")},
        {"a\xFF"
         "b",
         "a\\xFFb"},
        {"\xC0\xAF", "\\xC0\\xAF"},                   // overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // past U+10FFFF
        {"x\xE2\x82", "x\\xE2\\x82"},                 // cut short at the end
        {"\xE2\x82"
         "A",
         "\\xE2\\x82A"}, // cut short by a valid byte
        {std::string("a\0b", 3), QString::fromUtf8("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::DisplayTextOfBytes(c.bytes), c.shown) << c.shown.toStdString();
}

TEST(ByteText, OneLineDrawsEveryControlAndLeavesTheRestAlone) {
    struct Case {
        std::string bytes;
        QString shown;
    };
    // A control byte maps to the picture at U+2400 plus its value, so line feed 0A becomes U+240A;
    // DEL, 7F, has its own picture at U+2421. A picture that is already in the name passes
    // unchanged, so the shown line cannot be turned back into the name with certainty.
    const Case cases[] = {
        {"a\nb\r\tc", QString::fromUtf16(u"a\u240Ab\u240D\u2409c")},
        {std::string("\0\x01\x1b\x1f", 4), QString::fromUtf16(u"\u2400\u2401\u241B\u241F")},
        {"del\x7f", QString::fromUtf16(u"del\u2421")},
        {"c1\xC2\x80\xC2\x9F", "c1\\xC2\\x80\\xC2\\x9F"}, // no picture: the bytes
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\xE2\\x80\\xA8ps\\xE2\\x80\\xA9"}, // they break lines
        {"\xC2\xA0\xC3\xA9 ~\xE2\x90\x8A", QString::fromUtf16(u"\u00A0\u00E9 ~\u240A")},
        {"odd\xFF", "odd\\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::DisplayLineOfBytes(c.bytes), c.shown) << c.shown.toStdString();
}

// --- how rows show their groups --------------------------------------------

std::string MarksOf(const ResultListModel& model) {
    // One letter per row: the run's shade (. plain, # shaded), K when kept.
    std::string out;
    // A row adds exactly three characters, so the first six characters of the result describe the
    // first two rows.
    for (int row = 0; row < model.RowCount(); ++row) {
        const auto mark = model.MarkOf(row);
        out += mark.shaded ? '#' : '.';
        out += mark.kept ? "K " : "  ";
    }
    return out;
}

TEST_F(ResultListTest, RunsOfOneGroupAlternateTheirShadeAndTheFirstOfEachGroupIsKept) {
    store.Append(TwinRec("/a1", "$00000001", 100, 1));
    store.Append(TwinRec("/a2", "$00000001", 100, 1));
    store.Append(TwinRec("/b1", "$00000002", 100, 2));
    store.Append(TwinRec("/b2", "$00000002", 100, 2));
    store.Append(TwinRec("/b3", "$00000002", 100, 2));
    store.Append(FileRec("/unhashed", "", "1")); // no checksum: nobody's twin
    store.Append(TwinRec("/c1", "$00000003", 100, 3));
    store.Append(TwinRec("/c2", "$00000003", 100, 3));
    Show(true);
    // The shade flips where a new run begins: a plain, b shaded, the row without a checksum plain
    // as a run of its own, c shaded again. That lone row is not marked as kept.
    EXPECT_EQ(MarksOf(model), ".K .  #K #  #  .  #K #  ");

    // Same checksum text, other content: two groups, two runs, two kept.
    store.Get(1).Key.low = 9;
    // The key was changed directly in the store, so the model has to be told before its marks are
    // read.
    model.StoreReordered();
    EXPECT_EQ(MarksOf(model).substr(0, 6), ".K #K ");
}

TEST_F(ResultListTest, MarksFollowTheStoreAfterAReorder) {
    // A sort by size splits the groups: every run gets its own shade, and the
    // kept mark moves to the copy that now comes first, as the removal reads it.
    store.Append(TwinRec("/x-big", "$00000001", 300, 1));
    store.Append(TwinRec("/y-small", "$00000002", 100, 2));
    store.Append(TwinRec("/x-big-copy", "$00000001", 300, 1));
    store.Append(TwinRec("/y-small-copy", "$00000002", 100, 2));
    Show(true);
    EXPECT_EQ(MarksOf(model), ".K #K .  #  ");
    EXPECT_TRUE(model.data(model.index(0, 1), Qt::FontRole).value<QFont>().bold());
    // A row that is not kept gives no font at all, which leaves the view's own font in use.
    EXPECT_FALSE(model.data(model.index(2, 1), Qt::FontRole).isValid());
    // The sign for a kept row sits in the first column, while the bold font is also given for the
    // others, as the check on column 1 shows.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isNull());
    EXPECT_TRUE(model.data(model.index(2, 0), Qt::DecorationRole).isNull());

    store.SortBy([](const Zoek_Rec& a, const Zoek_Rec& b) { return a.FileName > b.FileName; });
    model.StoreReordered();
    // y-small-copy, y-small, x-big-copy, x-big
    EXPECT_EQ(MarksOf(model), ".K .  #K #  ");
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().bold());

    // Media layout: groups by tags; an empty tag key is no group.
    model.SetFilesMode(false);
    // All four records have empty tags, so no two rows belong together: the shade flips at each
    // row and none is kept.
    EXPECT_EQ(MarksOf(model), ".  #  .  #  ");
}

TEST_F(ResultListTest, TooltipsGiveTheWholeTextAndTheSizeInBytes) {
    const std::string path = "/home/anna/a folder with a long name/and a long file name.jpg";
    store.Append(TwinRec(path, "$0B6D3C1A", 4332032, 1));
    store.Append(TwinRec("/b", "$0B6D3C1A", 4332032, 1));
    Show(true);
    const auto tip = [&](int row, int column) {
        return model.data(model.index(row, column), Qt::ToolTipRole).toString();
    };
    EXPECT_TRUE(tip(0, 0).startsWith(QString::fromStdString(path)));
    EXPECT_TRUE(tip(0, 0).contains("Kept")) << "the kept copy says so";
    // Compared whole, unlike row 0: the second copy's tooltip carries the path and no added text.
    EXPECT_EQ(tip(1, 0), "/b");
    EXPECT_EQ(tip(1, 1), "$0B6D3C1A");
    // 4332032 / 1024 is 4230.5, and TwinRec's whole-number division leaves 4230 in the cell. The
    // tooltip adds the exact byte count, grouped as the current locale does it.
    EXPECT_EQ(tip(1, 3), "4230 Kb. (" + QLocale().toString(4332032ULL) + " bytes)");
    EXPECT_TRUE(tip(1, 2).isEmpty()) << "an empty cell has no tooltip";
}

// What a tooltip shows, read the way Qt reads it.
QString ShownTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    // Rendering the markup and taking the plain text back gives what a user would read, so the
    // test accepts an escaped tooltip as well as a plain one.
    QTextDocument shown;
    shown.setHtml(tip);
    return shown.toPlainText();
}

TEST_F(ResultListTest, ATooltipShowsANameThatLooksLikeMarkupAsItIs) {
    for (const std::string path : {"/m/<b>bold</b>.txt", "/m/<span style=\"color:white\">x</span>",
                                   "/m/a & b <i>.txt", "/m/plain.txt"}) {
        store.Clear();
        // This record comes first in the group and takes the kept mark. The record under test is
        // then an ordinary copy, whose tooltip can be compared with the path alone.
        store.Append(TwinRec("/m/first", "$0B6D3C1A", 5, 1));
        store.Append(TwinRec(path, "$0B6D3C1A", 5, 1));
        Show(true);
        const QString tip = model.data(model.index(1, 0), Qt::ToolTipRole).toString();
        EXPECT_EQ(ShownTip(tip), QString::fromStdString(path));
    }
}

} // namespace
