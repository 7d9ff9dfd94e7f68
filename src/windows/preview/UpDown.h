#pragma once
#include <QWidget>

class QLineEdit;
class QToolButton;

// A pair of arrow buttons that steps a number shown in an edit box beside
// it. A click first takes up the number typed into the box, steps it within
// the range and then raises Click; Enter in the box takes up the typed
// number without a step.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, int min, int max, int position, QWidget* parent);

    int Position() const { return position_; }
    // Keeps the value within the range and shows it in the edit box.
    void SetPosition(int value);
    int Min() const { return min_; }
    int Max() const { return max_; }

    // What a click on an arrow does: +1 up, -1 down, 0 only takes up the text.
    void Step(int delta);

signals:
    void Click();

private:
    QLineEdit* associate_;
    QToolButton* up_;
    QToolButton* down_;
    int min_;
    int max_;
    int position_;
};
