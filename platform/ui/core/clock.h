// The clock of a thread's windows: message times, double clicks and timers.
#pragma once

#include <cstdint>

namespace ui {

// Monotonic milliseconds. Owner thread of the windows.
class clock {
public:
    virtual ~clock() = default;
    virtual uint64_t now_ms() const = 0;
    // True when time passes by itself, so the loop must be woken when a timer
    // falls due; a clock moved by hand (the test driver's) wakes nothing.
    virtual bool runs_by_itself() const = 0;
};

// CLOCK_MONOTONIC.
class monotonic_clock : public clock {
public:
    uint64_t now_ms() const override;
    bool runs_by_itself() const override { return true; }
};

// A clock that stands still until moved.
class manual_clock : public clock {
public:
    explicit manual_clock(uint64_t start_ms) : now_(start_ms) {}
    uint64_t now_ms() const override { return now_; }
    bool runs_by_itself() const override { return false; }
    void set(uint64_t ms) { now_ = ms; }
    void advance(uint64_t ms) { now_ += ms; }

private:
    uint64_t now_;
};

} // namespace ui
