/*
 * Builds the main wizard window and handles the user's way through it: menu, pages, buttons,
 * folder and file type lists, moves between pages and closing. The constructor makes the wizard
 * control, lets one builder per page create and add its controls, then wires the page events and
 * sets the starting state. A location lives in dirlijst as a readable line plus the raw bytes of
 * its path, and LocationBytes gives those bytes back. The comparison mode chosen when leaving the
 * location page decides what the file type page offers and is passed on to the result list. The
 * Finish, Cancel and menu exits handled here call close(), so that closeEvent and FormClose can
 * stop running work before Closed is emitted.
 */
#include "windows/Wizard.h"

#include "ResStrings.h"
#include "platform/gui/ByteText.h"
#include "platform/gui/MessageService.h"
#include "windows/AppWindows.h"
#include "windows/Criteria.h"
#include "windows/Scr_About.h"
#include "windows/Scr_Extenties.h"
#include "windows/widgets/AppIcon.h"
#include "windows/widgets/ElidedLabel.h"
#include "windows/widgets/EnterKey.h"
#include "windows/widgets/ResultListModel.h"
#include "windows/widgets/ResultListView.h"
#include "windows/widgets/SortedListBox.h"
#include "windows/widgets/WizardControl.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <dirent.h>
#include <sys/stat.h>

using quelvo::FoundFiles;

namespace {

// The item data slot for a location's path in raw bytes, written by JvButton1Click and read by
// LocationBytes. Qt leaves the roles from Qt::UserRole up to the application, so the slot does not
// disturb the row's text.
constexpr int kBytesRole = Qt::UserRole + 1;

// Reads the bytes as UTF-8, so a resource text may hold characters outside ASCII.
QString Text(const char* s) {
    return QString::fromUtf8(s);
}

// Whether two paths name the same directory on disk (a link, a second mount
// or a case-insensitive file system can give one folder several spellings;
// searching it twice would make every file its own twin).
bool SameDirectory(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // stat follows links, so a link and its target give the same pair of numbers. Device and inode
    // are both compared because an inode number is unique within one file system and can occur
    // again on another. When either path cannot be read the answer is false, so a folder that has
    // gone matches nothing, not even itself.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool IsFolderPath(const std::string& path) {
    struct stat st {};
    // stat follows a link, so a link to a folder counts as a folder. A path that is missing or
    // cannot be reached counts as none.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The bytes of a folder the folder dialog named. The dialog shows names as
// text, and a byte that is not UTF-8 comes back as U+FFFD, which names no
// folder on disk: each such step is found again among its parent's entries,
// as the one entry that shows as the chosen text. Empty when there is no
// folder by that name, or more than one that shows alike.
std::string ChosenFolderBytes(const QString& path) {
    // The direct conversion is tried first: when it names a folder that exists, no directory has
    // to be read.
    const std::string plain = QFile::encodeName(path).toStdString();
    if (IsFolderPath(plain))
        return plain;
    // The walk below starts at the root, so a relative path cannot be resolved by it.
    if (!path.startsWith(u'/'))
        return {};
    // The bytes of the steps resolved so far, without a slash at the end. Empty stands for the
    // root, which is why opendir below gets "/" in that case.
    std::string at;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        const std::string step = at + "/" + QFile::encodeName(part).toStdString();
        struct stat st {};
        // lstat asks whether an entry of this exact name exists, without following it. Even a link
        // with a missing target is taken as it stands here; whether the whole path leads to a
        // folder is settled at the end.
        if (::lstat(step.c_str(), &st) == 0) {
            at = step;
            continue;
        }
        std::string found;
        int matches = 0;
        if (DIR* dir = ::opendir(at.empty() ? "/" : at.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                // Compares names as the dialog would show them. Say the folder on disk is "caf"
                // plus the byte FF: the dialog returns "caf" plus U+FFFD, whose own encoding is
                // the three bytes EF BF BD, so lstat finds nothing. Decoding the entry gives the
                // same "caf" plus U+FFFD, and found keeps the real byte FF.
                if (QFile::decodeName(entry->d_name) == part) {
                    found = entry->d_name;
                    ++matches;
                }
            }
            ::closedir(dir);
        }
        // With "caf" plus FF and "caf" plus FE side by side, both show alike and matches is 2;
        // picking either could search the wrong folder. A parent that could not be opened leaves
        // matches at 0 and ends here too.
        if (matches != 1)
            return {};
        at += "/" + found;
    }
    // The last step may have been a plain file or a dead link, so the finished path is tested once
    // more.
    return IsFolderPath(at) ? at : std::string();
}

} // namespace

