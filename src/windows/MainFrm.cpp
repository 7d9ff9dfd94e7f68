/*
 * Runs a preview window: a rich text, plain text or picture file is loaded, turned into pages by a
 * page producer and shown in a preview control, which also prints them. Opening fills the text
 * editor or the picture producer, and the Render methods pass the matching producer to BuildPages.
 * The last file name and filter position are kept, so a change of reference device can lay out the
 * same content again without reading the file. Panel changes go to the preview control, and its
 * Changed signal copies the values it really holds back into the panel.
 */
#include "windows/MainFrm.h"

#include "platform/gui/ByteText.h"
#include "platform/gui/MessageService.h"
#include "windows/preview/Metafile.h"
#include "windows/preview/PreviewControl.h"
#include "windows/preview/PrintService.h"
#include "windows/preview/RichTextFile.h"
#include "windows/preview/UpDown.h"
#include "windows/widgets/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

struct PictureFormat {
    // Lower case and without the dot, because IsPictureFile compares it with a lower-cased suffix.
    // An extension added to the table reaches the open dialog by itself, but OpenPictureFiles must
    // be able to load it.
    const char* extension;
    const char* description;
};

// The picture formats of the open dialog, in its order.
constexpr PictureFormat kPictureFormats[] = {
    {"jpg", "JPEG Image File"}, {"jpeg", "JPEG Image File"},   {"bmp", "Bitmaps"},
    {"ico", "Icons"},           {"emf", "Enhanced Metafiles"}, {"wmf", "Metafiles"}};

const char* const kNoPrinter = "There is no default printer currently selected";

// Builds "description|masks" pairs joined by bars, the form OpenDialogEntry splits again. The
// first pair covers all formats, "All (*.jpg;*.jpeg;...)|*.jpg;*.jpeg;...", and then one pair
// follows per format, such as "Bitmaps (*.bmp)|*.bmp".
QString PictureFilter() {
    QStringList masks;
    for (const auto& f : kPictureFormats)
        masks << QStringLiteral("*.") + QLatin1String(f.extension);
    const QString all = masks.join(QLatin1Char(';'));
    QStringList entries{QStringLiteral("All (%1)|%1").arg(all)};
    for (const auto& f : kPictureFormats) {
        const QString mask = QStringLiteral("*.") + QLatin1String(f.extension);
        entries << QStringLiteral("%1 (%2)|%2").arg(QLatin1String(f.description), mask);
    }
    return entries.join(QLatin1Char('|'));
}

// Shows the busy cursor for the life of the guard, however the work ends.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so every push here needs exactly one pop, also on an
    // early return.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor stack a second time.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

