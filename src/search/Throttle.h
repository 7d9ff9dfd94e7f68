#pragma once
#include <chrono>

namespace quelvo {

// How often the engine lets its caller's events run during long work: the
// window stays responsive and Stop takes effect at once.
inline constexpr std::chrono::milliseconds kPumpInterval{15};

// Lets a recurring action (pumping events, redrawing progress) through at
// most once per interval. A new throttle lets the first call through;
// Restart() makes the next one wait a whole interval.
class Throttle {
public:
    using Clock = std::chrono::steady_clock;

    explicit Throttle(Clock::duration interval = kPumpInterval) : interval_(interval) {}

    // True, and the interval starts again, when it has passed since the
    // last true.
    bool Due() {
        const Clock::time_point now = Clock::now();
        // The steady clock counts from boot: "never" is told by the flag,
        // not by a time, or the first call after a recent boot would wait.
        if (started_ && now - last_ < interval_)
            return false;
        last_ = now;
        started_ = true;
        return true;
    }

    void Restart() {
        last_ = Clock::now();
        started_ = true;
    }

private:
    Clock::duration interval_;
    Clock::time_point last_{};
    bool started_ = false;
};

} // namespace quelvo
