#include "windows/Scr_Overzicht.h"

#include "windows/AppWindows.h"
#include "windows/widgets/AppIcon.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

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
}

void TOverzicht::showEvent(QShowEvent* event) {
    if (!placed_) {
        // Centred once; where the user leaves it afterwards is up to them.
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame(QPoint(0, 0), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        placed_ = true;
    }
    QDialog::showEvent(event);
}
