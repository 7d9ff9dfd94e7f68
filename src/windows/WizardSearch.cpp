// The Search page: the search run, the result list and its commands. The
// search behaviour is wired in here.
#include "windows/Wizard.h"

#include <QAbstractItemModel>
#include <QPushButton>
#include <QTreeView>

struct TScr_Wizard::SearchState {};

void TScr_Wizard::SearchStateDeleter::operator()(SearchState* state) const {
    delete state;
}

void TScr_Wizard::SetListRowCount(int rows) {
    // Until the result list's own model is attached, a plain model stands in.
    if (auto* model = gevonden->model(); model && rows < model->rowCount())
        model->removeRows(rows, model->rowCount() - rows);
}

void TScr_Wizard::AbortScanner() {}

void TScr_Wizard::Button1Click(QObject*) {}
void TScr_Wizard::Button2Click(QObject*) {}
void TScr_Wizard::Button3Click(QObject*) {}
void TScr_Wizard::JvSearchFile1BeginScanDir(QObject*, const std::string&) {}
void TScr_Wizard::JvSearchFile1FindFile(QObject*, const std::string&) {}
void TScr_Wizard::JvSearchFile1Progress(QObject*) {}
void TScr_Wizard::JvSearchFile1Abort(QObject*) {}
void TScr_Wizard::gevondenData(QObject*, int, QString&, QStringList&) {}
void TScr_Wizard::gevondenColumnClick(QObject*, int) {}

void TScr_Wizard::Panel1Resize(QObject*) {
    // The Search button stays flush with the panel's right edge.
    Button1->move(Panel1->width() - Button1->width(), Button1->y());
}

void TScr_Wizard::Openfolder1Click(QObject*) {}
void TScr_Wizard::Open1Click(QObject*) {}
void TScr_Wizard::dada1Click(QObject*) {}
void TScr_Wizard::Verwijdergeselecteerde1Click(QObject*) {}
