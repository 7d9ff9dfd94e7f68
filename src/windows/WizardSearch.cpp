// The Search page: the search run, the result list and its commands.
#include "FillText.h"
#include "ResStrings.h"
#include "platform/gui/ByteText.h"
#include "platform/gui/MessageService.h"
#include "search/DuplicateSearch.h"
#include "search/MaskRule.h"
#include "search/SizeText.h"
#include "windows/AppWindows.h"
#include "windows/Criteria.h"
#include "windows/MainFrm.h"
#include "windows/Scr_Extenties.h"
#include "windows/Wizard.h"
#include "windows/preview/PrintList.h"
#include "windows/widgets/ElidedLabel.h"
#include "windows/widgets/ResultListActions.h"
#include "windows/widgets/ResultListModel.h"
#include "windows/widgets/ResultListSave.h"
#include "windows/widgets/ResultListView.h"
#include "windows/widgets/SortedListBox.h"
#include "windows/widgets/WizardControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <exception>
#include <optional>
#include <stop_token>

using quelvo::DuplicateSearch;
using quelvo::FoundFiles;
using quelvo::KeyList;
using quelvo::LocaleDecimalSeparator;
using quelvo::MasksForCategories;
using quelvo::MediaCriteria;
using quelvo::MediaMasks;
using quelvo::SearchObserver;
using quelvo::SearchOutcome;
using quelvo::SearchSettings;

namespace {

const QString kSearchCaption = QStringLiteral("Search");
const QString kStopCaption = QStringLiteral("Stop");
const QString kStartCaption = QStringLiteral("Start");

// The run's events, on the window's thread, in the middle of the run.
class WindowObserver final : public SearchObserver {
public:
    WindowObserver(TScr_Wizard& window, DuplicateSearch& engine)
        : window_(window), engine_(engine) {}

