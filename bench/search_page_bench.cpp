// How the Search page answers while a run works on a large tree, with the
// pump interval a user gets: the longest wait of an event queued while the
// walk goes on and while the large files are read (a run left to finish),
// and the time from a Stop pressed while they are read to the end of the
// run (a second run).
//   search_page_bench [FILES] [HUGE_MIB] [RUNS]
// Defaults: 10000 small files, four files of 32 MiB, 3 runs. Offscreen unless
// QT_QPA_PLATFORM says otherwise. Run by hand: times are measured, never
// asserted.
#include "support/FakeMessageService.h"
#include "windows/AppWindows.h"
#include "windows/Wizard.h"
#include "windows/widgets/SortedListBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void Write(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 ||
        ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

struct Figures {
    qint64 walkGap = 0, readGap = 0, stopToEnd = -1, total = 0;
    int walkingEvents = 0;
};

// stop: press Stop at the first event after the walk, while the large files
// are read; otherwise let the run finish.
Figures OneRun(TScr_Wizard& wizard, bool stop) {
    Figures f;
    QElapsedTimer clock;
    qint64 last = -1, pressedAt = -1;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        const qint64 now = clock.elapsed();
        const bool walking = wizard.ScannerWalking;
        if (last >= 0) {
            qint64& gap = walking ? f.walkGap : f.readGap;
            gap = std::max(gap, now - last);
        }
        last = now;
        f.walkingEvents += walking ? 1 : 0;
        if (stop && !walking && pressedAt < 0) { // the walk is over: the files are read
            pressedAt = now;
            wizard.Button1->click();
            watch.stop();
        }
    });
    watch.start();
    clock.start();
    wizard.Button1->click();
    f.total = clock.elapsed();
    watch.stop();
    if (pressedAt >= 0)
        f.stopToEnd = f.total - pressedAt;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int hugeMib = argc > 2 ? std::atoi(argv[2]) : 32;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::FakeMessageService messages;

    QTemporaryDir tree;
    const std::string base = QFile::encodeName(tree.path()).toStdString() + "/big";
    // Distinct sizes: the walk is the work, the passes find nothing there.
    for (int i = 0; i < files; ++i)
        Write(base + "/d" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".txt",
              std::string(static_cast<std::size_t>(i + 1), 'c'));
    // Equal sizes and first bytes: read whole.
    std::string body(static_cast<std::size_t>(hugeMib) << 20, 'h');
    for (int i = 0; i < 4; ++i) {
        body.back() = static_cast<char>('0' + i);
        Write(base + "/huge" + std::to_string(i) + ".txt", body);
    }

    TScr_Wizard wizard;
    Scr_Wizard = &wizard;
    wizard.SetFilesMode(true);
    wizard.dirlijst->AddItem(QFile::decodeName(QByteArray::fromStdString(base)));
    wizard.extlijst->AddItem(QStringLiteral("alle"));

    std::printf("%d files, 4 x %d MiB; times in ms\n", files, hugeMib);
    std::printf("run  kind      events-while-walking  longest-gap-walking  longest-gap-reading  "
                "stop-to-end  whole-run\n");
    for (int run = 1; run <= runs; ++run) {
        for (const bool stop : {false, true}) {
            const Figures f = OneRun(wizard, stop);
            std::printf("%3d  %-8s  %20d  %19lld  %19lld  %11lld  %9lld\n", run,
                        stop ? "stopped" : "whole", f.walkingEvents,
                        static_cast<long long>(f.walkGap), static_cast<long long>(f.readGap),
                        static_cast<long long>(f.stopToEnd), static_cast<long long>(f.total));
        }
    }
    return 0;
}
