#pragma once
#include <QLabel>

// A one-line label that, when its text is wider than the label, cuts it in
// the middle: the start ("Searching in") and the end (the file name) both
// stay in view. text() and the tooltip keep the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as it is drawn at the label's current width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
