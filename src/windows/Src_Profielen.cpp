/*
 * Lists file extensions that have no PerceivedType value but do have a class with a description,
 * each as a row with a check box. FormCreate runs four steps whose order matters: EnumRegKey
 * collects extensions in AssocList, GetAssocAppInfo adds their class names, GetDescStrings turns
 * these into descriptions in DescList, and GetIcons makes the rows. Both lists are working storage
 * and are empty again once FormCreate returns. Entries travel as "extension,text" and are split at
 * the first comma.
 */
#include "windows/Src_Profielen.h"

#include "platform/gui/ClassesRoot.h"
#include "platform/gui/MessageService.h"
#include "windows/widgets/AppIcon.h"
#include "windows/widgets/WindowPlacement.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The sort in GetAssocAppInfo and the binary searches in GetDescStrings both order by this. It
// treats texts that differ in case alone as equal.
bool LessNoCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

TScr_Profielen::TScr_Profielen(const platform::ClassesRoot& root, QWidget* parent)
    : QWidget(parent, Qt::Window), root_(root) {
    setWindowTitle(QStringLiteral("Scr_Profielen"));
    resize(326, 406);

    Label1 = new QLabel(QStringLiteral("Profielnaam"), this);
    Edit1 = new QLineEdit(this);
    Label1->setBuddy(Edit1);
    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    DefaultImage = new QLabel(this);
    DefaultImage->setPixmap(QuelvoIcon().pixmap(16, 16));
    DefaultImage->setFixedSize(16, 16);
    DefaultImage->hide();
    Button2 = new QPushButton(QStringLiteral("OK"), this);
    Button3 = new QPushButton(QStringLiteral("Cancel"), this);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addWidget(ListView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar1);

    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });

    FormCreate(this);
}

void TScr_Profielen::FormCreate(QObject*) {
    ListView->setColumnCount(1);
    ListView->setHeaderHidden(true);
    ListView->setRootIsDecorated(false);
    // Lets the view measure one row and use its height for the rest, which suits rows of one text
    // line and a 16-pixel icon.
    ListView->setUniformRowHeights(true);
    ListView->setIconSize(QSize(16, 16));
    ListView->setColumnWidth(0, std::max(0, ListView->width() - 5));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    ListView->setFont(font);

    AssocList.clear();
    DescList.clear();
    // Rows are made in the last step alone, so an OsError from the steps before it leaves the list
    // view empty.
    try {
        EnumRegKey();
        GetAssocAppInfo();
        GetDescStrings();
        GetIcons();
    } catch (const platform::OsError& error) {
        platform::MessageService::Instance().Error(
            this, QString::fromStdString(platform::OsErrorText(error)));
    }
    AssocList.clear();
    DescList.clear();
}

void TScr_Profielen::EnumRegKey() {
    std::string name;
    std::size_t index = 0;
    for (; root_.EnumKey(index, name); ++index) {
        StatusBar1->showMessage(QString::number(index));
        // The empty test must come first, since front() on an empty string is undefined.
        if (name.empty() || name.front() != '.')
            continue;
        auto key = root_.OpenKey(name);
        if (key && !key->ValueExists("PerceivedType"))
            AssocList << QString::fromStdString(name);
    }
    // After the loop index equals the number of keys seen, extensions or not: with three keys the
    // bar runs through 0, 1 and 2 and ends at 3.
    StatusBar1->showMessage(QString::number(index));
}

// Builds a new list, so extensions whose key cannot be opened or that name no class drop out. With
// the class "txtfile", ".txt" becomes ".txt,txtfile".
void TScr_Profielen::GetAssocAppInfo() {
    QStringList withClass;
    for (const QString& extension : AssocList) {
        auto key = root_.OpenKey(extension.toStdString());
        if (!key)
            continue;
        const std::string className = key->ReadString("");
        if (!className.empty())
            withClass << extension + u',' + QString::fromStdString(className);
    }
    // Being stable, the sort keeps entries that differ only in case in the order they were
    // enumerated.
    std::stable_sort(withClass.begin(), withClass.end(), LessNoCase);
    AssocList = withClass;
}

void TScr_Profielen::GetDescStrings() {
    for (const QString& entry : AssocList) {
        // For ".txt,txtfile" the comma is at 4, so left(4) is ".txt" and mid(5) is "txtfile".
        // Later commas stay in the second part.
        const int comma = entry.indexOf(u',');
        const QString extension = entry.left(comma);
        const QString className = entry.mid(comma + 1);
        auto key = root_.OpenKey(className.toStdString());
        if (!key)
            continue;
        const std::string description = key->ReadString("");
        if (description.empty())
            continue;
        const QString text = extension + u',' + QString::fromStdString(description);
        // Sorted without regard to case; an exact repeat is not added.
        // After the texts equal to it but for case, so they keep their order.
        const auto first = std::lower_bound(DescList.begin(), DescList.end(), text, LessNoCase);
        // The two bounds enclose the texts equal but for case, and find compares exactly within
        // them: ".txt,Note" and ".txt,note" are both kept, a second ".txt,Note" is not. Inserting
        // at the upper bound keeps DescList sorted, which the next search depends on.
        const auto after = std::upper_bound(first, DescList.end(), text, LessNoCase);
        if (std::find(first, after, text) == after)
            DescList.insert(after, text);
    }
}

void TScr_Profielen::GetIcons() {
    const QIcon icon(DefaultImage->pixmap());
    for (const QString& entry : DescList) {
        const int comma = entry.indexOf(u',');
        const QString extension = entry.left(comma);
        // Constructing the item with the tree as parent appends it and gives the tree ownership,
        // so rows follow the order of DescList.
        auto* row = new QTreeWidgetItem(ListView);
        row->setText(0, extension + QStringLiteral("     ") + entry.mid(comma + 1));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        if (RegistryIconExtraction(extension) == 0)
            row->setIcon(0, icon);
    }
}

int TScr_Profielen::RegistryIconExtraction(const QString&) const {
    return 0;
}

void TScr_Profielen::Button2Click(QObject*) {
    if (Edit1->text().isEmpty())
        platform::MessageService::Instance().Message(
            this, QStringLiteral("moet nog een profiel naam ingevoerd worden!"));
}

// The window is hidden, not destroyed, so the typed name and the ticks are still there when it is
// shown again.
void TScr_Profielen::Button3Click(QObject*) {
    hide();
}

// Gives the texts as displayed, with five spaces between extension and description, whether a row
// is ticked or not.
QStringList TScr_Profielen::Rows() const {
    QStringList out;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        out << ListView->topLevelItem(i)->text(0);
    return out;
}

void TScr_Profielen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    MakeTransientFor(this, parentWidget());
    PlaceOverOwner(this, parentWidget());
}