TScr_Wizard::TScr_Wizard(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Quelvo"));
    setWindowIcon(QuelvoIcon());
    resize(707, 522);
    EnterPressesFocusedButton();

    JvWizard1 = new WizardControl(this);
    JvWizard1->setObjectName(QStringLiteral("JvWizard1"));
    setCentralWidget(JvWizard1);
    JvWizardRouteMapSteps1 = JvWizard1->RouteMap();

    // The order matters. Each page builder adds its page to JvWizard1, which must exist by then;
    // WirePageEvents sets callbacks on all six pages but the search options page, and FormCreate
    // hides buttons that BuildSearchPage makes.
    BuildMenu();
    BuildLocationPage();
    BuildFiletypesPage();
    BuildSearchPage();
    BuildDeleteOptionsPage();
    BuildResultPage();
    BuildSearchOptionsPage();
    WirePageEvents();

    FormCreate(this);
}

TScr_Wizard::~TScr_Wizard() {
    // The windows it owns go with it; none may reach back to it meanwhile.
    closingDown_ = true;
    // The global pointer is cleared when it refers to this window, so destroying another instance
    // leaves it alone.
    if (Scr_Wizard == this)
        Scr_Wizard = nullptr;
}

void TScr_Wizard::SetFilesMode(bool on) {
    // The mode is held twice, here and in the list's model, and this method keeps the two in step.
    // It needs gevonden, so it must not be called before BuildSearchPage has run.
    filesMode_ = on;
    gevonden->ListModel()->SetFilesMode(on);
}

void TScr_Wizard::BuildMenu() {
    JvMainMenu1 = menuBar();
    Bestand1 = JvMainMenu1->addMenu(QStringLiteral("Bestand"));
    HerstelLaatste1 = Bestand1->addAction(QStringLiteral("Restore last removal..."));
    Bestand1->addSeparator();
    Afsluiten1 = Bestand1->addAction(QStringLiteral("&Afsluiten"));
    Help1 = JvMainMenu1->addMenu(QStringLiteral("&Help"));
    // A menu hides a separator at its top unless told not to.
    Help1->setSeparatorsCollapsible(false);
    Help1->addSeparator();
    Info1 = Help1->addAction(QStringLiteral("&Info"));
    // The handlers take the sender as an argument, so each lambda passes its own action along.
    // Naming this as the context ends the connection when the window is destroyed.
    connect(HerstelLaatste1, &QAction::triggered, this,
            [this] { HerstelLaatste1Click(HerstelLaatste1); });
    connect(Afsluiten1, &QAction::triggered, this, [this] { Afsluiten1Click(Afsluiten1); });
    connect(Info1, &QAction::triggered, this, [this] { Info1Click(Info1); });
}

