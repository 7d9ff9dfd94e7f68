// The Delete Options and Result pages: the removal run, the alternative
// folder, and the result list's "Delete selected".
#include "FillText.h"
#include "ResStrings.h"
#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "platform/gui/ByteText.h"
#include "platform/gui/MessageService.h"
#include "removal/Journal.h"
#include "removal/Removal.h"
#include "search/Cancellation.h"
#include "windows/AppWindows.h"
#include "windows/Scr_Overzicht.h"
#include "windows/Wizard.h"
#include "windows/widgets/ResultListModel.h"
#include "windows/widgets/ResultListView.h"
#include "windows/widgets/SortedListBox.h"
#include "windows/widgets/WizardControl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <exception>
#include <optional>
#include <stop_token>
#include <vector>

using quelvo::Cancelled;
using quelvo::CountDifferingMediaRemovals;
using quelvo::DeleteOption;
using quelvo::DeleteSelected;
using quelvo::FoundFiles;
using quelvo::JournaledOperations;
using quelvo::JournalError;
using quelvo::JournalHeader;
using quelvo::JournalWriter;
using quelvo::KeyList;
using quelvo::RemovalContext;
using quelvo::RemovalHooks;
using quelvo::RemovalSettings;
using quelvo::RunRemoval;
using quelvo::SelectionHooks;

namespace {

// A message or a report line that may quote a name: one line, whatever
// the name holds.
QString ShownText(const std::string& bytes) {
    return platform::DisplayLineOfBytes(bytes);
}

// Holds back a close of the main window while a removal runs: the store the
// removal walks must not be emptied under it. The close asks the removal to
// stop (it ends between two files, never in the middle of one) and happens
// once the removal has returned.
class CloseHold final : public QObject {
public:
    CloseHold(QWidget* window, std::stop_source stop) : window_(window), stop_(std::move(stop)) {
        window_->installEventFilter(this);
    }
    ~CloseHold() override {
        if (window_)
            window_->removeEventFilter(this);
    }
    CloseHold(const CloseHold&) = delete;
    CloseHold& operator=(const CloseHold&) = delete;

