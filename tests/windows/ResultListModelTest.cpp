#include "ResultListFixture.h"
#include "platform/gui/ByteText.h"

#include <QString>

namespace {

QString Cell(const ResultListModel& m, int row, int column, int role = Qt::DisplayRole) {
    return m.data(m.index(row, column), role).toString();
}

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
    EXPECT_EQ(Cell(model, 0, 3), "12 Kb.");

    // Only the flag changes: the same rows now read in the media layout.
    model.SetFilesMode(false);
    EXPECT_EQ(model.RowCells(0),
              (std::vector<std::string>{"/music/a.mp3", "Abba", "Waterloo", "Gold", "1974"}));
    EXPECT_EQ(Cell(model, 0, 1), "Abba");
    EXPECT_EQ(Cell(model, 0, 3), "Gold");
}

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
    model.SetRowCount(3);
    EXPECT_TRUE(model.RowCells(2).empty());
    EXPECT_EQ(Cell(model, 2, 0), "");
    EXPECT_EQ(Cell(model, 2, 3), "") << "no \" Kb.\" without a record";

    store.Clear(); // the store emptied behind the list's back
    EXPECT_EQ(Cell(model, 0, 0), "");
    EXPECT_TRUE(Raw(model, 0, 0).isEmpty());
}

TEST_F(ResultListTest, ListIsReadOnly) {
    store.Append(FileRec("/a", "$00000001", "1"));
    Show(true);
    const auto flags = model.flags(model.index(0, 0));
    EXPECT_TRUE(flags & Qt::ItemIsSelectable);
    EXPECT_FALSE(flags & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 0), "x"));
}

TEST_F(ResultListTest, UndecodableBytesAreShownButTheRawRoleKeepsThem) {
    const std::string path = "/data/caf\xE9 \xC3\xA9t\xC3\xA9.txt"; // Latin-1 é, then UTF-8 é
    store.Append(FileRec(path, "$00000001", "1"));
    Show(true);
    EXPECT_EQ(Cell(model, 0, 0), QString::fromUtf8("/data/caf\\xE9 \xC3\xA9t\xC3\xA9.txt"));
    EXPECT_EQ(Raw(model, 0, 0), QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    EXPECT_EQ(Raw(model, 0, 3), QByteArray("1 Kb."));
}

TEST(ByteText, DecodesValidUtf8AndEscapesEveryOtherByte) {
    struct Case {
        std::string bytes;
        QString shown;
    };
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

} // namespace
