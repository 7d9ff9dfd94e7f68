#pragma once
#include <atomic>

// The three process-wide flags through which handlers that run in the middle
// of a long loop talk to that loop. Atomic because the engine's hashing
// workers read StopRequested and ClosingDown too.
//   StopRequested: the user pressed Stop; set by Stop, cleared when a run
//                  starts and when the main window is created.
//   ClosingDown:   the main window is closing; never cleared.
//   FilesMode:     compare by equal files (true) or by media tags (false);
//                  false at start, set by the Location page's Next.
struct ProcessFlags {
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> ClosingDown{false};
    std::atomic<bool> FilesMode{false};

    bool StopOrClosing() const { return StopRequested.load() || ClosingDown.load(); }
};

// The program's one set of flags.
inline ProcessFlags& Flags() {
    static ProcessFlags flags;
    return flags;
}
