// The desktop program: creates its windows in order, shows the wizard and
// runs until the wizard closes.
#include "platform/gui/MimeClassesRoot.h"
#include "windows/AppWindows.h"
#include "windows/Criteria.h"
#include "windows/MainFrm.h"
#include "windows/Scr_Extenties.h"
#include "windows/Scr_Overzicht.h"
#include "windows/Src_Profielen.h"
#include "windows/Wizard.h"
#include "windows/widgets/AppIcon.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelvo"));
    QApplication::setApplicationVersion(QStringLiteral(QUELVO_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral("quelvo"));
    QApplication::setWindowIcon(QuelvoIcon());
    // The secondary windows may still be open when the wizard closes; the
    // wizard alone decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);

    // Both set-up windows read the file-type registry when they are created.
    const platform::MimeClassesRoot classesRoot;

    Scr_Wizard = new TScr_Wizard;
    QObject::connect(Scr_Wizard, &TScr_Wizard::Closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    Scr_Extentie = new TScr_Extentie(classesRoot, Scr_Wizard);
    Scr_Profielen = new TScr_Profielen(classesRoot, Scr_Wizard);
    Scr_Criteria = new TScr_Criteria(Scr_Wizard);
    // window 5: the print preview window
    frmMain = new TfrmMain(Scr_Wizard);
    // the "Deleted files" window, ready before "Delete selected" first runs
    Overzicht = new TOverzicht(Scr_Wizard);

    Scr_Wizard->show();
    const int result = QApplication::exec();
    delete Scr_Wizard; // and with it the windows it owns
    Scr_Wizard = nullptr;
    Scr_Extentie = nullptr;
    Scr_Profielen = nullptr;
    Scr_Criteria = nullptr;
    frmMain = nullptr;
    Overzicht = nullptr;
    return result;
}
