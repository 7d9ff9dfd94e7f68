/*
 * Fills, searches and empties a list box by walking its rows; the order comes only from where
 * AddItem inserts, as nothing here sorts the list afterwards.
 */
#include "windows/widgets/SortedListBox.h"

SortedListBox::SortedListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

int SortedListBox::AddItem(const QString& text) {
    int at = count();
    if (sorted_) {
        // After every row that sorts before or equal to it, as the user reads
        // the order: case ignored, the locale's rules.
        at = 0;
        // Adding "BANANA" to "apple", "banana", "cherry" passes the equal row and stops at
        // "cherry", so the new row lands at 2.
        while (at < count() && QString::localeAwareCompare(item(at)->text().toCaseFolded(),
                                                           text.toCaseFolded()) <= 0)
            ++at;
    }
    auto* row = new QListWidgetItem(text);
    if (rowHeight_ > 0)
        row->setSizeHint(QSize(0, rowHeight_));
    insertItem(at, row);
    return at;
}

int SortedListBox::IndexOfText(const QString& text) const {
    for (int i = 0; i < count(); ++i)
        if (item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void SortedListBox::DeleteSelected() {
    // From the bottom up, since taking a row shifts those below it; takeItem gives up ownership,
    // hence the delete.
    for (int i = count() - 1; i >= 0; --i)
        if (item(i)->isSelected())
            delete takeItem(i);
}

QStringList SortedListBox::Items() const {
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << item(i)->text();
    return out;
}