QFont EditorFont() {
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("JvPreviewDocument Demo"));
    resize(620, 400);
    setMinimumSize(620, 400);

    auto* central = new QWidget(this);
    BuildPanel();

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tabOriginal = new QWidget(PageControl1);
    tabOriginal->setObjectName(QStringLiteral("tabOriginal"));
    reOriginal = new QTextEdit(tabOriginal);
    reOriginal->setObjectName(QStringLiteral("reOriginal"));
    reOriginal->setFont(EditorFont());
    reOriginal->document()->setDefaultFont(EditorFont());
    reOriginal->setTabChangesFocus(false); // Tab types a tab
    reOriginal->setLineWrapMode(QTextEdit::WidgetWidth);
    auto* originalLayout = new QVBoxLayout(tabOriginal);
    originalLayout->setContentsMargins(0, 0, 0, 0);
    originalLayout->addWidget(reOriginal);
    tabPreview = new QWidget(PageControl1);
    tabPreview->setObjectName(QStringLiteral("tabPreview"));
    PageControl1->addTab(tabOriginal, QStringLiteral("Original"));
    PageControl1->addTab(tabPreview, QStringLiteral("Preview"));
    PageControl1->setCurrentIndex(0);
    // The order in which widgets join controls_ is their order in the Preview menu, and their
    // object names are its texts. BuildPanel has already run, so the panel's widgets come before
    // these.
    controls_ << PageControl1 << tabOriginal << reOriginal << tabPreview;

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    StatusFile = new QLabel(StatusBar1);
    StatusFile->setTextFormat(Qt::PlainText); // a file's name, never markup
    StatusFile->setFixedWidth(200);
    StatusPages = new QLabel(StatusBar1);
    StatusPages->setFixedWidth(150);
    StatusGrid = new QLabel(StatusBar1);
    StatusGrid->setMinimumWidth(50);
    StatusBar1->addWidget(StatusFile);
    StatusBar1->addWidget(StatusPages);
    StatusBar1->addWidget(StatusGrid, 1);
    setStatusBar(StatusBar1);
    controls_ << StatusBar1;

    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(pnlBottom);
    pnlBottom->setParent(central);
    setCentralWidget(central);

    // FormCreate comes last: it reads the up-downs and combo boxes from BuildPanel, the margins
    // mark and Preview submenu from BuildMenu, and puts its control into tabPreview.
    BuildMenu();
    FormCreate(this);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildPanel() {
    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(65);
    controls_ << pnlBottom;

    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), pnlBottom);
        l->setObjectName(QString::fromLatin1(name));
        controls_ << l;
        return l;
    };
    Label1 = label("Label1", "Columns:");
    Label2 = label("Label2", "Rows:");
    Label3 = label("Label3", "Shadow:");
    Label4 = label("Label4", "Scale:");
    Label5 = label("Label5", "Scale Mode:");
    Label6 = label("Label6", "Preview:");
    Label7 = label("Label7", "Vert:");
    Label8 = label("Label8", "Horz:");

    // Makes an edit with its up-down and stores both in the members passed by reference. The
    // handler is a pointer to member, called with the up-down as its sender, so one lambda serves
    // all the number fields.
    auto number = [this](QLineEdit*& edit, TUpDown*& upDown, const char* editName,
                         const char* upDownName, int min, int max, int start,
                         void (TfrmMain::*handler)(QObject*)) {
        edit = new QLineEdit(pnlBottom);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setFixedWidth(40);
        controls_ << edit;
        upDown = new TUpDown(edit, min, max, start, pnlBottom);
        upDown->setObjectName(QString::fromLatin1(upDownName));
        controls_ << upDown;
        TUpDown* self = upDown;
        connect(upDown, &TUpDown::Click, this, [this, handler, self] { (this->*handler)(self); });
    };
    number(edCols, udCols, "edCols", "udCols", 1, 100, 1, &TfrmMain::udColsClick);
    number(edRows, udRows, "edRows", "udRows", 1, 100, 1, &TfrmMain::udRowsClick);
    number(edShadow, udShadowWidth, "edShadow", "udShadowWidth", -100, 100, 4,
           &TfrmMain::udShadowWidthClick);
    number(edScale, udZoom, "edScale", "udZoom", 1, 500, 100, &TfrmMain::udZoomClick);

    cbPreview = new QComboBox(pnlBottom);
    cbPreview->setObjectName(QStringLiteral("cbPreview"));
    cbPreview->addItems({QStringLiteral("Screen"), QStringLiteral("Printer")});
    controls_ << cbPreview;
    cbScaleMode = new QComboBox(pnlBottom);
    cbScaleMode->setObjectName(QStringLiteral("cbScaleMode"));
    // The order must match the values of PreviewScaleMode, since cbScaleModeChange and
    // PreviewChanged cast between the index and the mode.
    cbScaleMode->addItems({QStringLiteral("Full Page"), QStringLiteral("Page Width"),
                           QStringLiteral("Use Scale"), QStringLiteral("Use Auto Scale"),
                           QStringLiteral("Use Cols and Rows")});
    controls_ << cbScaleMode;
    connect(cbPreview, &QComboBox::activated, this, [this] {
        // Picking "Printer" asks for the default printer's values; without
        // one the platform says so. The window's own set-up picks it too,
        // silently.
        if (cbPreview->currentIndex() == 1 && !platform::PrintService::Instance().HasPrinter())
            platform::MessageService::Instance().Error(this, QString::fromLatin1(kNoPrinter));
        cbPreviewChange(cbPreview);
    });
    // The activated signal comes only from a choice by the user. The setCurrentIndex calls in
    // PreviewChanged and cbScaleModeChange therefore don't run the handler again.
    connect(cbScaleMode, &QComboBox::activated, this, [this] { cbScaleModeChange(cbScaleMode); });

    number(edVert, udVertSpacing, "edVert", "udVertSpacing", 0, 500, 8,
           &TfrmMain::udVertSpacingClick);
    number(edHorz, udHorzSpacing, "edHorz", "udHorzSpacing", 0, 500, 8,
           &TfrmMain::udHorzSpacingClick);

    auto* grid = new QGridLayout(pnlBottom);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(4);
    // Takes two grid columns: the label in the given one, the edit and its up-down together in the
    // next. That is why the calls below step by two.
    auto cell = [grid](int row, int column, QLabel* l, QLineEdit* e, TUpDown* u) {
        auto* box = new QHBoxLayout;
        box->setSpacing(0);
        box->addWidget(e);
        box->addWidget(u);
        grid->addWidget(l, row, column, Qt::AlignRight);
        grid->addLayout(box, row, column + 1, Qt::AlignLeft);
    };
    cell(0, 0, Label1, edCols, udCols);
    cell(0, 2, Label2, edRows, udRows);
    cell(0, 4, Label3, edShadow, udShadowWidth);
    cell(0, 6, Label4, edScale, udZoom);
    grid->addWidget(Label5, 1, 0, Qt::AlignRight);
    // Spans columns 1 to 3, so the next label starts at column 4, under "Shadow:".
    grid->addWidget(cbScaleMode, 1, 1, 1, 3);
    grid->addWidget(Label6, 1, 4, Qt::AlignRight);
    grid->addWidget(cbPreview, 1, 5);
    cell(0, 8, Label7, edVert, udVertSpacing);
    cell(1, 8, Label8, edHorz, udHorzSpacing);
    // Columns 0 to 9 are taken, the last by the fields of the cells at column 8. The empty column
    // 10 takes the spare width and keeps the controls together at the left.
    grid->setColumnStretch(10, 1);
}

