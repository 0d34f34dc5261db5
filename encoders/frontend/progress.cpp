// The progress line, the terminal title and the loop summary.
#include "encoders/frontend/progress.h"

#include "encoders/frontend/log.h"
#include "encoders/sources/strutil.h"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

std::string formatDuration(double x) {
    // Must come before the conversions to int, which are undefined for NaN and for values out of
    // range.
    if (!std::isfinite(x) || x < 0) x = 0;
    if (x > 359999) x = 359999;
    // Each step removes the larger unit from x: 3725.5 gives h = 1 and leaves 125.5, then m = 2
    // and leaves 5.5, then s = 5 and ms = 500, printed as "1:02:05.500".
    int h = static_cast<int>(x / 3600);
    x -= 3600.0 * h;
    int m = static_cast<int>(x / 60);
    x -= 60.0 * m;
    int s = static_cast<int>(x);
    int ms = static_cast<int>((x - s) * 1000);
    if (h) return formatString("%d:%02d:%02d.%03d", h, m, s, ms);
    return formatString("%d:%02d.%03d", m, s, ms);
}

ProgressMeter::Environment ProgressMeter::systemEnvironment() {
    Environment env;
    env.clock = [] {
        using namespace std::chrono;
        // Nanoseconds divided by 100 give the 100-ns units the meter expects; msClock divides
        // these by 10000, and the elapsed times by 10000000 for seconds.
        return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    };
    env.write = [](const std::string& text) { consoleWrite(stderr, text); };
    env.setTitle = [](const std::string& title) { setConsoleTitle(title); };
    env.log = [](const std::string& text) { logMessage("%s", text.c_str()); };
    // F_GETFD fails only on a descriptor that is not open, so this detects a run started with
    // standard error closed.
    env.stderrValid = ::fcntl(STDERR_FILENO, F_GETFD) != -1;
    env.consoleVisible = isConsole(stderr);
    env.programName = programName();
    return env;
}

ProgressMeter::ProgressMeter(bool verbose, int64_t total, uint32_t rate, bool showETA, Environment env)
    : m_env(std::move(env)), m_verbose(verbose), m_total(total), m_rate(rate), m_showETA(showETA) {
    // The env parameter has been moved from, so the clock is read through m_env. Starting both
    // timers at the present time holds back the first line until the interval has passed.
    m_lastTitleTime = m_lastLineTime = msClock();
    m_startTime = m_env.clock();
    if (total >= 0) m_totalText = formatDuration(rate ? double(total) / rate : 0.0);
}

void ProgressMeter::update(uint64_t position) {
    // Skips the formatting work in the sample loop when the line has nowhere to appear.
    if (!((m_verbose && m_env.stderrValid) || m_env.consoleVisible)) return;
    double processed = m_rate ? double(position) / m_rate : 0.0;
    double elapsed = double(m_env.clock() - m_startTime) / 10000000.0;
    double speed = elapsed > 0 ? processed / elapsed : 0.0;
    // A negative total means the length is unknown, so neither a percentage nor a remaining time
    // can be formed.
    if (m_total < 0) {
        setLine(formatString("\r%s (%.1fx)   ", formatDuration(processed).c_str(), speed));
        return;
    }
    double percent = m_total ? double(position) * 100.0 / double(m_total) : 0.0;
    // Scales the time spent by the work left: 110250 of 441000 frames in 2 s gives (4 - 1) * 2 = 6
    // s. Past the total the result is negative, which formatDuration shows as 0.
    double eta = position > 0 ? (double(m_total) / double(position) - 1) * elapsed : 0.0;
    if (m_showETA)
        setLine(formatString("\r[%.1f%%] %s/%s (%.1fx), ETA %s  ", percent, formatDuration(processed).c_str(),
                             m_totalText.c_str(), speed, formatDuration(eta).c_str()));
    else
        setLine(formatString("\r[%.1f%%] %s/%s (%.1fx)  ", percent, formatDuration(processed).c_str(),
                             m_totalText.c_str(), speed));
}

void ProgressMeter::setLine(const std::string& line) {
    // Kept even when it is not yet due, so that finish can still draw the latest state.
    m_line = line;
    uint32_t now = msClock();
    // Unsigned difference: the clock is cut to 32 bits and only differences count.
    if (now - m_lastLineTime > m_interval) {
        m_lastLineTime = now;
        flush();
    }
}

void ProgressMeter::flush() {
    if (!m_verbose) return;
    m_env.write(m_line);
    // Compares the time of the last drawn line, not the present time, so the title changes only
    // along with a line. A quiet meter has already returned and leaves the title alone.
    if (m_env.consoleVisible && m_lastLineTime - m_lastTitleTime > 4 * m_interval) {
        std::string title;
        for (char c : m_line)
            if (c != '\r') title += c;
        m_env.setTitle(m_env.programName + " " + title);
        m_lastTitleTime = m_lastLineTime;
    }
}

void ProgressMeter::finish(uint64_t position) {
    // Draws the line from the last update; position enters only the summary. The line break must
    // follow it so that later output starts on a fresh line.
    flush();
    if (m_verbose) m_env.write("\n");
    double elapsed = double(m_env.clock() - m_startTime) / 10000000.0;
    // Logged even when the meter is not verbose. An unknown total appears as -1.
    m_env.log(formatString("%lld/%lld samples processed in %s\n", static_cast<long long>(position),
                           static_cast<long long>(m_total), formatDuration(elapsed).c_str()));
}
