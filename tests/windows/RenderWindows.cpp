// Renders every window of the program, offscreen, to PNG files for the README
// and for review: render_windows OUTPUT_DIR
#include "platform/gui/MimeClassesRoot.h"
#include "support/FakeMessageService.h"
#include "windows/AppWindows.h"
#include "windows/Criteria.h"
#include "windows/MainFrm.h"
#include "windows/Scr_About.h"
#include "windows/Scr_Extenties.h"
#include "windows/Src_Profielen.h"
#include "windows/Wizard.h"
#include "windows/preview/PrintList.h"
#include "windows/widgets/SortedListBox.h"
#include "windows/widgets/WizardControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>
#include <cstdio>

namespace {

bool Save(QWidget* window, const QDir& out, const QString& name) {
    window->show();
    QApplication::processEvents();
    const QString path = out.filePath(name + QStringLiteral(".png"));
    const bool ok = window->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelvo"));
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

    for (int i = 0; i < Scr_Extentie->extlijst->count(); ++i)
        if (Scr_Extentie->extlijst->item(i)->text() == QStringLiteral("audio"))
            Scr_Extentie->extlijst->item(i)->setCheckState(Qt::Checked);
    ok &= Save(Scr_Extentie, out, QStringLiteral("category-window"));
    ok &= Save(Scr_Profielen, out, QStringLiteral("profiles-window"));
    ok &= Save(Scr_Criteria, out, QStringLiteral("criteria-window"));
    {
        TSrc_About about(&w);
        ok &= Save(&about, out, QStringLiteral("about-window"));
    }

    {
        // The print preview window as "Print list..." leaves it: the list's
        // lines in the editor, laid out for the screen.
        TfrmMain preview;
        preview.resize(900, 640);
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << PrintListLine(
                QStringLiteral("/home/anna/Music/album %1/track %2.mp3").arg(i / 10).arg(i % 10),
                QStringLiteral("$%1").arg(0x1A2B3C00 + i / 2, 8, 16, QLatin1Char('0')).toUpper(),
                QStringLiteral("audio"), QStringLiteral("4231.5 Kb."));
        AppendParagraphs(*preview.reOriginal, lines);
        preview.cbPreview->setCurrentIndex(0);
        preview.cbPreviewChange(preview.cbPreview);
        preview.PageControl1->setCurrentIndex(1);
        ok &= Save(&preview, out, QStringLiteral("preview-window"));
    }

    delete Scr_Wizard;
    return ok ? 0 : 1;
}