void TScr_Wizard::BuildLocationPage() {
    JvWizardPage1 = new WizardPage(
        QStringLiteral("Location selection"), QStringLiteral("Location selection"),
        QStringLiteral(
            "Here you can add the directories (folders) or drives you like to be searched"));
    JvWizardPage1->setObjectName(QStringLiteral("JvWizardPage1"));
    QWidget* page = JvWizardPage1->Content();

    dirlijst = new SortedListBox(page);
    dirlijst->setObjectName(QStringLiteral("dirlijst"));
    dirlijst->SetRowHeight(15);
    dirlijst->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    JvButton1 = new QPushButton(QStringLiteral("&Add"), page);
    JvButton2 = new QPushButton(QStringLiteral("&Delete"), page);
    RadioButton1 = new QRadioButton(QStringLiteral("Equal files"), page);
    RadioButton2 = new QRadioButton(QStringLiteral("Equal content (media)"), page);
    // The two mode buttons are hidden, yet JvWizardPage1NextButtonClick reads RadioButton1 to set
    // the mode. This check is what makes a user's run compare files rather than media tags.
    RadioButton1->setChecked(true);
    RadioButton1->hide();
    RadioButton2->hide();
    chkRecursive = new QCheckBox(QStringLiteral("Also search subdirectories (folders)"), page);
    chkRecursive->setChecked(true);

    auto* layout = new QGridLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(dirlijst, 0, 0, 3, 1);
    layout->addWidget(JvButton1, 0, 1);
    layout->addWidget(JvButton2, 1, 1);
    // The list spans rows 0 to 2 and the buttons take rows 0 and 1, so the spare height goes to
    // row 2 and the buttons stay together at the top.
    layout->setRowStretch(2, 1);
    layout->addWidget(chkRecursive, 3, 0, 1, 2);
    layout->addWidget(RadioButton1, 4, 0);
    layout->addWidget(RadioButton2, 5, 0);
    layout->setColumnStretch(0, 1);

    connect(JvButton1, &QPushButton::clicked, this, [this] { JvButton1Click(JvButton1); });
    connect(JvButton2, &QPushButton::clicked, this, [this] { JvButton2Click(JvButton2); });
    JvWizard1->AddPage(JvWizardPage1);
}

void TScr_Wizard::BuildFiletypesPage() {
    JvWizardPage3 = new WizardPage(
        QStringLiteral("Filetype Selection"), QStringLiteral("Filetypes"),
        QStringLiteral("Here you select the kind of files you want to be searched."));
    JvWizardPage3->setObjectName(QStringLiteral("JvWizardPage3"));
    QWidget* page = JvWizardPage3->Content();

    extlijst = new SortedListBox(page);
    extlijst->setObjectName(QStringLiteral("extlijst"));
    JvButton3 = new QPushButton(QStringLiteral("&Add"), page);
    JvButton4 = new QPushButton(QStringLiteral("&Delete"), page);

    auto* layout = new QGridLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(extlijst, 0, 0, 3, 1);
    layout->addWidget(JvButton3, 0, 1);
    layout->addWidget(JvButton4, 1, 1);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(0, 1);

    connect(JvButton3, &QPushButton::clicked, this, [this] { JvButton3Click(JvButton3); });
    connect(JvButton4, &QPushButton::clicked, this, [this] { JvButton4Click(JvButton4); });
    JvWizard1->AddPage(JvWizardPage3);
}

