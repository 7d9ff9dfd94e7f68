/*
 * Turns records of the result store into table cells and row decoration when a view asks for them.
 * Cell text is read afresh from the store on each request, while shading and the kept flag come
 * from a vector computed in one pass over the shown rows, since both depend on the rows before.
 * That vector is rebuilt when the row count, the layout or the record order is reported as
 * changed, so whoever alters the store must call in here afterwards. Lookups check the store's
 * current size, because it can change between such calls.
 */
#include "windows/widgets/ResultListModel.h"

#include "ResStrings.h"
#include "platform/gui/ByteText.h"
#include "search/FoundFiles.h"
#include "search/GroupKey.h"
#include "search/SavedList.h"

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <algorithm>
#include <optional>
#include <unordered_set>

using quelvo::FoundFiles;
using quelvo::GroupKey;
using quelvo::RowFields;

namespace {

// Position in the order AddLayoutColumns appends: name 0, checksum 1, category 2, size 3. A change
// of order there must be matched here.
constexpr int kSizeColumn = 3; // in the equal-files layout

} // namespace

std::vector<std::string> ResultRowCells(const FoundFiles& store, std::size_t i, bool filesMode) {
    if (i >= store.Count())
        return {};
    return RowFields(store.Get(i), filesMode);
}

// One pass with two memories: previous knows only the row above and drives the shade, seen covers
// all earlier rows and decides kept. Groups A, A, B, none, none, A give shaded no, no, yes, no,
// yes, no and kept yes, no, yes, no, no, no.
std::vector<ResultListModel::RowMark> RowMarksOf(const FoundFiles& store, std::size_t rows,
                                                 bool filesMode) {
    rows = std::min(rows, store.Count());
    std::vector<ResultListModel::RowMark> marks(rows);
    std::unordered_set<GroupKey, GroupKey::Hash> seen;
    std::optional<GroupKey> previous;
    bool shaded = true; // flips to unshaded at the first row
    for (std::size_t i = 0; i < rows; ++i) {
        auto key = GroupKey::Of(store.Get(i), filesMode);
        if (!key || !previous || !(*key == *previous))
            shaded = !shaded;
        marks[i].shaded = shaded;
        marks[i].kept = key && seen.insert(*key).second;
        // Must stay the last use of key, which is moved from here; seen holds its own copy.
        previous = std::move(key);
    }
    return marks;
}

// Only a reference to the store is held, so the store must outlive the model.
ResultListModel::ResultListModel(const FoundFiles& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

// Emits no signal: a view already showing rows learns of the new layout only through a later
// SetRowCount or StoreReordered.
void ResultListModel::SetFilesMode(bool on) {
    filesMode_ = on;
    RebuildMarks();
}

void ResultListModel::RebuildMarks() {
    marks_ = RowMarksOf(store_, static_cast<std::size_t>(rows_), filesMode_);
}

ResultListModel::RowMark ResultListModel::MarkOf(int row) const {
    // The negative test comes first, as the cast would turn -1 into a huge index.
    if (row < 0 || static_cast<std::size_t>(row) >= marks_.size() ||
        static_cast<std::size_t>(row) >= store_.Count())
        return {};
    return marks_[static_cast<std::size_t>(row)];
}

std::vector<std::string> ResultListModel::RowCells(int row) const {
    if (row < 0)
        return {};
    return ResultRowCells(store_, static_cast<std::size_t>(row), filesMode_);
}

void ResultListModel::SetRowCount(int rows) {
    beginResetModel();
    rows_ = rows < 0 ? 0 : rows;
    // Done inside the reset, so views that read again at its end find marks matching the new
    // count.
    RebuildMarks();
    endResetModel();
}

void ResultListModel::RemoveAllColumns() {
    // With no columns the last index below would be -1, not a valid range to remove.
    if (columns_.isEmpty())
        return;
    beginRemoveColumns(QModelIndex(), 0, static_cast<int>(columns_.size()) - 1);
    columns_.clear();
    endRemoveColumns();
}

void ResultListModel::AddColumn(const QString& caption, int width, bool autoSize) {
    const int at = static_cast<int>(columns_.size());
    beginInsertColumns(QModelIndex(), at, at);
    columns_.append({caption, width, autoSize});
    endInsertColumns();
}

// Appends to the columns already there and leaves filesMode_ alone; replacing a layout takes
// RemoveAllColumns first and SetFilesMode for matching cells.
void ResultListModel::AddLayoutColumns(bool filesMode) {
    AddColumn(QString::fromLatin1(ResStrings::ColName), 375, true);
    const char* const files[] = {ResStrings::ColCrc, ResStrings::ColCategory, ResStrings::ColSize};
    const char* const media[] = {ResStrings::ColArtist, ResStrings::ColSong, ResStrings::ColAlbum,
                                 ResStrings::ColYear};
    if (filesMode) {
        for (const char* caption : files)
            AddColumn(QString::fromLatin1(caption), 75);
    } else {
        for (const char* caption : media)
            AddColumn(QString::fromLatin1(caption), 75);
    }
}

// Announces changed data rather than a reset, which would make attached views drop their
// selection.
void ResultListModel::StoreReordered() {
    RebuildMarks();
    if (rows_ > 0 && !columns_.isEmpty())
        emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(columns_.size()) - 1));
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children; a tree view does ask.
    return parent.isValid() ? 0 : rows_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case RawBytesRole:
        break;
    case Qt::FontRole:
        if (MarkOf(index.row()).kept) {
            QFont bold = QApplication::font();
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::BackgroundRole:
        if (MarkOf(index.row()).shaded)
            return QApplication::palette().brush(QPalette::AlternateBase);
        return {};
    case Qt::DecorationRole:
        if (index.column() == 0 && MarkOf(index.row()).kept)
            return QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton);
        return {};
    default:
        return {};
    }
    // Only the asked-for cell's record is read; a row past the store's end
    // (the store shrank behind the list's back) shows empty.
    const auto cells = RowCells(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    const std::string empty;
    // The named empty string lets both branches yield a reference, so no cell is copied.
    const std::string& cell = column < cells.size() ? cells[column] : empty;
    if (role == RawBytesRole)
        return QByteArray(cell.data(), static_cast<qsizetype>(cell.size()));
    if (role != Qt::ToolTipRole)
        return platform::DisplayTextOfBytes(cell);
    // The tooltip gives the cell's full text, which the column may cut, on
    // one line as the view shows it.
    QString text = platform::DisplayLineOfBytes(cell);
    // An empty cells also means no record at this row, so this return guards the store_.Get below.
    if (cells.empty() || text.isEmpty())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    // The layout is tested too, because in the media layout column 3 is the album.
    if (filesMode_ && index.column() == kSizeColumn)
        text += QStringLiteral(" (%1 bytes)")
                    .arg(QLocale().toString(static_cast<qulonglong>(store_.Get(row).Size)));
    if (index.column() == 0 && MarkOf(index.row()).kept)
        text += QStringLiteral("\nKept when the duplicates are removed");
    return platform::PlainToolTip(text);
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columns_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return columns_[section].caption;
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