    void Pump() override {
        // Back and Next stay on the page while the walk goes on.
        window_.ScannerWalking = engine_.IsWalking();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    void Aborted() override { window_.JvSearchFile1Abort(&window_); }

    void Status(const std::string& text) override {
        window_.SetStatusText(platform::DisplayLineOfBytes(text));
        // The pumping comes between files, not between paints: show it now.
        window_.StatusPanel->repaint();
    }

    void Warning(const std::string& text) override {
        // The box waits for the user, not the user for the search: no busy
        // cursor over it.
        const QCursor* busy = QApplication::overrideCursor();
        const QCursor shape = busy ? *busy : QCursor();
        if (busy)
            QApplication::restoreOverrideCursor();
        platform::MessageService::Instance().Warning(&window_, platform::DisplayLineOfBytes(text));
        if (busy)
            QApplication::setOverrideCursor(shape);
    }

private:
    TScr_Wizard& window_;
    DuplicateSearch& engine_;
};

} // namespace

struct TScr_Wizard::SearchState {
    DuplicateSearch engine;
    // A run is on the stack: running, or on its way out after a Stop.
    bool running = false;
    // Search was pressed while a stopped run was still on its way out; the
    // new run starts once that one has returned, never on top of it.
    bool startPending = false;
    // The current run's stop: Stop and the closing window request it. Each
    // run gets a fresh one, so a stopped run's stop never reaches the next.
    std::stop_source stop;
    QString lastSaveName;
    std::chrono::milliseconds pumpInterval = SearchSettings{}.PumpInterval;
};

void TScr_Wizard::SearchStateDeleter::operator()(SearchState* state) const {
    delete state;
}

namespace {

TScr_Wizard::SearchState&
StateOf(std::unique_ptr<TScr_Wizard::SearchState, TScr_Wizard::SearchStateDeleter>& search) {
    if (!search)
        search.reset(new TScr_Wizard::SearchState);
    return *search;
}

} // namespace

bool TScr_Wizard::SearchRunning() const {
    return Search && Search->running;
}

bool TScr_Wizard::StopRequested() const {
    return Search && Search->stop.stop_requested();
}

void TScr_Wizard::SetSearchPumpInterval(std::chrono::milliseconds interval) {
    StateOf(Search).pumpInterval = interval;
}

void TScr_Wizard::SetListRowCount(int rows) {
    gevonden->ListModel()->SetRowCount(rows);
}

void TScr_Wizard::AbortScanner() {
    if (Search)
        Search->engine.Abort();
}

void TScr_Wizard::RequestSearchStop() {
    if (Search)
        Search->stop.request_stop();
}

void TScr_Wizard::Button1Click(QObject*) {
    SearchState& state = StateOf(Search);
    if (Button1->text() == kStopCaption) {
        AbortScanner();
        Button2->setEnabled(true);
        Button3->setEnabled(true);
        Button4->setEnabled(true);
        Button1->setText(kSearchCaption);
        state.stop.request_stop();
        state.startPending = false;
        // Rows of an emptied store would read nothing; show none.
        if (ListRowCount() > 0)
            SetListRowCount(0);
        FoundFiles.Clear();
        KeyList.Clear();
        return;
    }
    if (state.running) {
        // The stopped run still holds its loops: it must see its stop
        // through, so the new run waits for it to return.
        if (!ClosingDown()) {
            state.startPending = true;
            Button1->setText(kStopCaption);
        }
        return;
    }
    do {
        state.startPending = false;
        RunSearch();
    } while (state.startPending && !ClosingDown());
    state.startPending = false;
}

void TScr_Wizard::RunSearch() {
    SearchState& state = StateOf(Search);
    auto& messages = platform::MessageService::Instance();

    state.stop = std::stop_source(); // no Stop heard yet
    Button1->setText(kStopCaption);
    Button2->setEnabled(true);
    Button3->setEnabled(true);
    Button4->setEnabled(true);
    SetListRowCount(0);
    FoundFiles.Clear();

    if (extlijst->count() == 0) {
        messages.Message(this, QStringLiteral("There must be a catagory selected!"));
        Button1->setText(kSearchCaption);
        return;
    }
    if (dirlijst->count() == 0) {
        messages.Message(this, QStringLiteral("There must a directory added to the list!"));
        Button1->setText(kSearchCaption);
        return;
    }

    SearchSettings settings;
    settings.FilesMode = FilesMode();
    settings.Stop = state.stop.get_token();
    settings.Recursive = chkRecursive->isChecked();
    settings.MinimumSize = 1;
    settings.DecimalSeparator = LocaleDecimalSeparator();
    settings.PumpInterval = state.pumpInterval;
    for (int i = 0; i < dirlijst->count(); ++i)
        settings.Locations.push_back(LocationBytes(i));
    static const ExtRecList noCatalogue;
    const ExtRecList& catalogue = Scr_Extentie ? Scr_Extentie->ExtRecList : noCatalogue;
    if (settings.FilesMode) {
        std::vector<std::string> categories;
        categories.reserve(static_cast<std::size_t>(extlijst->count()));
        for (int i = 0; i < extlijst->count(); ++i)
            categories.push_back(extlijst->item(i)->text().toUtf8().toStdString());
        settings.Masks = MasksForCategories(categories, catalogue);
    } else {
        settings.Masks = MediaMasks(catalogue);
        // Read at every file: a change in the criteria window applies at once.
        settings.Criteria = [this] { return MediaCriteria{UseArtist, UseSong, UseAlbum, UseYear}; };
        settings.SkipEmptyTexts = [] {
            return !Scr_Criteria || Scr_Criteria->CheckBox5->isChecked();
        };
    }

    // A busy cursor that still says the window takes clicks: Stop must be
    // pressable.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    state.running = true;
    // The route map's links move without asking the page: they too wait for
    // the run's end, as Back does.
    JvWizardRouteMapSteps1->setEnabled(false);
    ResultListModel& list = *gevonden->ListModel();
    SearchOutcome outcome;
    std::optional<QString> error;
    try {
        list.RemoveAllColumns();
        // A new, empty key list in the search's collation, whatever the
        // last removal made of it.
        KeyList.Reset(::KeyList::DefaultCollator(), false);
        WindowObserver observer(*this, state.engine);
        outcome = state.engine.Run(settings, FoundFiles, KeyList, observer);
        if (!outcome.EarlyExit && outcome.ColumnsCreated) {
            SetListRowCount(static_cast<int>(FoundFiles.Count()));
            list.AddLayoutColumns(outcome.FilesLayout);
        }
    } catch (const std::exception& e) {
        error = platform::DisplayLineOfBytes(e.what()); // paths keep their odd bytes visible
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    // Exit actions, however the run ended.
    state.running = false;
    ScannerWalking = false;
    JvWizardRouteMapSteps1->setEnabled(true);
    KeyList.Clear();
    SetStatusText(QString::fromStdString(
        FillText(ResStrings::StatusFoundItems, {std::to_string(ListRowCount())})));
    QApplication::restoreOverrideCursor();

    if (error) {
        // The caption stays "Stop": the next press acts as Stop. A closing
        // window is past listening.
        if (!ClosingDown())
            messages.Error(this, *error);
        return;
    }
    if (outcome.EarlyExit)
        return; // the caption is as the Stop press and the abort left it
    if (!state.startPending)
        Button1->setText(kSearchCaption);
    if (ListRowCount() > 0) {
        Button2->show();
        Button3->show();
    }
}

void TScr_Wizard::JvSearchFile1Abort(QObject*) {
    // A queued new run already shows "Stop"; leave it.
    if (!(Search && Search->startPending))
        Button1->setText(kStartCaption);
}

void TScr_Wizard::Button2Click(QObject*) {
    if (ListRowCount() == 0 || !frmMain)
        return;
    AppendParagraphs(*frmMain->reOriginal, PrintListLines(*gevonden->model()));
    frmMain->ShowInFront();
}

void TScr_Wizard::Button3Click(QObject*) {
    SaveListCommand(FoundFiles, *gevonden->ListModel(), this, StateOf(Search).lastSaveName);
}

void TScr_Wizard::gevondenData(QObject*, int Item, QString& Caption, QStringList& SubItems) {
    Caption.clear();
    SubItems.clear();
    const auto cells = gevonden->ListModel()->RowCells(Item);
    if (cells.empty())
        return;
    Caption = platform::DisplayLineOfBytes(cells.front());
    for (std::size_t i = 1; i < cells.size(); ++i)
        SubItems << platform::DisplayLineOfBytes(cells[i]);
}

void TScr_Wizard::gevondenColumnClick(QObject*, int Column) {
    // A run reorders the store itself; the list has no columns then anyway.
    if (SearchRunning())
        return;
    SortListByHeaderClick(FoundFiles, *gevonden, Column, FilesMode());
}

void TScr_Wizard::Panel1Resize(QObject*) {
    // The Search button stays flush with the panel's right edge.
    Button1->move(Panel1->width() - Button1->width(), Button1->y());
}

void TScr_Wizard::Openfolder1Click(QObject*) {
    OpenSelectedFolder(*gevonden);
}

void TScr_Wizard::Open1Click(QObject*) {
    OpenSelectedFile(*gevonden);
}

void TScr_Wizard::dada1Click(QObject*) {
    ShowSelectedInfo(*gevonden, this);
}
