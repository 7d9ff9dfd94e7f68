#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The "Deleted files" window: the files that "Delete selected" removed, one
// listing line each. One instance serves the whole run of the program; it has
// no title bar, so its OK button is the way to dismiss it.
class TOverzicht : public QDialog {
    Q_OBJECT
public:
    explicit TOverzicht(QWidget* parent = nullptr);
    ~TOverzicht() override;

    QPlainTextEdit* Memo1;
    QPushButton* OKButton;

    void OKButtonClick(QObject* Sender);
    // Shows the window without making it modal, in the centre of the screen
    // the first time, and brings it to the front.
    void ShowInFront();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool placed_ = false;
};
