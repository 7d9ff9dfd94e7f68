// Renders every window of the program, offscreen, to PNG files for the README
// and for review: render_windows OUTPUT_DIR
// With --screen (under a real X server with a window manager, see
// scripts/screenshots.sh), shows windows as the program places them over a
// wizard with results and grabs the whole screen instead:
// render_windows --screen OUTPUT_DIR PREFIX
#include "platform/gui/MimeClassesRoot.h"
#include "search/SizeText.h"
#include "support/FakeMessageService.h"
#include "windows/AppWindows.h"
#include "windows/Criteria.h"
#include "windows/MainFrm.h"
#include "windows/Scr_About.h"
#include "windows/Scr_Extenties.h"
#include "windows/Scr_Overzicht.h"
#include "windows/Src_Profielen.h"
#include "windows/Wizard.h"
#include "windows/preview/PrintList.h"
#include "windows/widgets/ResultListModel.h"
#include "windows/widgets/ResultListView.h"
#include "windows/widgets/SortedListBox.h"
#include "windows/widgets/WizardControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QTreeView>
#include <cstdio>

namespace {

// Draws the widget into a pixmap through grab(), so window frames and other windows are not in the
// picture. Events are processed after show() so that the pending layout is done before the grab.
// The file suffix selects the PNG format. A failed write is printed and returned as false, and the
// window is still shown when this returns.
bool Save(QWidget* window, const QDir& out, const QString& name) {
    window->show();
    QApplication::processEvents();
    const QString path = out.filePath(name + QStringLiteral(".png"));
    const bool ok = window->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Lets the window manager map and place what was shown.
void Settle(int ms) {
    // The window manager's answers arrive as events, so one long sleep would leave them unhandled.
    // Each round processes events for at most about 50 ms, then sleeps 20 ms to avoid a busy loop.
    // The clock is read only between rounds, so the wait can run a little past ms.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

// Window id 0 means the whole primary screen, so frames, stacking and everything else visible end
// up in the picture. Callers must hide what should not appear before calling this.
bool SaveScreen(const QDir& out, const QString& name) {
    Settle(700);
    const QString path = out.filePath(name + QStringLiteral(".png"));
    const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Builds a search result by hand. Records that stand for copies of one file are given the same
// crc, size and key; only the low part of the key is set, which is enough to keep the small
// numbers used here apart. The size text is derived from size, so the two agree.
quelvo::Zoek_Rec Twin(const char* path, const char* crc, std::uint64_t size, std::uint64_t key) {
    quelvo::Zoek_Rec rec;
    rec.FileName = path;
    rec.Crc = crc;
    rec.Size = size;
    rec.SizeText = quelvo::SizeText(size);
    rec.HasKey = true;
    rec.Key.low = key;
    return rec;
}

// The program's windows as a user meets them: the wizard's Search page with
// the twins of a search, then the "Deleted files" window and the criteria
// window over it.
int Screens(const QDir& out, const QString& prefix) {
    platform::FakeMessageService messages;
    const platform::MimeClassesRoot root;
    // The wizard has to exist first, because the windows created after it take its pointer in
    // their constructors.
    Scr_Wizard = new TScr_Wizard;
    Scr_Extentie = new TScr_Extentie(root, Scr_Wizard);
    Scr_Profielen = new TScr_Profielen(root, Scr_Wizard);
    Scr_Criteria = new TScr_Criteria(Scr_Wizard);
    frmMain = new TfrmMain(Scr_Wizard);
    Overzicht = new TOverzicht(Scr_Wizard);
    TScr_Wizard& w = *Scr_Wizard;

    w.dirlijst->AddItem(QStringLiteral("/home/anna"));
    w.extlijst->AddItem(QStringLiteral("alle"));
    w.SetFilesMode(true);
    const quelvo::Zoek_Rec twins[] = {
        Twin("/home/anna/Pictures/Norway 2019/fjell \u2013 mountain.jpg", "$0B6D3C1A", 4332032, 1),
        Twin("/home/anna/Pictures/Backup/Old phone/DCIM/Camera/IMG_20190712_101530.jpg",
             "$0B6D3C1A", 4332032, 1),
        Twin("/home/anna/Documents/\u0437\u0430\u043c\u0435\u0442\u043a\u0438.txt", "$3E1F77C2",
             602, 2),
        Twin("/home/anna/Documents/notes/copy of \u0437\u0430\u043c\u0435\u0442\u043a\u0438.txt",
             "$3E1F77C2", 602, 2),
        Twin("/home/anna/Music/Blue Moon.mp3", "$9A04C5EE", 40129, 3),
        Twin("/home/anna/Music/Playlists/2021/summer/Blue Moon (1).mp3", "$9A04C5EE", 40129, 3),
        Twin("/home/anna/Downloads/Blue Moon.mp3", "$9A04C5EE", 40129, 3),
    };
    for (const auto& rec : twins)
        w.FoundFiles.Append(rec);
    // Set once all records are appended, so the count passed is 7 and row 4, selected further
    // down, exists.
    w.SetListRowCount(static_cast<int>(w.FoundFiles.Count()));
    w.gevonden->ListModel()->AddLayoutColumns(true);
    w.SetStatusText(QStringLiteral("Searching in /home/anna/Pictures/Backup/Old phone/DCIM/Camera/"
                                   "thumbnails/IMG_20190712_101530.jpg..."));
    w.JvWizard1->SetActivePage(w.JvWizardPage4);
    w.show();
    // Rows count from zero, so in the order added this is /home/anna/Music/Blue Moon.mp3. The Rows
    // flag widens the selection from the single index to the whole line.
    w.gevonden->selectionModel()->select(w.gevonden->model()->index(4, 0),
                                         QItemSelectionModel::ClearAndSelect |
                                             QItemSelectionModel::Rows);
    bool ok = SaveScreen(out, prefix + QStringLiteral("search-page"));

    for (int i = 0; i < 6; ++i)
        Overzicht->Memo1->appendPlainText(
            QStringLiteral("File: /home/anna/Music/Playlists/2021/summer/Blue Moon (%1).mp3 Crc: "
                           "$9A04C5EE")
                .arg(i + 1));
    Overzicht->ShowInFront();
    // The &= evaluates its right side even when ok is already false, so one failed picture does
    // not stop the later ones.
    ok &= SaveScreen(out, prefix + QStringLiteral("deleted-files"));
    // SaveScreen takes everything visible, so this window would otherwise still be in the criteria
    // picture. The wizard stays up behind both.
    Overzicht->hide();

    Scr_Criteria->show();
    ok &= SaveScreen(out, prefix + QStringLiteral("criteria-window"));
    delete Scr_Wizard;
    return ok ? 0 : 1;
}

} // namespace

// Exits with 0 when every picture was written, 1 when the output folder cannot be made or a
// picture failed, and 2 when no argument is given. QApplication is built before any window because
// Qt widgets need it.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelvo"));
    if (argc == 4 && QByteArray(argv[1]) == "--screen") {
        const QDir out(QString::fromLocal8Bit(argv[2]));
        // mkpath also succeeds when the folder already exists, so a repeated run replaces the
        // earlier pictures.
        if (!QDir().mkpath(out.path()))
            return 1;
        return Screens(out, QString::fromLocal8Bit(argv[3]));
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_windows OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;
    platform::FakeMessageService messages; // nothing may block
    const platform::MimeClassesRoot root;
    Scr_Wizard = new TScr_Wizard;
    Scr_Extentie = new TScr_Extentie(root, Scr_Wizard);
    Scr_Profielen = new TScr_Profielen(root, Scr_Wizard);
    Scr_Criteria = new TScr_Criteria(Scr_Wizard);
    TScr_Wizard& w = *Scr_Wizard;

    bool ok = true;
    for (const char* folder :
         {"/home/anna/Music", "/home/anna/Pictures", "/media/backup/Photos 2019"})
        w.dirlijst->AddItem(QString::fromUtf8(folder));
    ok &= Save(&w, out, QStringLiteral("wizard-location"));
    for (const char* category : {"audio", "image"})
        w.extlijst->AddItem(QString::fromUtf8(category));
    // grab() draws the page that is up at that moment, so each page is filled and made active
    // before its Save.
    w.JvWizard1->SetActivePage(w.JvWizardPage3);
    ok &= Save(&w, out, QStringLiteral("wizard-filetypes"));
    w.JvWizard1->SetActivePage(w.JvWizardPage4);
    ok &= Save(&w, out, QStringLiteral("wizard-search"));
    w.JvWizard1->SetActivePage(w.JvWizardPage2);
    ok &= Save(&w, out, QStringLiteral("wizard-delete-options"));
    w.Memo1->setPlainText(QStringLiteral("File: /home/anna/Music/copy of song.mp3 Crc: $1A2B3C4D"));
    w.JvWizard1->SetActivePage(w.JvWizardPage5);
    ok &= Save(&w, out, QStringLiteral("wizard-result"));
    w.JvWizard1->SetActivePage(w.JvWizardPage1);

    // The category is looked up by its text, since its row is not fixed here. If no item reads
    // "audio", nothing is checked and the window is still rendered.
    for (int i = 0; i < Scr_Extentie->extlijst->count(); ++i)
        if (Scr_Extentie->extlijst->item(i)->text() == QStringLiteral("audio"))
            Scr_Extentie->extlijst->item(i)->setCheckState(Qt::Checked);
    ok &= Save(Scr_Extentie, out, QStringLiteral("category-window"));
    ok &= Save(Scr_Profielen, out, QStringLiteral("profiles-window"));
    ok &= Save(Scr_Criteria, out, QStringLiteral("criteria-window"));
    {
        // The inner scope destroys this stack object before the wizard it was given is deleted at
        // the end.
        TSrc_About about(&w);
        ok &= Save(&about, out, QStringLiteral("about-window"));
    }

    {
        // The print preview window as "Print list..." leaves it: the list's
        // lines in the editor, laid out for the screen.
        TfrmMain preview;
        preview.resize(900, 640);
        QStringList lines;
        // Gives four albums of ten tracks. Halving i gives neighbouring lines the same checksum,
        // as twins would have: i = 2 and 3 both yield $1A2B3C01, and the last pair, 38 and 39,
        // yields $1A2B3C13. toUpper() is needed because arg() writes hex digits in lower case.
        for (int i = 0; i < 40; ++i)
            lines << PrintListLine(
                QStringLiteral("/home/anna/Music/album %1/track %2.mp3").arg(i / 10).arg(i % 10),
                QStringLiteral("$%1").arg(0x1A2B3C00 + i / 2, 8, 16, QLatin1Char('0')).toUpper(),
                QStringLiteral("audio"), QStringLiteral("4231.5 Kb."));
        AppendParagraphs(*preview.reOriginal, lines);
        preview.cbPreview->setCurrentIndex(0);
        // Called directly because a combo box reports a change only when its index really changes;
        // if 0 was already current, the line above would trigger nothing.
        preview.cbPreviewChange(preview.cbPreview);
        preview.PageControl1->setCurrentIndex(1);
        ok &= Save(&preview, out, QStringLiteral("preview-window"));
    }

    delete Scr_Wizard;
    return ok ? 0 : 1;
}