void TfrmMain::BuildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    Open1 = file->addAction(QStringLiteral("Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), this,
                            [this] { Open1Click(Open1); });
    file->addSeparator();
    Print1 = file->addAction(QStringLiteral("Print..."), QKeySequence(Qt::CTRL | Qt::Key_P), this,
                             [this] { Print1Click(Print1); });
    Printer1 = file->addAction(QStringLiteral("Printer Settings..."),
                               QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_P), this,
                               [this] { Printer1Click(Printer1); });
    file->addSeparator();
    Exit1 = file->addAction(QStringLiteral("Exit"), QKeySequence(Qt::ALT | Qt::Key_F4), this,
                            [this] { Exit1Click(Exit1); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    First1 = view->addAction(QStringLiteral("First"), QKeySequence(Qt::CTRL | Qt::Key_Home), this,
                             [this] { First1Click(First1); });
    Previous1 = view->addAction(QStringLiteral("Previous"), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                                this, [this] { Previous1Click(Previous1); });
    Next1 = view->addAction(QStringLiteral("Next"), QKeySequence(Qt::CTRL | Qt::Key_PageDown), this,
                            [this] { Next1Click(Next1); });
    Last1 = view->addAction(QStringLiteral("Last"), QKeySequence(Qt::CTRL | Qt::Key_End), this,
                            [this] { Last1Click(Last1); });
    view->addSeparator();
    mnuPreview = view->addMenu(QStringLiteral("Preview"));
    mnuPreview->setObjectName(QStringLiteral("mnuPreview"));

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    mnuMargins = options->addAction(QStringLiteral("Margins"));
    mnuMargins->setObjectName(QStringLiteral("mnuMargins"));
    mnuMargins->setCheckable(true);
    mnuMargins->setChecked(true);
    // The handler toggles the mark itself: undo the toggle Qt has made.
    connect(mnuMargins, &QAction::triggered, this, [this] {
        mnuMargins->setChecked(!mnuMargins->isChecked());
        mnuMarginsClick(mnuMargins);
    });
    Clear1 = options->addAction(QStringLiteral("Clear"), this, [this] { Clear1Click(Clear1); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    About1 = help->addAction(QStringLiteral("About..."), this, [this] { About1Click(About1); });
}

void TfrmMain::FormCreate(QObject*) {
    // Positions in this list count from 1 and are what filterIndex_ holds: 1 is RTF, 2 is text, 3
    // is all pictures, 4 to 9 are the single picture formats. Open1Click, FilterPosition and
    // cbPreviewChange rely on the first three, so a new entry belongs at the end.
    OpenDialogFilter = QStringLiteral("RTF files|*.rtf|Text files|*.txt|") + PictureFilter();

    JvPreviewDoc1 = new TJvPreviewControl(tabPreview);
    auto* previewLayout = new QVBoxLayout(tabPreview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(JvPreviewDoc1);
    controls_ << JvPreviewDoc1;

    // The set-up stays inside one update bracket. PreviewChanged overwrites the whole panel from
    // the control, so a Changed signal between the setters below would replace panel values that
    // have not been read yet.
    JvPreviewDoc1->BeginUpdate();
    connect(JvPreviewDoc1, &TJvPreviewControl::Changed, this,
            [this] { PreviewChanged(JvPreviewDoc1); });
    JvPreviewDoc1->SetDrawMargins(mnuMargins->isChecked());
    JvPreviewDoc1->SetRows(udRows->Position());
    JvPreviewDoc1->SetCols(udCols->Position());
    JvPreviewDoc1->SetShadow(udShadowWidth->Position());
    JvPreviewDoc1->SetScale(udZoom->Position());
    connect(JvPreviewDoc1, &TJvPreviewControl::AfterScroll, this,
            [this] { PreviewAfterScroll(JvPreviewDoc1); });
    JvPreviewDoc1->OnScrollHint = [this] { return PreviewScrollHint(JvPreviewDoc1); };

    // Setting the index in code does not emit activated, so the handler is called by hand. This
    // way a missing printer raises no message at start-up.
    cbPreview->setCurrentIndex(1);
    cbPreviewChange(cbPreview);
    cbScaleMode->setCurrentIndex(0);
    cbScaleModeChange(cbScaleMode);
    JvPreviewDoc1->EndUpdate();

    // Has to follow the addition of the preview control to controls_, or the menu would lack it.
    FillPreviewMenu();
}

void TfrmMain::showEvent(QShowEvent* event) {
    // The tab control sizes only the page it shows; the preview is sized
    // like it here so that the panel shows true values before the Preview
    // tab is first opened.
    QTimer::singleShot(0, this, [this] {
        // When the preview page is the current one, the tab control has sized it already.
        if (PageControl1->currentWidget() == tabPreview)
            return;
        tabPreview->resize(tabOriginal->size());
        // The layout is applied at once so that the preview control has its new size before its
        // scale mode is set again.
        tabPreview->layout()->activate();
        JvPreviewDoc1->SetScaleMode(JvPreviewDoc1->ScaleMode());
    });
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    MakeTransientFor(this, parentWidget());
    // Only the first showing centres the window; later ones leave it where the user moved it.
    if (!shownBefore_) {
        shownBefore_ = true;
        CentreOnScreen(this, parentWidget());
    }
}

void TfrmMain::ShowInFront() {
    show();
    raise();
    activateWindow();
}

// -- opening files

QString TfrmMain::OpenDialogEntry(int position) const {
    // Turns a position, counted from 1, into a file dialog entry. Position 2 reads parts 2 and 3
    // and gives "Text files (*.txt)". A position outside the list gives an empty string, which
    // FilterPosition uses as its end mark.
    const QStringList parts = OpenDialogFilter.split(QLatin1Char('|'));
    const int at = (position - 1) * 2;
    if (position < 1 || at + 1 >= parts.size())
        return {};
    QString description = parts[at];
    const QString masks = parts[at + 1];
    // The file dialog reads the masks from the description's parentheses.
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    // A description that already carries its masks loses them here, or they would appear twice:
    // "All (*.jpg;*.jpeg;...)" becomes "All" and then gets the masks again, separated by spaces.
    if (open >= 0)
        description = description.left(open).trimmed();
    return QStringLiteral("%1 (%2)").arg(
        description, QString(masks).replace(QLatin1Char(';'), QLatin1Char(' ')));
}

QStringList TfrmMain::ChooseFiles(QString* selectedEntry) {
    // Each entry is two parts, so the nine entries hold 17 bars and (17 + 1) / 2 gives 9.
    const int count = static_cast<int>(OpenDialogFilter.count(QLatin1Char('|')) + 1) / 2;
    QStringList entries;
    for (int p = 1; p <= count; ++p)
        entries << OpenDialogEntry(p);
    *selectedEntry = OpenDialogEntry(filterIndex_);
    const QString start =
        lastFileName_.isEmpty() ? QString() : QFileInfo(lastFileName_).absolutePath();
    return platform::MessageService::Instance().ChooseOpenFiles(
        this, QStringLiteral("Open"), start, entries.join(QStringLiteral(";;")), selectedEntry);
}

int TfrmMain::FilterPosition(const QString& entry, const QString& fileName) const {
    // The masks are part of the compared text, which keeps the two "JPEG Image File" entries
    // apart. The loop ends at the first empty entry, just past the list.
    for (int p = 1;; ++p) {
        const QString candidate = OpenDialogEntry(p);
        if (candidate.isEmpty())
            break;
        if (candidate == entry)
            return p;
    }
    // A dialog that names no filter: go by the file's own extension.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("txt"))
        return 2;
    if (IsPictureFile(fileName))
        return 3;
    return 1;
}

bool TfrmMain::IsPictureFile(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const auto& f : kPictureFormats)
        if (suffix == QLatin1String(f.extension))
            return true;
    return false;
}

void TfrmMain::Open1Click(QObject*) {
    QString entry;
    const QStringList files = ChooseFiles(&entry);
    if (files.isEmpty())
        return;
    // Set before anything is loaded, because PreviewChanged writes the status bar's file name from
    // this field.
    lastFileName_ = files.first();
    filterIndex_ = FilterPosition(entry, lastFileName_);
    StatusFile->setText(platform::OneLineText(QFileInfo(lastFileName_).fileName()));
    switch (filterIndex_) {
    case 1:
        // The two text kinds use only the first of the chosen files; pictures take them all.
        OpenRichTextFile(files.first());
        break;
    case 2:
        OpenPlainTextFile(files.first());
        break;
    default:
        // A picture filter does not prove that a picture was picked, so the first file's extension
        // decides. cbPreviewChange makes the same choice later from lastFileName_.
        if (IsPictureFile(files.first()))
            OpenPictureFiles(files);
        else
            OpenRichTextFile(files.first());
        break;
    }
}

void TfrmMain::OpenRichTextFile(const QString& fileName) {
    const BusyCursor busy;
    QString error;
    // On failure the pages are not rebuilt, so the preview keeps what it showed.
    if (!LoadRichTextFile(fileName, *reOriginal, &error)) {
        platform::MessageService::Instance().Error(this, error);
        return;
    }
    RenderRichText();
}

void TfrmMain::OpenPlainTextFile(const QString& fileName) {
    const BusyCursor busy;
    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Catches both failures: a file that did not open, and one that opened but broke off while
    // being read.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        // The editor keeps its text when the file cannot be read.
        platform::MessageService::Instance().Error(
            this, QStringLiteral("Cannot open file \"%1\". %2")
                      .arg(platform::OneLineText(fileName), file.errorString()));
        return;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // The decoder knows of bad bytes only after the conversion above has run. Latin-1 maps every
    // byte to a character, so the second try cannot fail: a lone byte E9 is invalid UTF-8 but
    // becomes "é".
    if (utf8.hasError())
        text = QString::fromLatin1(bytes); // older files in a single-byte code page
    // Emptying the editor first drops the formatting of an earlier rich text and puts the cursor
    // at the start, where setPlainText keeps the character format set below.
    reOriginal->clear();
    const QFont font = EditorFont();
    reOriginal->setFont(font);
    reOriginal->document()->setDefaultFont(font);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(palette().color(QPalette::WindowText));
    reOriginal->setCurrentCharFormat(format);
    reOriginal->setPlainText(text);
    RenderPlainText();
}

void TfrmMain::OpenPictureFiles(const QStringList& fileNames) {
    const BusyCursor busy;
    platform::MessageService& messages = platform::MessageService::Instance();
    // A file that fails is reported and skipped, and the rest are still loaded. Pictures are added
    // to those of earlier openings; in this code only Clear1Click empties the set.
    for (const QString& name : fileNames) {
        const QString suffix = QFileInfo(name).suffix().toLower();
        // Metafiles are drawn by MetafileImage instead of QImageReader, so they must branch off
        // before the general path.
        if (IsMetafileSuffix(suffix)) {
            QString why;
            const QImage image = MetafileImage(name, &why);
            if (image.isNull())
                messages.Error(this, QStringLiteral("Cannot load picture \"%1\". %2")
                                         .arg(platform::OneLineText(name), why));
            else
                pictures_.Add(image);
            continue;
        }
        if (!IsPictureFile(name)) {
            messages.Error(this,
                           QStringLiteral("Unknown picture file extension (.%1)").arg(suffix));
            continue;
        }
        QImageReader reader(name);
        // Applies the orientation stored in the picture, as cameras write it, so that a photo
        // taken upright is not laid out on its side.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            messages.Error(this, QStringLiteral("Cannot load picture \"%1\". %2")
                                     .arg(platform::OneLineText(name), reader.errorString()));
            continue;
        }
        pictures_.Add(image);
    }
    RenderPictures();
}

// -- page builders

void TfrmMain::BuildPages(PageProducer& producer) {
    // A false result means the page limit was reached. The pages up to it are still shown, so this
    // is a warning and not an error.
    if (!JvPreviewDoc1->Build(producer))
        platform::MessageService::Instance().Warning(
            this, QStringLiteral("The document has more than %1 pages; the preview holds the "
                                 "first %1.")
                      .arg(JvPreviewDoc1->MaxPages()));
}

void TfrmMain::RenderRichText() {
    // The producer works from the editor, so a later rebuild uses the text as it stands there,
    // including what the user has typed since.
    richText_.SetEditor(reOriginal);
    BuildPages(richText_);
}

void TfrmMain::RenderPlainText() {
    QStringList lines;
    // Splitting an empty text would give one empty line. The check makes an empty document give no
    // lines at all.
    if (!reOriginal->document()->isEmpty())
        lines = reOriginal->toPlainText().split(QLatin1Char('\n'));
    QFont font = reOriginal->font();
    // Only the copy used for the pages becomes 12 point; the editor keeps its own size.
    font.setPointSize(12);
    plainLines_.SetLines(lines);
    plainLines_.SetFont(font);
    BuildPages(plainLines_);
}

void TfrmMain::RenderPictures() {
    BuildPages(pictures_);
}

void TfrmMain::Control1Click(QObject* Sender) {
    auto* item = qobject_cast<QAction*>(Sender);
    // The widget travels in the action's data as a QObject pointer, put there by FillPreviewMenu.
    // An action without one is ignored.
    QWidget* control = item ? qobject_cast<QWidget*>(item->data().value<QObject*>()) : nullptr;
    if (!control)
        return;
    JvPreviewDoc1->ScrollToRow(0);
    // The producer lives only for this call, unlike the member producers. The image is not
    // remembered either: the next device change lays out the opened file again.
    ControlImageProducer producer(control);
    BuildPages(producer);
}

void TfrmMain::FillPreviewMenu() {
    mnuPreview->clear();
    // The window itself comes first, then its widgets in the order they joined controls_.
    QList<QWidget*> items{this};
    items << controls_;
    for (QWidget* control : items) {
        QAction* item = mnuPreview->addAction(control->objectName());
        item->setData(QVariant::fromValue<QObject*>(control));
        connect(item, &QAction::triggered, this, [this, item] { Control1Click(item); });
    }
}

// -- reference device and panel

void TfrmMain::cbPreviewChange(QObject*) {
    // The printer's page is used only when "Printer" is picked and a printer exists.
    const bool printer =
        cbPreview->currentIndex() == 1 && platform::PrintService::Instance().HasPrinter();
    // Without any printer "Printer" lays out for the built-in page; the user
    // hears of the missing printer only on asking for the printer itself.
    PageDevice device = printer ? PageDevice::FromPrinter(printer_) : PageDevice::BuiltIn();
    // Half of each resolution value, rounded to whole device units: 600 gives 300, and 203 gives
    // 101.5, passed as 102.
    device.RaiseMargins(static_cast<int>(std::lround(0.5 * device.ppiX)),
                        static_cast<int>(std::lround(0.5 * device.ppiY)));
    // Setting the device and rebuilding the pages belong together, so both sit in one update
    // bracket. During FormCreate this bracket lies inside another one.
    JvPreviewDoc1->BeginUpdate();
    JvPreviewDoc1->SetDevice(device);
    // Chooses the producer as Open1Click does, but from the content already held in the editor or
    // in pictures_. With no file opened yet the name is empty and counts as no picture.
    switch (filterIndex_) {
    case 1:
        RenderRichText();
        break;
    case 2:
        RenderPlainText();
        break;
    default:
        if (IsPictureFile(lastFileName_))
            RenderPictures();
        else
            RenderRichText();
        break;
    }
    JvPreviewDoc1->EndUpdate();
}

void TfrmMain::cbScaleModeChange(QObject*) {
    // An empty selection has index -1 and is taken as the first mode. The combo box then shows the
    // mode the control reports, which need not be the one asked for.
    JvPreviewDoc1->SetScaleMode(
        static_cast<PreviewScaleMode>(std::max(0, cbScaleMode->currentIndex())));
    cbScaleMode->setCurrentIndex(static_cast<int>(JvPreviewDoc1->ScaleMode()));
}

// The control is the authority on its settings: whatever changed them, the panel, the margins mark
// and the status bar are filled from it here.
void TfrmMain::PreviewChanged(QObject*) {
    TJvPreviewControl* p = JvPreviewDoc1;
    udCols->SetPosition(p->Cols());
    udRows->SetPosition(p->Rows());
    udShadowWidth->SetPosition(p->Shadow());
    udZoom->SetPosition(p->Scale());
    udVertSpacing->SetPosition(p->VertSpacing());
    udHorzSpacing->SetPosition(p->HorzSpacing());
    mnuMargins->setChecked(p->DrawMargins());
    cbScaleMode->setCurrentIndex(static_cast<int>(p->ScaleMode()));
    StatusFile->setText(platform::OneLineText(QFileInfo(lastFileName_).fileName()));
    StatusPages->setText(QStringLiteral("%1 pages").arg(p->PageCount()));
    PreviewAfterScroll(p);
}

void TfrmMain::PreviewAfterScroll(QObject*) {
    // The row is the control's own number, counted from 0, so the top of the document shows as
    // "Row 0".
    StatusGrid->setText(QStringLiteral("Cols: %1, Rows: %2, Row %3")
                            .arg(JvPreviewDoc1->ColsShown())
                            .arg(JvPreviewDoc1->RowsVisible())
                            .arg(JvPreviewDoc1->TopRow()));
}

QString TfrmMain::PreviewScrollHint(QObject*) {
    // Gives the number of the first page in the top row. Rows count from 0 and pages from 1: with
    // 3 columns and top row 2 it is 2 * 3 + 1 = 7.
    return QStringLiteral("Page %1").arg(JvPreviewDoc1->TopRow() * JvPreviewDoc1->Cols() + 1);
}

void TfrmMain::udColsClick(QObject*) {
    // Writes the value and reads it back, so the field shows what the control accepted. The
    // handlers below do the same for their own settings.
    JvPreviewDoc1->SetCols(udCols->Position());
    udCols->SetPosition(JvPreviewDoc1->Cols());
}

void TfrmMain::udRowsClick(QObject*) {
    JvPreviewDoc1->SetRows(udRows->Position());
    udRows->SetPosition(JvPreviewDoc1->Rows());
}

void TfrmMain::udShadowWidthClick(QObject*) {
    JvPreviewDoc1->SetShadow(udShadowWidth->Position());
    udShadowWidth->SetPosition(JvPreviewDoc1->Shadow());
}

void TfrmMain::udZoomClick(QObject*) {
    JvPreviewDoc1->SetScale(udZoom->Position());
    udZoom->SetPosition(JvPreviewDoc1->Scale());
}

void TfrmMain::udVertSpacingClick(QObject*) {
    JvPreviewDoc1->SetVertSpacing(udVertSpacing->Position());
    udVertSpacing->SetPosition(JvPreviewDoc1->VertSpacing());
}

void TfrmMain::udHorzSpacingClick(QObject*) {
    JvPreviewDoc1->SetHorzSpacing(udHorzSpacing->Position());
    udHorzSpacing->SetPosition(JvPreviewDoc1->HorzSpacing());
}

void TfrmMain::mnuMarginsClick(QObject*) {
    // Receives the mark in its state before the click, since the menu's lambda has undone Qt's
    // toggle. Starting from checked, Qt unchecks it, the lambda checks it again, and this line
    // unchecks it.
    mnuMargins->setChecked(!mnuMargins->isChecked());
    JvPreviewDoc1->SetDrawMargins(mnuMargins->isChecked());
}

// -- navigation

void TfrmMain::First1Click(QObject*) {
    JvPreviewDoc1->ScrollToRow(0);
}

void TfrmMain::Previous1Click(QObject*) {
    JvPreviewDoc1->ScrollToRow(JvPreviewDoc1->TopRow() - 1);
}

void TfrmMain::Next1Click(QObject*) {
    JvPreviewDoc1->ScrollToRow(JvPreviewDoc1->TopRow() + 1);
}

void TfrmMain::Last1Click(QObject*) {
    // Rows count from 0, so with 5 rows the last one is row 4.
    JvPreviewDoc1->ScrollToRow(JvPreviewDoc1->RowCount() - 1);
}

// -- printing and other commands

void TfrmMain::Print1Click(QObject*) {
    platform::PrintService& service = platform::PrintService::Instance();
    const int count = JvPreviewDoc1->PageCount();
    printer_.setPrintRange(QPrinter::AllPages);
    // The printer object outlives each job, so the range left by the previous one is replaced
    // before the dialog opens. 0 to 0 leaves the range unset when there are no pages.
    printer_.setFromTo(count > 0 ? 1 : 0, count);
    if (!service.PrintDialog(this, printer_, count))
        return;
    const bool toFile = !printer_.outputFileName().isEmpty();
    // Output to a file needs no printer, so these checks apply only to real printing.
    if (!toFile && (!service.HasPrinter() || printer_.printerName().isEmpty())) {
        platform::MessageService::Instance().Error(this, QString::fromLatin1(kNoPrinter));
        return;
    }
    if (count == 0)
        return;
    int first = 0;
    int last = count - 1;
    // The dialog counts pages from 1 and Print takes positions from 0: pages 3 to 5 become 2 to 4.
    // If the end lies before the start, only the starting page is printed.
    if (printer_.printRange() == QPrinter::PageRange && printer_.fromPage() > 0) {
        first = printer_.fromPage() - 1;
        last = std::max(first, printer_.toPage() - 1);
    }
    // The copies are laid out here, so the print system must not repeat them.
    const int copies = printer_.copyCount();
    const bool collate = printer_.collateCopies();
    const bool fullPage = printer_.fullPage();
    // With a count of 3 left in place, three laid-out copies would be repeated three times and
    // come out as nine.
    printer_.setCopyCount(1);
    printer_.setFullPage(true); // the pages carry their own margins
    const int sheets = JvPreviewDoc1->Print(printer_, first, last, copies, collate);
    // Restored before the result is looked at, so a failed job also leaves the user's settings as
    // they were.
    printer_.setCopyCount(copies);
    printer_.setFullPage(fullPage); // the next "Printer" layout reads its margins again
    // A negative count means failure, and the message names the file or the printer according to
    // where the output went.
    if (sheets < 0) {
        platform::MessageService::Instance().Error(
            this, toFile
                      ? QStringLiteral("Cannot write \"%1\".").arg(printer_.outputFileName())
                      : QStringLiteral("Printing to \"%1\" failed.").arg(printer_.printerName()));
    }
}

void TfrmMain::Printer1Click(QObject*) {
    platform::PrintService& service = platform::PrintService::Instance();
    if (!service.HasPrinter()) {
        platform::MessageService::Instance().Error(this, QString::fromLatin1(kNoPrinter));
        return;
    }
    service.PrinterSetupDialog(this, printer_);
    // The dialog may have changed paper or margins, so the device is read again and the pages are
    // rebuilt.
    cbPreviewChange(Printer1);
}

void TfrmMain::Exit1Click(QObject*) {
    close();
}

void TfrmMain::Clear1Click(QObject*) {
    JvPreviewDoc1->Clear();
    // The sources are emptied along with the pages, or the next device change would bring the old
    // content back.
    pictures_.ClearPictures();
    reOriginal->clear();
    plainLines_.SetLines({});
}

void TfrmMain::About1Click(QObject*) {
    platform::MessageService::Instance().Message(this, QStringLiteral("JvPreviewControl Demo"));
}