void TScr_Wizard::BuildSearchPage() {
    JvWizardPage4 = new WizardPage(
        QStringLiteral("Search"), QStringLiteral("Search page"),
        QStringLiteral(
            "Here you are at the end..push search and the results will be showing shortly"));
    JvWizardPage4->setObjectName(QStringLiteral("JvWizardPage4"));
    QWidget* page = JvWizardPage4->Content();

    // Inside this class FoundFiles means the window's own store, not the type of the same name, so
    // the model is built on the results that FormCreate and FormClose clear.
    gevonden = new ResultListView(new ResultListModel(FoundFiles, this), page);
    gevonden->setObjectName(QStringLiteral("gevonden"));
    // The menu and its actions come from the list view; the window keeps pointers to them so that
    // its handlers can be given a sender.
    PopupMenu1 = gevonden->PopupMenu();
    Openfolder1 = gevonden->OpenFolderAction();
    Open1 = gevonden->OpenAction();
    dada1 = gevonden->InfoAction();
    // Taken by position, as the fourth entry of the menu. Adding or removing an entry above it in
    // the view would make N1 refer to a different one.
    N1 = PopupMenu1->actions().at(3);
    Verwijdergeselecteerde1 = gevonden->DeleteSelectedAction();
    connect(gevonden, &ResultListView::openFolderRequested, this,
            [this] { Openfolder1Click(Openfolder1); });
    connect(gevonden, &ResultListView::openRequested, this, [this] { Open1Click(Open1); });
    connect(gevonden, &ResultListView::infoRequested, this, [this] { dada1Click(dada1); });
    connect(gevonden, &ResultListView::deleteSelectedRequested, this,
            [this] { Verwijdergeselecteerde1Click(Verwijdergeselecteerde1); });
    connect(gevonden, &ResultListView::columnClicked, this,
            [this](int column) { gevondenColumnClick(gevonden, column); });

    Panel1 = new QWidget(page);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(33);
    QFont panelFont = Panel1->font();
    panelFont.setPointSize(10);
    panelFont.setBold(true);
    Panel1->setFont(panelFont);
    Button2 = new QPushButton(QStringLiteral("Print list..."), Panel1);
    Button3 = new QPushButton(QStringLiteral("Save list..."), Panel1);
    Button4 = new QPushButton(QStringLiteral("Delete double"), Panel1);
    Button1 = new QPushButton(QStringLiteral("Search"), Panel1);
    // The three left buttons are 110 wide with gaps of 4: 4 + 110 + 4 = 118, then 118 + 110 + 4 =
    // 232. A changed width means working out the later positions again.
    Button2->setGeometry(4, 4, 110, 25);
    Button3->setGeometry(118, 4, 110, 25);
    Button4->setGeometry(232, 4, 110, 25);
    Button1->setGeometry(400, 4, 81, 25);
    // Panel1 has no layout to place its buttons, so its resize events are watched and eventFilter
    // hands them to Panel1Resize.
    Panel1->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(Button4); });

    StatusBar1 = new QStatusBar(page);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel = new ElidedLabel(Text(ResStrings::StatusReady), StatusBar1);
    StatusPanel->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the panel from growing and shrinking with each status text.
    StatusPanel->setFixedWidth(425);
    StatusPanel->setFrameShape(QFrame::StyledPanel);
    StatusPanel->setFrameShadow(QFrame::Sunken);
    StatusBar1->addWidget(StatusPanel);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(2);
    layout->addWidget(gevonden, 1);
    layout->addWidget(Panel1);
    layout->addWidget(StatusBar1);
    JvWizard1->AddPage(JvWizardPage4);
}

void TScr_Wizard::BuildDeleteOptionsPage() {
    JvWizardPage2 =
        new WizardPage(QStringLiteral("Delete Options"), QStringLiteral("Delete Options"),
                       QStringLiteral("Here you can set options used in deleting files."));
    JvWizardPage2->setObjectName(QStringLiteral("JvWizardPage2"));
    QWidget* page = JvWizardPage2->Content();

    rb1 = new QRadioButton(QStringLiteral("Delete files and create shortcuts (Trashcan)"), page);
    rb3 = new QRadioButton(QStringLiteral("Delete files (Trashcan)"), page);
    rb4 = new QRadioButton(QStringLiteral("Delete  (Without Trashcan)"), page);
    rb2 = new QRadioButton(QStringLiteral("Delete files and create shortcuts (Without Trashcan)"),
                           page);
    rb5 = new QRadioButton(QStringLiteral("Shred files (Delete and overwrite)"), page);
    // The radio buttons share one parent, so Qt lets one of them be checked at a time. The
    // starting choice is a removal to the trashcan that makes no shortcuts.
    rb3->setChecked(true);
    Label1 = new QLabel(QStringLiteral("With the next option you can select  an alternitive folder "
                                       "to copy the original files."),
                        page);
    Label1->setWordWrap(true);
    Button7 = new QPushButton(QStringLiteral("..."), page);
    Button7->setFixedWidth(32);
    Edit1 = new QLineEdit(page);
    // Nothing can be typed here, so the folder shown comes from code and not from the keyboard.
    Edit1->setReadOnly(true);
    Edit1->setEnabled(false);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    // The order on the page is rb1, rb3, rb4, rb2, rb5, not that of the numbers. Code that turns a
    // button into a delete option must go by its name, not by its place.
    for (QRadioButton* rb : {rb1, rb3, rb4, rb2, rb5})
        layout->addWidget(rb);
    layout->addSpacing(12);
    layout->addWidget(Label1);
    auto* row = new QHBoxLayout;
    row->addWidget(Button7);
    row->addWidget(Edit1, 1);
    layout->addLayout(row);
    layout->addStretch(1);

    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(Button7); });
    JvWizard1->AddPage(JvWizardPage2);
}