    bool Requested() const { return requested_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Close) {
            requested_ = true;
            stop_.request_stop();
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> window_;
    std::stop_source stop_;
    bool requested_ = false;
};

} // namespace

struct TScr_Wizard::RemovalState {
    platform::LinuxFileOperations realOps;
    platform::SymlinkShortcutMaker realLinks;
    platform::FileOperations* ops = &realOps;
    platform::ShortcutMaker* links = &realLinks;
    // A removal is on the stack; a second one waits for nothing, it is refused.
    bool running = false;
    // The running removal's stop: a close of the window requests it.
    std::stop_source stop;
    bool completed = true;
    // The folder chosen with "...", as bytes, and the text Edit1 shows for it.
    std::string altFolder;
    QString altFolderShown;
};

void TScr_Wizard::RemovalStateDeleter::operator()(RemovalState* state) const {
    delete state;
}

namespace {

TScr_Wizard::RemovalState&
StateOf(std::unique_ptr<TScr_Wizard::RemovalState, TScr_Wizard::RemovalStateDeleter>& removal) {
    if (!removal)
        removal.reset(new TScr_Wizard::RemovalState);
    return *removal;
}

} // namespace

DeleteOption TScr_Wizard::ChosenDeleteOption() const {
    if (rb1->isChecked())
        return DeleteOption::TrashWithShortcuts;
    if (rb4->isChecked())
        return DeleteOption::DeletePermanently;
    if (rb2->isChecked())
        return DeleteOption::DeleteWithShortcuts;
    if (rb5->isChecked())
        return DeleteOption::Shred;
    return DeleteOption::Trash;
}

std::string TScr_Wizard::AltFolderBytes() const {
    const QString shown = Edit1->text();
    if (shown.isEmpty())
        return {};
    if (Removal && !Removal->altFolder.empty() && shown == Removal->altFolderShown)
        return Removal->altFolder;
    return QFile::encodeName(shown).toStdString();
}

void TScr_Wizard::RequestRemovalStop() {
    if (Removal && Removal->running)
        Removal->stop.request_stop();
}

bool TScr_Wizard::RemovalRunning() const {
    return Removal && Removal->running;
}

bool TScr_Wizard::RemovalCompleted() const {
    return !Removal || Removal->completed;
}

void TScr_Wizard::SetRemovalOperations(platform::FileOperations* ops,
                                       platform::ShortcutMaker* links) {
    RemovalState& state = StateOf(Removal);
    state.ops = ops ? ops : &state.realOps;
    state.links = links ? links : &state.realLinks;
}

namespace {

// Runs one removal command with the window held still: the wizard takes no
// input, a close waits for the end, messages go through the message service.
// work gets the context; returns false when an error ended it (shown here).
template <typename Work>
bool RunGuarded(TScr_Wizard& window, TScr_Wizard::RemovalState& state,
                std::vector<std::string>& lines, const JournalHeader& header, Work work) {
    auto& messages = platform::MessageService::Instance();
    // Every act is journaled, so that the removal can be taken back;
    // without a journal nothing is removed.
    std::unique_ptr<JournalWriter> journal;
    try {
        journal = JournalWriter::Create(header);
    } catch (const JournalError& e) {
        messages.Error(&window, ShownText(std::string(e.what()) + "; nothing was removed"));
        return false;
    }
    JournaledOperations journaled(*state.ops, *state.links, *journal);
    state.running = true;
    const bool wasEnabled = window.JvWizard1->isEnabled();
    window.JvWizard1->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool completed = true;
    bool cancelled = false;
    std::optional<QString> error;
    {
        state.stop = std::stop_source();
        if (window.ClosingDown())
            state.stop.request_stop(); // removes nothing more
        CloseHold hold(&window, state.stop);
        RemovalHooks hooks;
        hooks.message = [&window, &messages](const std::string& text, const std::string& reason) {
            // The box waits for the user, not the user for the run. The
            // system's reason stands behind the box's details.
            QApplication::restoreOverrideCursor();
            messages.MessageWithDetails(&window, ShownText(text), ShownText(reason));
            QApplication::setOverrideCursor(Qt::WaitCursor);
        };
        // A close let in here is held back, and stops the run.
        hooks.pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
        RemovalContext ctx{window.FoundFiles, lines, journaled, journaled, hooks};
        ctx.Stop = state.stop.get_token();
        ctx.Journal = journal.get();
        try {
            work(ctx);
        } catch (const Cancelled&) {
            completed = false;
            cancelled = true;
        } catch (const platform::FileOperationError& e) {
            completed = false;
            error = ShownText(e.what());
        } catch (const platform::LinkObjectError& e) {
            completed = false;
            error = ShownText(e.what());
        } catch (const std::exception& e) {
            completed = false;
            error = ShownText(e.what());
        }
        cancelled = cancelled || hold.Requested();
    }
    journal->DiscardIfEmpty();
    QApplication::restoreOverrideCursor();
    window.JvWizard1->setEnabled(wasEnabled);
    state.running = false;
    if (error && !cancelled)
        messages.Error(&window, *error);
    if (cancelled && !window.ClosingDown())
        window.close(); // the close the run held back
    return completed;
}

// What the journal of a removal command opens with.
JournalHeader HeaderFor(const TScr_Wizard& window, const char* command, DeleteOption option,
                        const std::string& altFolder) {
    JournalHeader header;
    header.Command = command;
    header.FilesMode = window.FilesMode();
    header.Option = option;
    for (int i = 0; i < window.dirlijst->count(); ++i)
        header.Locations.push_back(window.LocationBytes(i));
    header.AltFolder = altFolder;
    return header;
}

// How often, at most, the list follows the store during "Delete selected".
constexpr qint64 kListFollowMs = 100;

QString FoundItemsText(int rows) {
    return QString::fromStdString(FillText(ResStrings::StatusFoundItems, {std::to_string(rows)}));
}

} // namespace

void TScr_Wizard::Button4Click(QObject*) {
    RemovalState& state = StateOf(Removal);
    if (state.running) {
        // A press that reached us while a removal pumps events: the one in
        // progress decides.
        state.completed = false;
        return;
    }
    state.completed = true;
    // The list shows no rows while a search fills the store.
    if (ListRowCount() == 0 || SearchRunning())
        return;

    RemovalSettings settings;
    settings.Option = ChosenDeleteOption();
    settings.AltFolder = AltFolderBytes();
    settings.FilesMode = FilesMode();

    std::vector<std::string> lines;
    const bool completed = RunGuarded(
        *this, state, lines, HeaderFor(*this, "removal run", settings.Option, settings.AltFolder),
        [this, &settings](RemovalContext& ctx) {
            RunRemoval(ctx, settings, KeyList); // KeyList: the run's seen set
        });
    state.completed = completed;
    if (ClosingDown())
        return; // the window is gone; nothing left to show

    // Whatever was removed is listed, also when an error ended the run.
    for (const std::string& line : lines)
        Memo1->appendPlainText(ShownText(line));
    // Row count and status follow the store, however the run ended.
    SetListRowCount(static_cast<int>(FoundFiles.Count()));
    gevonden->viewport()->update();
    SetStatusText(FoundItemsText(ListRowCount()));
    if (!completed)
        return;
    Button2->setEnabled(false);
    Button3->setEnabled(false);
    Button4->setEnabled(false);
}

void TScr_Wizard::Verwijdergeselecteerde1Click(QObject*) {
    RemovalState& state = StateOf(Removal);
    if (state.running)
        return;
    if (!Overzicht)
        Overzicht = new TOverzicht(this);
    Overzicht->Memo1->clear();
    if (FoundFiles.Count() == 0)
        return;

    // The rows selected now; each stands for the entry it shows now.
    std::vector<std::size_t> rows;
    if (!SearchRunning() && gevonden->selectionModel()) {
        const int shown = ListRowCount();
        for (const int row : gevonden->SelectedRows())
            if (row >= 0 && row < shown)
                rows.push_back(static_cast<std::size_t>(row));
    }

    SelectionHooks selection;
    selection.beforeRow = [this](std::size_t row) {
        if (QItemSelectionModel* model = gevonden->selectionModel())
            model->select(gevonden->model()->index(static_cast<int>(row), 0),
                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    };
    // The list follows the store as the rows go, a few times a second: a
    // new row count rebuilds the whole list, and doing that for every row
    // made a large selection take time in its square. Events run after every
    // row, so that the window keeps responding and a close stops the command.
    QElapsedTimer sinceShown;
    sinceShown.start();
    selection.afterRow = [this, &sinceShown] {
        if (sinceShown.hasExpired(kListFollowMs)) {
            SetListRowCount(static_cast<int>(FoundFiles.Count()));
            sinceShown.restart();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    };

    std::vector<std::string> lines;
    const DeleteOption option = ChosenDeleteOption();
    const bool completed =
        RunGuarded(*this, state, lines, HeaderFor(*this, "delete selected", option, {}),
                   [&](RemovalContext& ctx) { DeleteSelected(ctx, option, rows, selection); });
    if (ClosingDown())
        return;
    // The list and its status tell the truth, however the command ended.
    SetListRowCount(static_cast<int>(FoundFiles.Count()));
    if (gevonden->selectionModel())
        gevonden->selectionModel()->clearSelection();
    if (!completed) {
        // The window stays hidden.
        SetStatusText(FoundItemsText(ListRowCount()));
        return;
    }
    for (const std::string& line : lines)
        Overzicht->Memo1->appendPlainText(ShownText(line));
    Overzicht->ShowInFront();
    gevonden->viewport()->update();
    SetStatusText(FoundItemsText(ListRowCount()));
}

bool TScr_Wizard::RunHeldStill(const std::function<void(const std::function<void()>& pump)>& work) {
    RemovalState& state = StateOf(Removal);
    state.running = true;
    state.stop = std::stop_source();
    const bool wasEnabled = JvWizard1->isEnabled();
    JvWizard1->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool cancelled = false;
    {
        CloseHold hold(this, state.stop);
        try {
            work([&state] {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                if (state.stop.stop_requested())
                    throw Cancelled();
            });
        } catch (const Cancelled&) {
            cancelled = true;
        } catch (...) {
            QApplication::restoreOverrideCursor();
            JvWizard1->setEnabled(wasEnabled);
            state.running = false;
            throw;
        }
        cancelled = cancelled || hold.Requested();
    }
    QApplication::restoreOverrideCursor();
    JvWizard1->setEnabled(wasEnabled);
    state.running = false;
    if (cancelled && !ClosingDown())
        close(); // the close held back
    return !cancelled;
}

void TScr_Wizard::JvWizardPage2Page(QObject*) {
    JvWizard1->NextButton()->setText(QStringLiteral("&Delete >"));
    // The button that brought the user here now removes files: the focus
    // goes to the chosen way of removal, so that a second Enter or Space
    // (a double press, a key held a moment too long) never starts a
    // removal the page has not even been seen for.
    for (QRadioButton* option : {rb1, rb2, rb3, rb4, rb5})
        if (option->isChecked() && option->isEnabled()) {
            option->setFocus(Qt::OtherFocusReason);
            return;
        }
    rb3->setFocus(Qt::OtherFocusReason);
}

void TScr_Wizard::JvWizardPage2BackButtonClick(QObject*, bool&) {
    JvWizard1->NextButton()->setText(QString::fromLatin1(WizardControl::kNextCaption));
}

void TScr_Wizard::JvWizardPage2NextButtonClick(QObject*, bool& Stop) {
    // Media mode groups by tags: a file the trash would take may hold other
    // bytes than the copy kept for its tags. The user says so once.
    if (!FilesMode() && !RemovalRunning() && !SearchRunning() && ListRowCount() > 0) {
        RemovalSettings settings;
        settings.Option = ChosenDeleteOption();
        settings.AltFolder = AltFolderBytes();
        settings.FilesMode = false;
        // Both copies of every pair are read, which can take a while: as in
        // the run, the window keeps drawing but takes no input, and a close
        // ends the count (and with it the run) before anything is removed.
        RemovalState& state = StateOf(Removal);
        std::optional<std::size_t> differing;
        const bool wasEnabled = JvWizard1->isEnabled();
        JvWizard1->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        state.running = true;
        state.stop = std::stop_source();
        {
            CloseHold hold(this, state.stop);
            try {
                differing = CountDifferingMediaRemovals(FoundFiles, settings, [&state] {
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                    if (state.stop.stop_requested())
                        throw Cancelled();
                });
            } catch (const Cancelled&) {
            }
        }
        state.running = false;
        QApplication::restoreOverrideCursor();
        JvWizard1->setEnabled(wasEnabled);
        if (!differing) {
            Stop = true;
            close(); // the close the count held back
            return;
        }
        if (*differing > 0) {
            const QString question = QString::fromStdString(
                FillText(ResStrings::AskMediaDiffers, {std::to_string(*differing)}));
            if (!platform::MessageService::Instance().AskYesNo(this, question)) {
                Stop = true;
                return;
            }
        }
    }
    Button4Click(Button4);
    // An error that ended the run keeps the wizard here.
    if (!RemovalCompleted())
        Stop = true;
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
    if (folder.isEmpty())
        return;
    RemovalState& state = StateOf(Removal);
    state.altFolder = QFile::encodeName(folder).toStdString();
    state.altFolderShown = ShownText(state.altFolder);
    Edit1->setText(state.altFolderShown);
}
