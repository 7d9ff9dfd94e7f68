#include "windows/widgets/ResultListView.h"

#include "platform/gui/ByteText.h"
#include "windows/widgets/ResultListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

namespace {

// Each cell on one line, its control characters visible: a name may hold a
// line break, a tab or an escape. The model's texts stay as the names are.
class OneLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override {
        if (value.typeId() == QMetaType::QString)
            return platform::OneLineText(value.toString());
        return QStyledItemDelegate::displayText(value, locale);
    }
};

} // namespace

ResultListView::ResultListView(ResultListModel* model, QWidget* parent)
    : QTreeView(parent), model_(model), popup_(new QMenu(this)) {
    setModel(model);
    setItemDelegate(new OneLineDelegate(this));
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
    // The user may widen any column by dragging its header edge.
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setMinimumSectionSize(24);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    connect(header(), &QHeaderView::sectionClicked, this, &ResultListView::columnClicked);
    connect(model, &QAbstractItemModel::columnsInserted, this, &ResultListView::ApplyColumnWidths);
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int) { SectionResized(column); });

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

std::vector<int> ResultListView::SelectedRows() const {
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    // Straight from the selection's pieces: the item view's selectedRows()
    // looks up every row in every piece, which takes minutes once a sort has
    // scattered a large selection. Rows are selected whole here.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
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

namespace {

// A cell as a spreadsheet takes it from pasted tab-separated text: one that
// holds a tab or a line break, or starts with a double quote, goes in double
// quotes with its own doubled, so that its row keeps its columns; any other
// is as it is.
QString CopyCell(const QString& cell) {
    const bool plain = !cell.startsWith(QLatin1Char('"')) && !cell.contains(QLatin1Char('\t')) &&
                       !cell.contains(QLatin1Char('\n')) && !cell.contains(QLatin1Char('\r'));
    if (plain)
        return cell;
    QString quoted = cell;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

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

    std::vector<int> rows = SelectedRows();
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
            text += CopyCell(platform::DisplayTextOfBytes(cells[i]));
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
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        PopupFromKeyboard();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier) {
        if (FirstSelectedRow())
            emit openRequested();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ResultListView::PopupFromKeyboard() {
    QPoint at(0, 0);
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const QRect cell = visualRect(current);
        if (viewport()->rect().intersects(cell))
            at = QPoint(viewport()->rect().left() + 8, cell.bottom());
    }
    popup_->popup(viewport()->mapToGlobal(at));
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

int ResultListView::DesignWidth(int column) const {
    const auto& columns = model_->Columns();
    if (column < 0 || column >= columns.size())
        return 0;
    // The widths were made for an 8-point font 13 pixels high.
    const double scale = std::max(1.0, fontMetrics().height() / 13.0);
    const int scaled = static_cast<int>(std::lround(columns[column].width * scale));
    if (columns[column].autoSize)
        return scaled;
    const int caption = header()->fontMetrics().horizontalAdvance(columns[column].caption) + 16;
    // A checksum or a size text in full; longer cells have their tooltip.
    const int readable = fontMetrics().horizontalAdvance(QStringLiteral("9999.9999 Kb.")) + 12;
    return std::max({scaled, caption, readable, sizeHintForColumn(column)});
}

void ResultListView::ApplyColumnWidths() {
    {
        const QScopedValueRollback<bool> fitting(fitting_, true);
        for (int i = 0; i < model_->Columns().size(); ++i)
            header()->resizeSection(i, DesignWidth(i));
    }
    FitAutoSizeColumn();
}

void ResultListView::SectionResized(int column) {
    if (fitting_)
        return;
    const auto& columns = model_->Columns();
    // A fixed column the user widened takes its room from "Name"; "Name"
    // itself may be widened past the visible width.
    if (column >= 0 && column < columns.size() && !columns[column].autoSize)
        FitAutoSizeColumn();
}

void ResultListView::FitAutoSizeColumn() {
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
    const QScopedValueRollback<bool> fitting(fitting_, true);
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("Name")) + 24;
    header()->resizeSection(autoColumn, std::max(least, viewport()->width() - others));
}