void TScr_Wizard::BuildResultPage() {
    JvWizardPage5 =
        new WizardPage(QStringLiteral("Result Page"),
                       QStringLiteral("Congratulations!! Your double files are deleted!"),
                       QStringLiteral("The following files are deleted :"));
    JvWizardPage5->setObjectName(QStringLiteral("JvWizardPage5"));
    // Next has nowhere to lead from here: the one page added after this is the search options
    // page, which is disabled.
    JvWizardPage5->showNext = false;
    QWidget* page = JvWizardPage5->Content();
    Memo1 = new QPlainTextEdit(page);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setReadOnly(true);
    // A long path stays on one line and is reached by scrolling sideways, so one line of text is
    // one line on screen.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(Memo1);
    JvWizard1->AddPage(JvWizardPage5);
}

void TScr_Wizard::BuildSearchOptionsPage() {
    JvWizardPage6 =
        new WizardPage(QStringLiteral("Search options"), QStringLiteral("Search Options"),
                       QStringLiteral("Here you can set options used in searching the files."));
    JvWizardPage6->setObjectName(QStringLiteral("JvWizardPage6"));
    JvWizardPage6->SetPageEnabled(false);
    QWidget* page = JvWizardPage6->Content();
    auto* layout = new QGridLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    const char* answers[] = {"yes", "no", "?"};
    const char* attributes[] = {"Read only", "Hidden",    "System",     "Directory", "Archive",
                                "Normal",    "Temporary", "Compressed", "Offline",   "Encrypted"};
    int row = 0;
    for (const char* attribute : attributes) {
        layout->addWidget(new QLabel(QString::fromLatin1(attribute), page), row, 0);
        // Each row needs a group of its own. Without it the 30 buttons (10 attributes with 3
        // answers) would share the page as parent and exclude one another, leaving a single one
        // checked on the whole page.
        auto* group = new QButtonGroup(page);
        for (int c = 0; c < 3; ++c) {
            auto* rb = new QRadioButton(QString::fromLatin1(answers[c]), page);
            // Index 2 is "?", so each attribute starts undecided. Reordering answers would move
            // this default.
            rb->setChecked(c == 2);
            group->addButton(rb);
            layout->addWidget(rb, row, c + 1);
        }
        ++row;
    }
    chkSize = new QCheckBox(QStringLiteral("Size"), page);
    chkCrc = new QCheckBox(QStringLiteral("Crc-32"), page);
    chkSize->setEnabled(false);
    chkCrc->setEnabled(false);
    layout->addWidget(chkSize, 0, 4);
    layout->addWidget(chkCrc, 1, 4);
    JvWizard1->AddPage(JvWizardPage6);
}

// Each lambda passes the wizard's stop flag by reference, so a handler that sets it to true is
// heard by the wizard and the page stays. A handler that leaves it alone lets the move go on.
void TScr_Wizard::WirePageEvents() {
    JvWizardPage1->OnNextButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage1NextButtonClick(s, stop);
    };
    JvWizardPage1->OnFinishButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage1FinishButtonClick(s, stop);
    };
    JvWizardPage3->OnNextButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage3NextButtonClick(s, stop);
    };
    JvWizardPage3->OnFinishButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage3FinishButtonClick(s, stop);
    };
    JvWizardPage4->OnBackButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage4BackButtonClick(s, stop);
    };
    JvWizardPage4->OnNextButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage4NextButtonClick(s, stop);
    };
    JvWizardPage4->OnFinishButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage4FinishButtonClick(s, stop);
    };
    JvWizardPage2->OnPage = [this](QObject* s) { JvWizardPage2Page(s); };
    JvWizardPage2->OnBackButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage2BackButtonClick(s, stop);
    };
    JvWizardPage2->OnNextButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage2NextButtonClick(s, stop);
    };
    JvWizardPage2->OnFinishButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage2FinishButtonClick(s, stop);
    };
    JvWizardPage5->OnBackButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage5BackButtonClick(s, stop);
    };
    JvWizardPage5->OnFinishButtonClick = [this](QObject* s, bool& stop) {
        JvWizardPage5FinishButtonClick(s, stop);
    };
    // Cancel is set once on the wizard itself, so it needs no callback on each page.
    JvWizard1->OnCancelButtonClick = [this](QObject* s) { JvWizard1CancelButtonClick(s); };
}

