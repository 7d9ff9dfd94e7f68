#include "windows/Scr_Overzicht.h"

#include "windows/AppWindows.h"
#include "windows/widgets/AppIcon.h"
#include "windows/widgets/WindowPlacement.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>

TOverzicht::TOverzicht(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Overzicht"));
    setWindowTitle(QStringLiteral("Deleted files"));
    setWindowIcon(QuelvoIcon());
    setModal(false);
    setFixedSize(395, 213);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, 0, 393, 177);
    Memo1->setReadOnly(true);
    // Paths are long: a line stays one line, and the bar reaches its end.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(159, 180, 75, 25);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(OKButton); });
}

TOverzicht::~TOverzicht() {
    // The one instance may go with its owner; nobody may reach it after.
    if (Overzicht == this)
        Overzicht = nullptr;
}

void TOverzicht::OKButtonClick(QObject*) {
    hide();
}

void TOverzicht::ShowInFront() {
    show();
    raise();
    activateWindow();
    // Each line starts with what matters ("File: ..."): show the listing
    // from its first line and first column.
    Memo1->moveCursor(QTextCursor::Start);
    Memo1->horizontalScrollBar()->setValue(Memo1->horizontalScrollBar()->minimum());
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->minimum());
}

void TOverzicht::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    MakeTransientFor(this, parentWidget());
    if (!placed_) {
        // Centred once; where the user leaves it afterwards is up to them.
        CentreOnScreen(this, parentWidget());
        placed_ = true;
    }
}
