#pragma once
#include <QString>
#include <QTreeView>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class ResultListModel;

// The report view of the result list: whole-row multi-selection, read-only,
// the popup menu, header clicks and Ctrl+C. The commands behind the menu and
// the header belong to the window that owns the list; this view only says
// what the user asked for.
class ResultListView : public QTreeView {
    Q_OBJECT
public:
    explicit ResultListView(ResultListModel* model, QWidget* parent = nullptr);

    ResultListModel* ListModel() const { return model_; }

    // The selected row with the lowest position; nullopt when the list has no
    // rows or none is selected.
    std::optional<int> FirstSelectedRow() const;
    // The path bytes of that row; nullopt as above.
    std::optional<std::string> FirstSelectedPath() const;
    // The rows selected now, ascending, each once. In time proportional to
    // the selection's pieces and rows, however scattered it is.
    std::vector<int> SelectedRows() const;

    // The text Ctrl+C puts on the clipboard: a header line (each caption
    // followed by a tab, then CR LF; left out without columns), then one line
    // per row (caption, a tab and each sub-item, CR LF): the selected rows,
    // or every row when none is selected.
    QString CopyText() const;
    void CopyToClipboard() const;

    QMenu* PopupMenu() const { return popup_; }
    QAction* OpenFolderAction() const { return openFolder_; }
    QAction* OpenAction() const { return open_; }
    QAction* InfoAction() const { return info_; }
    QAction* DeleteSelectedAction() const { return deleteSelected_; }

signals:
    // Position of the clicked header, 0 for the leftmost.
    void columnClicked(int position);
    void openFolderRequested();
    void openRequested();
    void infoRequested();
    void deleteSelectedRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public:
    // The width a column gets when the search creates it: the given width,
    // made for an 8-point font, scaled with the font in use; a fixed column
    // is never narrower than its caption or the rows now in view.
    int DesignWidth(int column) const;

private:
    void ApplyColumnWidths();
    // The auto-sized column ("Name") takes what the other columns leave of
    // the visible width, so that those always stay in view.
    void FitAutoSizeColumn();
    void SectionResized(int column);
    // Opens the popup menu under the current row (or the list's corner).
    void PopupFromKeyboard();

    bool fitting_ = false;

    ResultListModel* model_;
    QMenu* popup_;
    QAction* openFolder_;
    QAction* open_;
    QAction* info_;
    QAction* deleteSelected_;
};
