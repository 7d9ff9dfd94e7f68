#pragma once
#include <stop_token>

namespace quelvo {

// The user stopped the work: a Stop press, a closing window, Ctrl+C. Thrown
// between two steps, never in the middle of one, by whatever polls the run's
// stop token; whoever started the work catches it and winds down quietly.
// Not an error: it carries no text and is no std::exception.
struct Cancelled {};

inline void ThrowIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw Cancelled{};
}

} // namespace quelvo
