/*
 * Gathers the registered file extensions into ExtRecList and offers their categories as a check
 * list. The constructor does this once through FormCreate, which scans, sorts and then adds a row
 * for each category not yet listed. Hiding the window is what delivers the choice: hideEvent calls
 * FormHide, which copies the ticked texts to the list of the global Scr_Wizard. That pointer may
 * be null, so it is tested before use.
 */
#include "windows/Scr_Extenties.h"

#include "platform/gui/Catalogue.h"
#include "platform/gui/ClassesRoot.h"
#include "platform/gui/MessageService.h"
#include "windows/AppWindows.h"
#include "windows/Src_Profielen.h"
#include "windows/Wizard.h"
#include "windows/widgets/SortedListBox.h"
#include "windows/widgets/WindowPlacement.h"

#include <QHideEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

// Keeps a reference to root, not a copy, so root must outlive any use of enumregkey. Qt::Window
// gives the widget a window of its own even when it has a parent.
TScr_Extentie::TScr_Extentie(const platform::ClassesRoot& root, QWidget* parent)
    : QWidget(parent, Qt::Window), root_(root) {
    setWindowTitle(QStringLiteral("Extentie selectie"));
    resize(137, 283);

    extlijst = new SortedListBox(this);
    extlijst->setObjectName(QStringLiteral("extlijst"));
    extlijst->setMinimumSize(105, 177);
    // The selection shows grey while the list is not focused.
    QPalette pal = extlijst->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Inactive, QPalette::Mid));
    extlijst->setPalette(pal);
    JvButton3 = new QPushButton(QStringLiteral("&Close"), this);
    JvButton1 = new QPushButton(QStringLiteral("&Add"), this);
    JvButton1->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(extlijst, 1);
    layout->addWidget(JvButton3, 0, Qt::AlignHCenter);
    layout->addWidget(JvButton1, 0, Qt::AlignHCenter);

    connect(JvButton3, &QPushButton::clicked, this, [this] { JvButton3Click(JvButton3); });
    connect(JvButton1, &QPushButton::clicked, this, [this] { JvButton1Click(JvButton1); });

    FormCreate(this);
}

namespace {

void AddCheckItem(SortedListBox* list, const QString& text) {
    // The row is taken from AddItem and not from the count, because a sorted list need not put a
    // new item at the end.
    const int row = list->AddItem(text);
    QListWidgetItem* item = list->item(row);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
}

} // namespace

void TScr_Extentie::FormCreate(QObject*) {
    ExtRecList.clear();
    AddCheckItem(extlijst, QStringLiteral("alle"));
    try {
        enumregkey();
    } catch (const platform::OsError& error) {
        // The scan stops here; the catalogue keeps what it gathered, and the
        // list offers "alle" alone.
        platform::MessageService::Instance().Error(
            this, QString::fromStdString(platform::OsErrorText(error)));
        return;
    }
    // Must come before the loop, because the first spelling met names the item. In byte order
    // "Audio" precedes "audio", as 'A' is 65 and 'a' is 97.
    platform::SortCatalogue(ExtRecList);
    for (const ext_Rec& rec : ExtRecList) {
        // Categories are system texts (UTF-8 on this platform); their first
        // spelling in catalogue order names the item.
        const QString category = QString::fromStdString(rec.PerceivedType);
        // Many extensions can share one category, so this test keeps it to a single row.
        if (extlijst->IndexOfText(category) < 0)
            AddCheckItem(extlijst, category);
    }
}

void TScr_Extentie::enumregkey() {
    platform::ScanCatalogue(root_, ExtRecList);
}

QStringList TScr_Extentie::Ticked() const {
    QStringList out;
    for (int i = 0; i < extlijst->count(); ++i)
        if (extlijst->item(i)->checkState() == Qt::Checked)
            out << extlijst->item(i)->text();
    return out;
}

// The Close button and closing from the title bar both hide the window, so both come through here.
void TScr_Extentie::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window is not a closed one, and nothing is handed over
    // while the program shuts down.
    if (event->spontaneous() || !Scr_Wizard || Scr_Wizard->ClosingDown())
        return;
    FormHide(this);
}

void TScr_Extentie::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Runs each time the program shows the window, so it returns to its owner even if the user had
    // moved it before.
    MakeTransientFor(this, parentWidget());
    PlaceOverOwner(this, parentWidget());
}

// Nothing is unticked afterwards, so hiding the window again offers the same categories, and those
// still in the wizard's list each bring up the "already present" message.
void TScr_Extentie::FormHide(QObject*) {
    const QStringList ticked = Ticked();
    auto& messages = platform::MessageService::Instance();
    if (ticked.isEmpty()) {
        messages.Information(this, QStringLiteral("Er zijn is geen extentie geselecteerd!!!"));
        return;
    }
    if (!Scr_Wizard)
        return;
    for (const QString& category : ticked) {
        if (Scr_Wizard->extlijst->IndexOfText(category) >= 0)
            messages.Message(this, QStringLiteral("Is al aanwezig!"));
        else
            Scr_Wizard->extlijst->AddItem(category);
    }
}

void TScr_Extentie::JvButton3Click(QObject*) {
    hide();
}

void TScr_Extentie::JvButton1Click(QObject*) {
    if (Scr_Wizard)
        Scr_Wizard->extlijst->clear();
    if (Scr_Profielen)
        Scr_Profielen->show();
}
