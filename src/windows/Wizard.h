#pragma once
// moc cannot parse the standard library's concepts these pull in.
#ifndef Q_MOC_RUN
#include "removal/DeleteOption.h"
#include "search/FoundFiles.h"
#include "search/KeyList.h"
#endif

#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

using quelvo::DeleteOption;
using quelvo::FoundFiles;
using quelvo::KeyList;

class QAction;
class QCheckBox;
class ElidedLabel;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class ResultListView;
class SortedListBox;
class TOverzicht;
class WizardControl;
class WizardPage;
class WizardRouteMap;
namespace platform {
class FileOperations;
class ShortcutMaker;
} // namespace platform

// The main window: a wizard that leads from the locations to search, through
// the kinds of files, to the search and its result, and on to the removal of
// the duplicates.
class TScr_Wizard : public QMainWindow {
    Q_OBJECT
public:
    explicit TScr_Wizard(QWidget* parent = nullptr);
    ~TScr_Wizard() override;

    // Wizard and pages.
    WizardControl* JvWizard1;
    WizardRouteMap* JvWizardRouteMapSteps1;
    WizardPage* JvWizardPage1; // Location selection
    WizardPage* JvWizardPage3; // Filetype Selection
    WizardPage* JvWizardPage4; // Search
    WizardPage* JvWizardPage2; // Delete Options
    WizardPage* JvWizardPage5; // Result Page
    WizardPage* JvWizardPage6; // Search options (disabled for good)

    // Main menu.
    QMenuBar* JvMainMenu1;
    QMenu* Bestand1;
    QAction* HerstelLaatste1; // "Restore last removal..."
    QAction* Afsluiten1;
    QMenu* Help1;
    QAction* Info1;

    // Location page.
    QPushButton* JvButton1;
    QPushButton* JvButton2;
    SortedListBox* dirlijst;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QCheckBox* chkRecursive;

    // Filetypes page.
    QPushButton* JvButton3;
    QPushButton* JvButton4;
    SortedListBox* extlijst;

    // Search options page (never reachable; its controls affect nothing).
    QCheckBox* chkSize;
    QCheckBox* chkCrc;

    // Media criteria, set by the criteria window's "Ok".
    bool UseArtist = false;
    bool UseSong = false;
    bool UseAlbum = false;
    bool UseYear = false;

    // The result store and the key texts of the current search.
    ::FoundFiles FoundFiles;
    ::KeyList KeyList;

