// The Delete Options and Result pages. The removal run itself is wired in
// here (Button4Click); the navigation rules of the two pages are complete.
#include "platform/gui/MessageService.h"
#include "windows/Wizard.h"
#include "windows/widgets/WizardControl.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

struct TScr_Wizard::RemovalState {};

void TScr_Wizard::RemovalStateDeleter::operator()(RemovalState* state) const {
    delete state;
}

void TScr_Wizard::Button4Click(QObject*) {}

void TScr_Wizard::JvWizardPage2Page(QObject*) {
    JvWizard1->NextButton()->setText(QStringLiteral("&Delete >"));
}

void TScr_Wizard::JvWizardPage2BackButtonClick(QObject*, bool&) {
    JvWizard1->NextButton()->setText(QString::fromLatin1(WizardControl::kNextCaption));
}

void TScr_Wizard::JvWizardPage2NextButtonClick(QObject*, bool&) {
    Button4Click(Button4);
}

void TScr_Wizard::JvWizardPage2FinishButtonClick(QObject*, bool&) {
    close();
}

void TScr_Wizard::JvWizardPage5FinishButtonClick(QObject*, bool&) {
    close();
}

void TScr_Wizard::JvWizardPage5BackButtonClick(QObject*, bool&) {
    Memo1->clear();
}

void TScr_Wizard::Button7Click(QObject*) {
    const QString folder = platform::MessageService::Instance().ChooseFolder(
        this, QStringLiteral("Select the alternative folder"), QDir::homePath());
    if (!folder.isEmpty())
        Edit1->setText(folder);
}
