#include "windows/widgets/ResultListModel.h"

#include "ResStrings.h"
#include "platform/gui/ByteText.h"
#include "search/FoundFiles.h"
#include "search/SavedList.h"

#include <QByteArray>

using quelvo::FoundFiles;
using quelvo::RowFields;

std::vector<std::string> ResultRowCells(const FoundFiles& store, std::size_t i, bool filesMode) {
    if (i >= store.Count())
        return {};
    return RowFields(store.Get(i), filesMode);
}

ResultListModel::ResultListModel(const FoundFiles& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

std::vector<std::string> ResultListModel::RowCells(int row) const {
    if (row < 0)
        return {};
    return ResultRowCells(store_, static_cast<std::size_t>(row), filesMode_);
}

void ResultListModel::SetRowCount(int rows) {
    beginResetModel();
    rows_ = rows < 0 ? 0 : rows;
    endResetModel();
}

void ResultListModel::RemoveAllColumns() {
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

void ResultListModel::StoreReordered() {
    if (rows_ > 0 && !columns_.isEmpty())
        emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(columns_.size()) - 1));
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != RawBytesRole))
        return {};
    // Only the asked-for cell's record is read; a row past the store's end
    // (the store shrank behind the list's back) shows empty.
    const auto cells = RowCells(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    const std::string empty;
    const std::string& cell = column < cells.size() ? cells[column] : empty;
    if (role == RawBytesRole)
        return QByteArray(cell.data(), static_cast<qsizetype>(cell.size()));
    if (role == Qt::ToolTipRole && index.column() != 0)
        return {};
    return platform::DisplayTextOfBytes(cell);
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