void TScr_Wizard::FormCreate(QObject*) {
    // No run yet, so no stop to clear: every run starts with a stop source
    // of its own.
    FoundFiles.Clear();
    // There is no result yet to print, save or delete from, so the panel starts with Search alone.
    Button2->hide();
    Button3->hide();
    Button4->hide();
}

void TScr_Wizard::FormClose(QObject*) {
    // Set before the stops are requested, so code that runs as a result of them already sees
    // ClosingDown() as true.
    closingDown_ = true;
    RequestSearchStop();
    RequestRemovalStop();
    // While the scanner walks a location the store is left as it is, because the walk may still be
    // adding to it; the scanner is told to stop instead.
    if (ScannerWalking)
        AbortScanner();
    else
        FoundFiles.Clear();
}

void TScr_Wizard::closeEvent(QCloseEvent* event) {
    FormClose(this);
    event->accept();
    // Emitted last, because the program ends on it: by then the search and the removal have been
    // asked to stop.
    emit Closed();
}

bool TScr_Wizard::eventFilter(QObject* watched, QEvent* event) {
    // Panel1 is the one widget this filter serves. The base class result is returned in either
    // case, so the panel still gets its own resize event; returning true would swallow it.
    if (watched == Panel1 && event->type() == QEvent::Resize)
        Panel1Resize(Panel1);
    return QMainWindow::eventFilter(watched, event);
}

std::string TScr_Wizard::LocationBytes(int row) const {
    const QListWidgetItem* item = dirlijst->item(row);
    // A row outside the list has no item and gives an empty string, so callers need no range check
    // of their own.
    if (!item)
        return {};
    const QByteArray bytes = item->data(kBytesRole).toByteArray();
    // A row without stored bytes falls back on its text. That names the right folder as long as
    // the text is the plain path, not one with a byte or line feed drawn in another form.
    return bytes.isEmpty() ? QFile::encodeName(item->text()).toStdString() : bytes.toStdString();
}

void TScr_Wizard::JvButton1Click(QObject*) {
    const QString chosen = platform::MessageService::Instance().ChooseFolder(
        this, QStringLiteral("Select a folder"), QDir::homePath());
    // An empty answer means that no folder was chosen, and the list stays as it was.
    if (chosen.isEmpty())
        return;
    // Removes doubled and trailing slashes and resolves ".." steps, so "/home/a/../b/" becomes
    // "/home/b". The comparison of bytes below and the walk in ChosenFolderBytes both rely on one
    // plain spelling.
    const QString path = QDir::cleanPath(chosen);
    const std::string bytes = ChosenFolderBytes(path);
    if (bytes.empty())
        return;
    // The same folder, by its exact path or by its identity (a link to it):
    // names that differ only in case are two folders here.
    bool present = false;
    for (int i = 0; i < dirlijst->count() && !present; ++i)
        present = LocationBytes(i) == bytes || SameDirectory(LocationBytes(i), bytes);
    if (present) {
        platform::MessageService::Instance().Message(this, QStringLiteral("Already present!"));
        return;
    }
    // One line, whatever the name holds: a line feed drawn as its picture,
    // an odd byte as \xNN. The search takes the bytes.
    const int row = dirlijst->AddItem(platform::DisplayLineOfBytes(bytes));
    // The bytes go on the row AddItem reports, which need not be the last one. Put on another row,
    // they would make the search go through a folder other than the one shown.
    dirlijst->item(row)->setData(kBytesRole, QByteArray::fromStdString(bytes));
}

void TScr_Wizard::JvButton2Click(QObject*) {
    // The path bytes are kept on the item itself, so they go with the row and no second list has
    // to be kept in step.
    dirlijst->DeleteSelected();
}

