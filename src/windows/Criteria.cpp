/*
 * Shows four tag checkboxes and one for empty strings, and on Ok hands the four tag choices to the
 * wizard window. Button1Click reaches the wizard through the global Scr_Wizard, sets its flags and
 * adds a text line per tag to its list. Both buttons only hide the window, so the ticks are still
 * there when it is shown again.
 */
#include "windows/Criteria.h"

#include "windows/AppWindows.h"
#include "windows/Wizard.h"
#include "windows/widgets/SortedListBox.h"
#include "windows/widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>

TScr_Criteria::TScr_Criteria(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Setting the criteria"));
    resize(338, 183);

    CheckBox1 = new QCheckBox(QStringLiteral("Songname"), this);
    CheckBox2 = new QCheckBox(QStringLiteral("Artist"), this);
    CheckBox3 = new QCheckBox(QStringLiteral("Album"), this);
    CheckBox4 = new QCheckBox(QStringLiteral("Year"), this);
    CheckBox5 = new QCheckBox(QStringLiteral("Don't use empty strings in result."), this);
    CheckBox5->setChecked(true);
    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(CheckBox1, 0, 0);
    layout->addWidget(CheckBox2, 0, 1);
    layout->addWidget(CheckBox3, 1, 0);
    layout->addWidget(CheckBox4, 1, 1);
    layout->addWidget(CheckBox5, 2, 0, 1, 2);
    layout->setRowStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons, 4, 0, 1, 2);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
}

void TScr_Criteria::Button1Click(QObject*) {
    // Without a wizard the choices go nowhere and the window just closes.
    TScr_Wizard* wizard = Scr_Wizard;
    if (wizard) {
        // From now on the lines keep the order they are given in.
        wizard->extlijst->SetSorted(false);
        struct Line {
            QCheckBox* box;
            // A pointer to member lets one loop set four different wizard flags.
            bool TScr_Wizard::*flag;
            const char* name;
        };
        // The order here is the order of the lines in the list. With only Artist ticked they read
        // "Song = false", "Artist = true", "Album = false", "Year = false".
        const Line lines[] = {{CheckBox1, &TScr_Wizard::UseSong, "Song"},
                              {CheckBox2, &TScr_Wizard::UseArtist, "Artist"},
                              {CheckBox3, &TScr_Wizard::UseAlbum, "Album"},
                              {CheckBox4, &TScr_Wizard::UseYear, "Year"}};
        for (const Line& line : lines) {
            const bool on = line.box->isChecked();
            wizard->*line.flag = on;
            wizard->extlijst->AddItem(
                QString::fromLatin1(line.name) +
                (on ? QStringLiteral(" = true") : QStringLiteral(" = false")));
        }
    }
    hide();
}

void TScr_Criteria::Button2Click(QObject*) {
    hide();
}

void TScr_Criteria::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance on un-minimising; the window
    // then stays where the user left it.
    if (event->spontaneous())
        return;
    MakeTransientFor(this, parentWidget());
    PlaceOverOwner(this, parentWidget());
}
