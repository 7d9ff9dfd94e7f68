#pragma once
#include <QListWidget>
#include <QStringList>

// A list box that can keep its rows in alphabetical order without regard to
// case (the order the user expects of a list of folders or categories) and
// answers the lookups the windows make on it.
class SortedListBox : public QListWidget {
    Q_OBJECT
public:
    explicit SortedListBox(QWidget* parent = nullptr);

    // When on, AddItem puts a text at its sorted place; when off, at the end.
    // Rows already in the list stay where they are.
    void SetSorted(bool on) { sorted_ = on; }
    bool Sorted() const { return sorted_; }

    // Adds a row; returns its position.
    int AddItem(const QString& text);
    // The first row equal to text without regard to case, or -1.
    int IndexOfText(const QString& text) const;
    // Removes every selected row.
    void DeleteSelected();
    QStringList Items() const;
    // Fixed row height in pixels (0: the style's own).
    void SetRowHeight(int pixels) { rowHeight_ = pixels; }

private:
    bool sorted_ = true;
    int rowHeight_ = 0;
};
