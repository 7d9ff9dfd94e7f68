#pragma once
#include "platform/SystemText.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace quelvo {

// Whether an open failed for want of descriptors: the process's own limit
// (EMFILE) or the whole system's (ENFILE). Neither says anything about the
// file; the same open may well work a moment later.
inline bool OutOfDescriptors(int err) {
    return err == EMFILE || err == ENFILE;
}

// Waits a moment before an open refused for want of descriptors is tried
// again: the other threads of a search hold theirs only for a batch of
// reads. attempt counts from 0; false once the waits (about a second in
// all) are used up and the open should be given up.
inline bool WaitForDescriptors(unsigned attempt) {
    constexpr unsigned kAttempts = 10; // 1 + 2 + ... + 512 ms
    if (attempt >= kAttempts)
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1u << attempt));
    return true;
}

// The limit on open files the process has now (the soft one, which a
// search raises to the hard one), or 0 when it cannot tell.
inline rlim_t OpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return limit.rlim_cur;
}

// What ends a search that could not open path for want of descriptors,
// even after waiting for them: leaving the file out would leave its twins
// out of the result without a word worth more than a warning.
inline std::runtime_error DescriptorsExhausted(const std::string& path, int err) {
    std::string text = path + ": cannot be opened (" + platform::SystemText(err) + ")";
    if (const rlim_t limit = OpenFileLimit(); limit > 0 && err == EMFILE)
        text += "; at most " + std::to_string(limit) + " files may be open at once (ulimit -Hn)";
    text += ". The search stops here rather than leave it out, and its twins with it; raise the "
            "limit on open files and search again.";
    return std::runtime_error(text);
}

} // namespace quelvo
