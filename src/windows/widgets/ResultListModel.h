#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <string>
#include <vector>

namespace quelvo {
class FoundFiles;
}
using quelvo::FoundFiles;

// The result list's data: a window onto the result store that keeps nothing
// per row. Row i is the store's record i, built on request in the layout that
// the comparison mode names at that moment (the window keeps the mode set). The row count and the
// columns are set by whoever fills the store (the search, the removals), so the list may show no
// rows while the store holds records. Read-only.
class ResultListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // Each cell's bytes as the store holds them (QByteArray), for actions and
    // the saved list. DisplayRole gives the decoded text, control characters
    // and all (the view draws those visibly, the print list keeps them);
    // ToolTipRole has them visible.
    static constexpr int RawBytesRole = Qt::UserRole;

    struct Column {
        QString caption;
        int width = 75;
        bool autoSize = false; // takes the width the other columns leave over
    };

    explicit ResultListModel(const FoundFiles& store, QObject* parent = nullptr);

    // The texts of row i: caption (the path) first, then the sub-items of the
    // current layout. Empty when i is not a position in the store.
    std::vector<std::string> RowCells(int row) const;

    // Equal files (true) or media tags (false); false until set.
    void SetFilesMode(bool on);
    bool FilesMode() const { return filesMode_; }

    void SetRowCount(int rows);
    int RowCount() const { return rows_; }
    void RemoveAllColumns();
    void AddColumn(const QString& caption, int width, bool autoSize = false);
    // The columns a search creates for the given layout: captions from the
    // shared texts, "Name" 375 wide and auto-sized, the others 75.
    void AddLayoutColumns(bool filesMode);
    const QList<Column>& Columns() const { return columns_; }
    // Tells the view that every row may show another record (after the store
    // was reordered in place).
    void StoreReordered();

    // How a row stands among its twins, in the store's current order. A run
    // is a stretch of adjacent rows of one group; runs alternate their shade,
    // so each group stands apart (a group a sort has split gives several
    // runs). The kept row is the first of its group in store order: the copy
    // the removal run keeps. A file of no group is a run of its own and is
    // never kept.
    struct RowMark {
        bool shaded = false;
        bool kept = false;
    };
    RowMark MarkOf(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Rebuilt whenever the rows may show other records; stale when the store
    // changed size behind the list's back (rows past it read as unmarked).
    void RebuildMarks();

    const FoundFiles& store_;
    bool filesMode_ = false;
    int rows_ = 0;
    QList<Column> columns_;
    std::vector<RowMark> marks_;
};

// The marks of the first rows records of the store, as MarkOf gives them.
std::vector<ResultListModel::RowMark> RowMarksOf(const FoundFiles& store, std::size_t rows,
                                                 bool filesMode);

// Row cells of record i in the layout filesMode names (empty past the end).
std::vector<std::string> ResultRowCells(const FoundFiles& store, std::size_t i, bool filesMode);
