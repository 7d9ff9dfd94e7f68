// A whole search through the Search page's own code, as a user starts it:
// the press of Search with a folder and the category "alle", to the list
// holding every row (the run), then to the list painted with them (the
// show: a large result must appear at once, not row by row). The page is
// shown, offscreen unless QT_QPA_PLATFORM says otherwise.
//   window_search_bench TREE [RUNS] [ROWS]
// Prints one line per run: rows, run and show times in ms. Then the show
// alone for a result of ROWS rows (default 100000) put in the store as a
// search leaves it. Run by hand or by bench/window_run.sh, which times
// quelvo-find on the same tree beside it.
#include "search/Crc32.h"
#include "search/SizeText.h"
#include "support/FakeMessageService.h"
#include "windows/AppWindows.h"
#include "windows/Wizard.h"
#include "windows/widgets/ResultListModel.h"
#include "windows/widgets/ResultListView.h"
#include "windows/widgets/SortedListBox.h"
#include "windows/widgets/WizardControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_search_bench TREE [RUNS]\n");
        return 2;
    }
    const QByteArray tree(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const int rows = argc > 3 ? std::atoi(argv[3]) : 100000;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::FakeMessageService messages;

    TScr_Wizard wizard;
    Scr_Wizard = &wizard;
    wizard.SetFilesMode(true);
    wizard.dirlijst->AddItem(QFile::decodeName(tree));
    wizard.extlijst->AddItem(QStringLiteral("alle"));
    wizard.JvWizard1->SetActivePage(wizard.JvWizardPage4);
    wizard.resize(900, 640);
    wizard.show();
    QApplication::processEvents();

    std::printf("rows  run-ms  show-ms\n");
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        wizard.Button1->click(); // returns when the run is over and the list filled
        const qint64 ran = clock.elapsed();
        // Everything the end of the run queued, then a paint of the list.
        QApplication::processEvents();
        wizard.gevonden->viewport()->repaint();
        const qint64 shown = clock.elapsed() - ran;
        std::printf("%d  %lld  %lld\n", wizard.ListRowCount(), static_cast<long long>(ran),
                    static_cast<long long>(shown));
        std::fflush(stdout);
    }

    // A result of the given size, in groups of two, as the search leaves
    // it: from the filled store to the list painted.
    wizard.SetListRowCount(0);
    wizard.FoundFiles.Clear();
    wizard.gevonden->ListModel()->RemoveAllColumns();
    for (int i = 0; i < rows; ++i) {
        quelvo::Zoek_Rec rec;
        rec.FileName = "/srv/archive/photos/" + std::to_string(i / 1000) + "/IMG_" +
                       std::to_string(i) + ".jpg";
        rec.Size = 1000000u + static_cast<unsigned>(i / 2);
        rec.SizeText = quelvo::SizeText(rec.Size);
        rec.Crc = quelvo::CrcText(static_cast<std::uint32_t>(i / 2) * 2654435761u);
        rec.HasKey = true;
        rec.Key.low = static_cast<std::uint64_t>(i / 2);
        wizard.FoundFiles.Append(std::move(rec));
    }
    QElapsedTimer clock;
    clock.start();
    wizard.SetListRowCount(static_cast<int>(wizard.FoundFiles.Count()));
    wizard.gevonden->ListModel()->AddLayoutColumns(true);
    QApplication::processEvents();
    wizard.gevonden->viewport()->repaint();
    std::printf("show of %d rows: %lld ms\n", wizard.ListRowCount(),
                static_cast<long long>(clock.elapsed()));
    return 0;
}