void TScr_Wizard::JvButton3Click(QObject*) {
    if (FilesMode()) {
        // show returns at once and does not wait for a choice. raise and activateWindow matter
        // when the window is already open behind this one.
        Scr_Extentie->show();
        Scr_Extentie->raise();
        Scr_Extentie->activateWindow();
    } else {
        // The media criteria start afresh: the old entries are gone as soon as the button is
        // pressed, before anything is picked in the criteria window. In files mode the list is
        // kept and added to.
        extlijst->clear();
        Scr_Criteria->show();
        Scr_Criteria->raise();
        Scr_Criteria->activateWindow();
    }
}

void TScr_Wizard::JvButton4Click(QObject*) {
    extlijst->DeleteSelected();
}

void TScr_Wizard::JvWizardPage1NextButtonClick(QObject*, bool&) {
    // Set before the header is chosen, and before the next page can be used, because
    // JvButton3Click asks FilesMode() which window to open.
    SetFilesMode(RadioButton1->isChecked());
    if (FilesMode())
        JvWizardPage3->SetHeader(
            QStringLiteral("Filetype selection"),
            QStringLiteral("Here you have to select the filetypes to be searched."));
    else
        JvWizardPage3->SetHeader(QStringLiteral("Metadata selection"),
                                 QStringLiteral("Here you have to select the metadata"));
    if (dirlijst->count() == 0)
        platform::MessageService::Instance().Message(
            this, QStringLiteral("You have to select a location to be searched!"));
}

void TScr_Wizard::JvWizardPage3NextButtonClick(QObject*, bool& Stop) {
    if (extlijst->count() == 0) {
        platform::MessageService::Instance().Message(
            this, QStringLiteral("You have to select a filetype for searching double files!"));
        // Keeps the wizard on this page until extlijst has at least one entry, in either mode.
        Stop = true;
    }
}

void TScr_Wizard::JvWizardPage4BackButtonClick(QObject*, bool& Stop) {
    // Not while a run goes, in any of its phases: its rows would come in
    // while the locations are being changed, and a removal would act on
    // folders no longer in the list. Stop ends the run first.
    if (ScannerWalking || SearchRunning()) {
        Stop = true;
        return;
    }
    // The old result goes out of view with the step back. As ListRowCount() is then 0, Next on the
    // search page stays blocked until a new search brings rows.
    SetListRowCount(0);
}

void TScr_Wizard::JvWizardPage4NextButtonClick(QObject*, bool& Stop) {
    // The next page deals with deleting, so Next needs a finished walk and at least one row to
    // work on.
    if (ScannerWalking || ListRowCount() == 0)
        Stop = true;
}

void TScr_Wizard::JvWizardPage1FinishButtonClick(QObject*, bool&) {
    // The cleanup is not done here: close() leads to closeEvent, which calls FormClose. The stop
    // flag is left untouched.
    close();
}

void TScr_Wizard::JvWizardPage3FinishButtonClick(QObject*, bool&) {
    close();
}

void TScr_Wizard::JvWizardPage4FinishButtonClick(QObject*, bool&) {
    // Unlike Back and Next, this does not test for a running search: the window may be closed in
    // the middle of one, and FormClose then asks it to stop.
    close();
}

void TScr_Wizard::JvWizard1CancelButtonClick(QObject*) {
    close();
}

void TScr_Wizard::Afsluiten1Click(QObject*) {
    close();
}

void TScr_Wizard::Info1Click(QObject*) {
    TSrc_About about(this);
    // exec runs its own event loop until the dialog is closed, so the dialog can live on the
    // stack.
    about.exec();
}

int TScr_Wizard::ListRowCount() const {
    // Counts the rows the list shows, not the entries in FoundFiles. A view without a model counts
    // as empty.
    return gevonden->model() ? gevonden->model()->rowCount() : 0;
}

void TScr_Wizard::SetStatusText(const QString& text) {
    // Text and tooltip are changed together. Setting the panel directly would leave the tooltip
    // with the previous text.
    StatusPanel->setText(text);
    // A long path is cut in the middle; the tooltip has it whole.
    StatusPanel->setToolTip(platform::PlainToolTip(text));
}

QString TScr_Wizard::StatusText() const {
    return StatusPanel->text();
}
