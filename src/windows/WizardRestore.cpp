// "Restore last removal..." in the File menu: the last removal, taken back
// from its journal.
#include "platform/gui/ByteText.h"
#include "platform/gui/MessageService.h"
#include "removal/Journal.h"
#include "removal/Restore.h"
#include "windows/Scr_Overzicht.h"
#include "windows/Wizard.h"

#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <vector>

using quelvo::JournalAct;
using quelvo::JournalFile;
using quelvo::JournalRun;
using quelvo::ReadJournals;
using quelvo::RestoreOutcome;
using quelvo::RestoreRun;
using quelvo::RunSummary;
using quelvo::SummaryOf;

namespace {

// One line for each name or part: the question's own line breaks are the
// only ones it shows.
QString Shown(const std::string& bytes) {
    return platform::DisplayLineOfBytes(bytes);
}

// What happened to a file, as the question lists it.
std::string FateOf(const JournalFile& file) {
    std::string fate;
    for (const JournalAct& act : file.Acts) {
        if (act.Act == "link" || act.Act == "copy")
            continue;
        fate = act.Completed ? act.Outcome : "interrupted";
    }
    return fate;
}

// The question before a restore (or the word that nothing is left to put
// back): when, how, and the files the run took.
QString Question(const JournalRun& run, const QString& ask) {
    const RunSummary summary = SummaryOf(run);
    QString text = ask + QStringLiteral("\n\n%1, %2: %3 files removed, %4 of "
                                        "them can be put back from the trash.\n")
                             .arg(Shown(run.Time), Shown(run.Option))
                             .arg(summary.Removed)
                             .arg(summary.Restorable);
    constexpr std::size_t kShown = 15;
    std::size_t listed = 0;
    for (const JournalFile& file : run.Files) {
        const std::string fate = FateOf(file);
        if (fate.empty())
            continue;
        if (listed++ < kShown)
            text += QStringLiteral("\n") + Shown(file.Path) + QStringLiteral(" (") + Shown(fate) +
                    QStringLiteral(")");
    }
    if (listed > kShown)
        text += QStringLiteral("\n... and %1 more").arg(listed - kShown);
    return text;
}

// The newest run before the last that can be restored from here: its
// journal readable, its removal over, something of it still to put back.
const JournalRun* EarlierRun(const std::vector<JournalRun>& runs) {
    for (auto run = runs.rbegin() + 1; run < runs.rend(); ++run)
        if (run->Usable() && !run->Running && !SummaryOf(*run).NothingLeft())
            return &*run;
    return nullptr;
}

} // namespace

void TScr_Wizard::HerstelLaatste1Click(QObject*) {
    auto& messages = platform::MessageService::Instance();
    if (RemovalRunning())
        return;
    std::vector<JournalRun> runs = ReadJournals();
    if (runs.empty()) {
        messages.Message(this, QStringLiteral("There is no removal to restore."));
        return;
    }
    const JournalRun* chosen = &runs.back();
    QString ask = QStringLiteral("Restore the last removal?");
    if (!chosen->Usable()) {
        const QString why = QStringLiteral("The journal %1 %2; the last removal cannot be "
                                           "restored.")
                                .arg(Shown(chosen->File), Shown(chosen->Error));
        // The runs before it are not lost with it: the newest of them that
        // can still be restored is offered.
        chosen = EarlierRun(runs);
        if (!chosen) {
            messages.Error(this, QStringLiteral("The journal %1 %2; nothing was restored.")
                                     .arg(Shown(runs.back().File), Shown(runs.back().Error)));
            return;
        }
        ask =
            why + QStringLiteral("\n\nRestore the removal before it (%1)?").arg(Shown(chosen->Id));
    } else if (!chosen->Running && SummaryOf(*chosen).NothingLeft()) {
        // Restored already (or its files left the trash): asked again, it
        // would only tell that each file is back. The user who restores a
        // second time is told so and offered the run before it that still
        // has something to put back.
        const QString why = QStringLiteral("Nothing of the last removal (%1) is left to put back: "
                                           "it has been restored already, or none of its files "
                                           "is in the trash.")
                                .arg(Shown(chosen->Id));
        chosen = EarlierRun(runs);
        if (!chosen) {
            // Told with what became of its files (deleted, shredded, ...).
            messages.Message(this, Question(runs.back(), why));
            return;
        }
        ask = why + QStringLiteral("\n\nRestore the newest removal before it that still has "
                                   "something to put back (%1)?")
                        .arg(Shown(chosen->Id));
    }
    const JournalRun& run = *chosen;
    if (run.Running) {
        messages.Error(this, QStringLiteral("The removal %1 is still going on; restore it once "
                                            "it has ended.")
                                 .arg(Shown(run.Id)));
        return;
    }
    if (!messages.AskYesNo(this, Question(run, ask)))
        return;

    QStringList lines;
    for (const std::string& problem : run.Problems)
        lines << Shown(problem);
    // Between two files the window draws and a close is heard: a restore of
    // many files must not freeze it. A close ends the restore there; what is
    // left stays in the trash, and a later restore of the run takes it back.
    RestoreOutcome outcome;
    if (!RunHeldStill([&](const std::function<void()>& pump) {
            outcome = RestoreRun(
                run, false, [&lines](const std::string& line) { lines << Shown(line); }, pump);
        }))
        return;
    if (!outcome.AllBack())
        lines << QStringLiteral("%1 files could not be put back.").arg(outcome.NotRestored);

    if (!Hersteld) {
        Hersteld = new TOverzicht(this);
        Hersteld->setObjectName(QStringLiteral("Hersteld"));
        Hersteld->setWindowTitle(QStringLiteral("Restored files"));
    }
    Hersteld->Memo1->clear();
    for (const QString& line : lines)
        Hersteld->Memo1->appendPlainText(line);
    Hersteld->ShowInFront();
}