    // The folders of dirlijst as the file system names them (raw bytes):
    // the text shown may not hold every byte of an odd name.
    std::string LocationBytes(int row) const;

    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);

    // Comparison mode: equal files (true) or media tags (false). False until
    // the Location page's Next sets it; the result list reads it for every
    // row it draws.
    bool FilesMode() const { return filesMode_; }
    void SetFilesMode(bool on);
    // The window is closing (FormClose; never cleared): a run in progress
    // has been told to stop, and nothing new starts or is shown.
    bool ClosingDown() const { return closingDown_; }

    void JvButton1Click(QObject* Sender);
    void JvButton2Click(QObject* Sender);
    void JvButton3Click(QObject* Sender);
    void JvButton4Click(QObject* Sender);

    void JvWizardPage1NextButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage1FinishButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage3NextButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage3FinishButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage4BackButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage4NextButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage4FinishButtonClick(QObject* Sender, bool& Stop);
    void JvWizard1CancelButtonClick(QObject* Sender);

    void Afsluiten1Click(QObject* Sender);
    // Shows what the last removal took and, after a Yes, puts it back; the
    // outcome is listed in a window like "Deleted files".
    void HerstelLaatste1Click(QObject* Sender);
    // That window, made on first use.
    TOverzicht* Hersteld = nullptr;
    void Info1Click(QObject* Sender);

    // -- Search page --
    ResultListView* gevonden;
    QStatusBar* StatusBar1;
    ElidedLabel* StatusPanel; // the status bar's single panel
    QWidget* Panel1;
    QPushButton* Button1; // "Search" / "Stop" / "Start"
    QPushButton* Button2; // "Print list..."
    QPushButton* Button3; // "Save list..."
    QPushButton* Button4; // "Delete double": never shown
    QMenu* PopupMenu1;
    QAction* Openfolder1;
    QAction* Open1;
    QAction* dada1;
    QAction* N1;
    QAction* Verwijdergeselecteerde1;

    // True while the file scanner walks a location; Back and Next stay then.
    bool ScannerWalking = false;
    // Rows the result list shows now.
    int ListRowCount() const;
    void SetListRowCount(int rows);
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // Tells a walking scanner to stop (the window is closing).
    void AbortScanner();
    // A run is in progress, possibly on its way out after a Stop.
    bool SearchRunning() const;
    // Stop was pressed (or the window closed) since the last run started.
    bool StopRequested() const;
    // The longest stretch a run goes without letting events run; tests
    // shorten it to act at every chance.
    void SetSearchPumpInterval(std::chrono::milliseconds interval);

    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    // The scanner's folder, file and progress events are the engine's; the
    // window hears of them through the search's status texts and pumping.
    void JvSearchFile1Abort(QObject* Sender);
    void gevondenData(QObject* Sender, int Item, QString& Caption, QStringList& SubItems);
    void gevondenColumnClick(QObject* Sender, int Column);
    void Panel1Resize(QObject* Sender);
    void Openfolder1Click(QObject* Sender);
    void Open1Click(QObject* Sender);
    void dada1Click(QObject* Sender);
    void Verwijdergeselecteerde1Click(QObject* Sender);

    // Whatever the search run keeps between its events (scanner, state);
    // defined with the search handlers.
    struct SearchState;
    struct SearchStateDeleter {
        void operator()(SearchState* state) const;
    };
    std::unique_ptr<SearchState, SearchStateDeleter> Search;

    // -- removal pages --
    QRadioButton* rb1;
    QRadioButton* rb2;
    QRadioButton* rb3;
    QRadioButton* rb4;
    QRadioButton* rb5;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button7;
    QPlainTextEdit* Memo1;

    void JvWizardPage2Page(QObject* Sender);
    void JvWizardPage2BackButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage2NextButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage2FinishButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage5FinishButtonClick(QObject* Sender, bool& Stop);
    void JvWizardPage5BackButtonClick(QObject* Sender, bool& Stop);
    void Button7Click(QObject* Sender);

    // The option the radio buttons name now.
    DeleteOption ChosenDeleteOption() const;
    // The alternative folder as the file system names it; empty for none.
    std::string AltFolderBytes() const;
    // True while a removal (run or Delete selected) is in progress.
    bool RemovalRunning() const;
    // Whether the last removal run returned normally (not ended by an error).
    bool RemovalCompleted() const;
    // Tests put fakes in the way of the real file operations and links;
    // nullptr restores the real ones. Not owned.
    void SetRemovalOperations(platform::FileOperations* ops, platform::ShortcutMaker* links);

    // Whatever the removal keeps between its steps; defined with the
    // removal handlers.
    struct RemovalState;
    struct RemovalStateDeleter {
        void operator()(RemovalState* state) const;
    };
    std::unique_ptr<RemovalState, RemovalStateDeleter> Removal;

signals:
    // The main window has closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLocationPage();
    void BuildFiletypesPage();
    void BuildSearchPage();
    // One search, from the start checks to the exit actions.
    void RunSearch();
    // Asks the search or removal in progress, if any, to stop (through the
    // stop source each owns for its run).
    void RequestSearchStop();
    void RequestRemovalStop();
    // Runs work with the window held as during a removal (RemovalRunning()
    // is true): the wizard takes no input but keeps drawing, events run at
    // every call of the pump work is given, and a close makes the pump throw
    // quelvo::Cancelled and happens once work has returned. Returns false
    // when a close ended it.
    bool RunHeldStill(const std::function<void(const std::function<void()>& pump)>& work);
    void BuildDeleteOptionsPage();
    void BuildResultPage();
    void BuildSearchOptionsPage();
    void BuildMenu();
    void WirePageEvents();

    bool filesMode_ = false;
    bool closingDown_ = false;
};
