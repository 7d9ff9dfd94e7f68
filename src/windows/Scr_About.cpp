/*
 * Shows a small fixed-size window with the program's version, the machine's physical memory and a
 * credits panel. The constructor builds the controls with placeholder texts and then calls
 * FormCreate, which fills them in from VersionText and, by way of ShowMemory and KilobyteText,
 * from PhysicalMemoryBytes. A double click on the icon arrives through the event filter and
 * toggles the panel. OK and a rejected dialog both end in accept.
 */
#include "windows/Scr_About.h"

#include "FillText.h"
#include "windows/widgets/AppIcon.h"
#include "windows/widgets/CreditsPanel.h"
#include "windows/widgets/WindowPlacement.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <unistd.h>

// The two numbers are printed as integers, so {2, 10} gives "2.10" and not "2.1".
QString VersionTextOf(const std::optional<std::pair<int, int>>& version) {
    if (!version)
        return QStringLiteral("1.0");
    return QString::asprintf("%d.%d", version->first, version->second);
}

// The text is built at the first call and kept until the program ends, so the returned reference
// stays valid. Defining just one of the two macros counts as no version.
const QString& VersionText() {
#if defined(QUELVO_VERSION_MAJOR) && defined(QUELVO_VERSION_MINOR)
    static const QString text =
        VersionTextOf(std::make_pair(QUELVO_VERSION_MAJOR, QUELVO_VERSION_MINOR));
#else
    static const QString text = VersionTextOf(std::nullopt);
#endif
    return text;
}

// Rounds to two decimals first and trims after: 1024 bytes give "1.00" and then "1", 1536 give
// "1.50" and then "1.5", and 1300 stay at "1.27".
QString KilobyteText(std::uint64_t bytes, const QLocale& locale) {
    QLocale shown = locale;
    // Changes a copy, so the caller's locale keeps its options. The C locale, for one, leaves out
    // group separators by default.
    shown.setNumberOptions(shown.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString text = shown.toString(static_cast<double>(bytes) / 1024.0, 'f', 2);
    // Up to two decimals, no trailing zeros.
    const QString point = shown.decimalPoint();
    if (text.endsWith(point + QStringLiteral("00")))
        text.chop(point.size() + 2);
    else if (text.contains(point) && text.endsWith(u'0'))
        text.chop(1);
    return text;
}

std::uint64_t PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; the casts below would turn that into a huge
    // number.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors are widened before the multiplication, so a 32-bit long cannot overflow:
    // 4194304 pages of 4096 bytes give 17179869184.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

TSrc_About::TSrc_About(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("QVO Quelvo"));
    // A dialog border and no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(337, 132);

    Image1 = new QLabel(this);
    Image1->setPixmap(QuelvoIcon().pixmap(32, 32));
    Image1->setGeometry(12, 12, 32, 32);
    Image1->setToolTip(QStringLiteral("Hier Dubbelklikken"));
    // QLabel has no double-click signal, so the dialog watches the label's events instead.
    Image1->installEventFilter(this);

    SecretPanel = new CreditsPanel(this);
    SecretPanel->setGeometry(64, 6, 209, 81);
    QFont creditsFont(QStringLiteral("Times New Roman"));
    creditsFont.setBold(true);
    creditsFont.setPixelSize(13);
    SecretPanel->setFont(creditsFont);
    QPalette pal = SecretPanel->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    SecretPanel->setPalette(pal);
    SecretPanel->SetLines(
        {QString(), QString(), QString(), QStringLiteral("QVO (Quelvo)"),
         QStringLiteral("Written by the Quelvo team"), QStringLiteral("Checksums by Intel ISA-L"),
         QStringLiteral("Windows by Qt"), QStringLiteral("Thanks to everyone who tried it"),
         QStringLiteral("and told us what went wrong.")});

    Label1 = new QLabel(QStringLiteral("Quelvo"), SecretPanel);
    VersionLabel = new QLabel(QStringLiteral("Version %s   "), SecretPanel);
    Label3 = new QLabel(QStringLiteral("A duplicate file finder"), SecretPanel);
    Label4 = new QLabel(QStringLiteral("With special thanks to:  "), SecretPanel);
    Label2 = new QLabel(QStringLiteral("our testers"), SecretPanel);
    auto* panelLayout = new QVBoxLayout(SecretPanel);
    panelLayout->setContentsMargins(2, 0, 2, 0);
    panelLayout->setSpacing(0);
    // The layout stacks the labels in this order, which is why Label2 comes last: it completes the
    // line that Label4 begins.
    for (QLabel* label : {Label1, VersionLabel, Label3, Label4, Label2}) {
        label->setAlignment(Qt::AlignHCenter);
        label->setPalette(pal);
        panelLayout->addWidget(label);
    }

    Shape1 = new QFrame(this);
    Shape1->setGeometry(32, 92, 273, 2);
    Shape1->setAutoFillBackground(true);
    QPalette black = Shape1->palette();
    black.setColor(QPalette::Window, Qt::black);
    Shape1->setPalette(black);

    FreeMem =
        new QLabel(QStringLiteral("Available memory:                              %s K   "), this);
    FreeMem->setGeometry(12, 100, 230, 24);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(250, 100, 75, 25);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    // Has to come last, since it writes to VersionLabel and FreeMem.
    FormCreate(this);
}

// The version label's own text is the template, so its placeholder is used up by the first call.
void TSrc_About::FormCreate(QObject*) {
    VersionLabel->setText(QString::fromStdString(
        FillText(VersionLabel->text().toStdString(), {VersionText().toStdString()})));
    ShowMemory(PhysicalMemoryBytes(), QLocale());
}

void TSrc_About::ShowMemory(std::uint64_t bytes, const QLocale& locale) {
    FreeMem->setText(
        QStringLiteral("Physical memory:        %1 K").arg(KilobyteText(bytes, locale)));
}

void TSrc_About::Image1DblClick(QObject*) {
    SecretPanel->SetActive(!SecretPanel->Active());
}

void TSrc_About::reject() {
    accept();
}

bool TSrc_About::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
        Image1DblClick(Image1);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TSrc_About::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored;
    // centring then would move a window the user had placed.
    if (event->spontaneous())
        return;
    MakeTransientFor(this, parentWidget());
    CentreOnScreen(this, parentWidget());
}
