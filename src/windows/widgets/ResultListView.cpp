#include "windows/widgets/ResultListView.h"

#include "platform/gui/ByteText.h"
#include "windows/widgets/ResultListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

ResultListView::ResultListView(ResultListModel* model, QWidget* parent)
    : QTreeView(parent), model_(model), popup_(new QMenu(this)) {
    setModel(model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Every row is one line: lets the view skip measuring rows, which keeps
    // scrolling quick on results of any size.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideMiddle);

    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    connect(header(), &QHeaderView::sectionClicked, this, &ResultListView::columnClicked);
    connect(model, &QAbstractItemModel::columnsInserted, this, &ResultListView::ApplyColumnWidths);

    openFolder_ = popup_->addAction(QStringLiteral("Open &folder"));
    open_ = popup_->addAction(QStringLiteral("&Open"));
    info_ = popup_->addAction(QStringLiteral("&Info"));
    popup_->addSeparator();
    deleteSelected_ = popup_->addAction(QStringLiteral("Delete selected"));
    connect(openFolder_, &QAction::triggered, this, &ResultListView::openFolderRequested);
    connect(open_, &QAction::triggered, this, &ResultListView::openRequested);
    connect(info_, &QAction::triggered, this, &ResultListView::infoRequested);
    connect(deleteSelected_, &QAction::triggered, this, &ResultListView::deleteSelectedRequested);
}

std::optional<int> ResultListView::FirstSelectedRow() const {
    if (model_->RowCount() == 0 || !selectionModel())
        return std::nullopt;
    std::optional<int> first;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (!first || index.row() < *first)
            first = index.row();
    return first;
}

std::optional<std::string> ResultListView::FirstSelectedPath() const {
    const auto row = FirstSelectedRow();
    if (!row)
        return std::nullopt;
    auto cells = model_->RowCells(*row);
    // A selected row past the store's end has no file behind it.
    if (cells.empty())
        return std::nullopt;
    return std::move(cells.front());
}

QString ResultListView::CopyText() const {
    static const QString tab = QStringLiteral("\t");
    static const QString crlf = QStringLiteral("\r\n");
    QString text;
    const auto& columns = model_->Columns();
    if (!columns.isEmpty()) {
        for (const auto& column : columns)
            text += column.caption + tab;
        text += crlf;
    }

    std::vector<int> rows;
    if (selectionModel()) {
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
    }
    if (rows.empty()) {
        rows.resize(static_cast<std::size_t>(model_->RowCount()));
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<int>(i);
    }
    for (int row : rows) {
        const auto cells = model_->RowCells(row);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                text += tab;
            text += platform::DisplayTextOfBytes(cells[i]);
        }
        text += crlf;
    }
    return text;
}

void ResultListView::CopyToClipboard() const {
    QApplication::clipboard()->setText(CopyText());
}

void ResultListView::keyPressEvent(QKeyEvent* event) {
    // The item view's own copy would take only the current cell.
    if (event->matches(QKeySequence::Copy)) {
        CopyToClipboard();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ResultListView::contextMenuEvent(QContextMenuEvent* event) {
    // popup(), not exec(): the commands run from the event loop, so nothing
    // here waits on the menu.
    popup_->popup(event->globalPos());
    event->accept();
}

void ResultListView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    FitAutoSizeColumn();
}

void ResultListView::ApplyColumnWidths() {
    // The given widths were made for a smaller font: a fixed column is never
    // narrower than a checksum text, so the CRC column stays readable.
    const int readable = fontMetrics().horizontalAdvance(QStringLiteral("$DDDDDDDD")) + 14;
    const auto& columns = model_->Columns();
    for (int i = 0; i < columns.size(); ++i)
        header()->resizeSection(i, columns[i].autoSize ? columns[i].width
                                                       : std::max(columns[i].width, readable));
    FitAutoSizeColumn();
}

void ResultListView::FitAutoSizeColumn() {
    // The auto-sized column takes what the others leave of the visible width,
    // never less than the width it was given.
    const auto& columns = model_->Columns();
    int autoColumn = -1;
    int others = 0;
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].autoSize && autoColumn < 0)
            autoColumn = i;
        else
            others += header()->sectionSize(i);
    }
    if (autoColumn < 0)
        return;
    const int wanted = std::max(columns[autoColumn].width, viewport()->width() - others);
    header()->resizeSection(autoColumn, wanted);
}
