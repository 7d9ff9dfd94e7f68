// The desktop program: creates its windows in order, shows the wizard and
// runs until the wizard closes. A few options answer on the terminal instead.
#include "platform/FileOperations.h"
#include "platform/gui/MimeClassesRoot.h"
#include "windows/AppWindows.h"
#include "windows/Criteria.h"
#include "windows/MainFrm.h"
#include "windows/Scr_Extenties.h"
#include "windows/Scr_Overzicht.h"
#include "windows/Src_Profielen.h"
#include "windows/Wizard.h"
#include "windows/preview/Metafile.h"
#include "windows/widgets/AppIcon.h"

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

const char* const kHelp =
    "Usage: quelvo [OPTION]...\n"
    "Find duplicate files: the desktop program. Without options it opens the\n"
    "wizard; quelvo-find(1) runs the same search on the command line.\n"
    "\n"
    "      --check-metafile FILE  convert the Windows metafile FILE (.emf or .wmf)\n"
    "                             through the helper program quelvo-metafile and\n"
    "                             draw it, without opening a window; the exit\n"
    "                             status tells whether it was drawn\n"
    "  -h, --help                 show this help and exit\n"
    "      --version              show the version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n"
    "\n"
    "Exit status: 0 success, 1 the metafile could not be drawn, 2 bad usage.\n";

// What the command line asks for, read before Qt starts: help and version
// need no display.
struct Request {
    bool help = false;
    bool version = false;
    std::optional<std::string> metafile;
    std::string error;
};

Request ReadCommandLine(int argc, char* argv[]) {
    Request request;
    constexpr const char* kCheck = "--check-metafile";
    const std::size_t checkLength = std::strlen(kCheck);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            request.help = true;
        } else if (arg == "--version") {
            request.version = true;
        } else if (arg == kCheck) {
            if (i + 1 >= argc) {
                request.error = "option --check-metafile needs a FILE";
                return request;
            }
            request.metafile = argv[++i];
        } else if (arg.rfind(kCheck, 0) == 0 && arg.size() > checkLength &&
                   arg[checkLength] == '=') {
            request.metafile = arg.substr(checkLength + 1);
        }
        // Anything else is Qt's to read.
    }
    if (request.metafile && request.metafile->empty())
        request.error = "option --check-metafile needs a FILE";
    return request;
}

// Draws one metafile as the preview window would, through the installed
// helper; proves that an install can find and run it.
int CheckMetafile(const std::string& file) {
    QString error;
    const QImage image = MetafileImage(QString::fromLocal8Bit(file.c_str()), &error);
    if (image.isNull()) {
        std::fprintf(stderr, "quelvo: %s: %s\n", file.c_str(), error.toLocal8Bit().constData());
        return kExitError;
    }
    std::printf("%s: drawn, %dx%d pixels\n", file.c_str(), image.width(), image.height());
    return kExitOk;
}

} // namespace

int main(int argc, char* argv[]) {
    platform::IgnoreRelativeBaseFolders();
    const Request request = ReadCommandLine(argc, argv);
    if (!request.error.empty()) {
        std::fprintf(stderr, "quelvo: %s\nTry 'quelvo --help' for more information.\n",
                     request.error.c_str());
        return kExitUsage;
    }
    if (request.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (request.version) {
        std::printf("quelvo %s\n", QUELVO_VERSION_STRING);
        return kExitOk;
    }
    // The check opens no window, so it needs no display either.
    if (request.metafile && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelvo"));
    QApplication::setApplicationVersion(QStringLiteral(QUELVO_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral("quelvo"));
    QApplication::setWindowIcon(QuelvoIcon());
    if (request.metafile)
        return CheckMetafile(*request.metafile);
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
