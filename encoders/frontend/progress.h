// The progress line of every sample loop: redrawn in place on standard error
// at most every 100 ms, copied into the terminal title at most every 400 ms,
// and closed by a summary line through the Log. One meter per loop, used by
// the loop's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// "h:mm:ss.mmm" or "m:ss.mmm"; negative, infinite and NaN give 0, anything
// above 99:59:59 is clamped to it. Milliseconds are cut, not rounded.
std::string formatDuration(double seconds);

class ProgressMeter {
public:
    // What the meter reads and writes; the defaults are the system clock,
    // standard error, the terminal title and the Log.
    struct Environment {
        std::function<int64_t()> clock; // 100-ns units
        std::function<void(const std::string&)> write;
        std::function<void(const std::string&)> setTitle;
        std::function<void(const std::string&)> log;
        bool stderrValid;
        bool consoleVisible;
        std::string programName; // title prefix
    };
    static Environment systemEnvironment();

    // total is -1 when unknown. showETA is false for playback.
    ProgressMeter(bool verbose, int64_t total, uint32_t rate, bool showETA,
                  Environment env = systemEnvironment());

    // Composes the line for position (frames) and draws it when due.
    void update(uint64_t position);
    // Draws the last line even when not due, ends it, and logs the summary.
    void finish(uint64_t position);

    const std::string& line() const { return m_line; }

private:
    void setLine(const std::string& line);
    void flush();
    uint32_t msClock() const { return static_cast<uint32_t>(m_env.clock() / 10000); }

    Environment m_env;
    uint32_t m_interval = 100;
    uint32_t m_lastTitleTime;
    uint32_t m_lastLineTime;
    std::string m_line;
    bool m_verbose;
    int64_t m_total;
    uint32_t m_rate;
    std::string m_totalText;
    int64_t m_startTime;
    bool m_showETA;
};
