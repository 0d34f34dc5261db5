// The transfer-speed estimate.
#include "plugins/video/tasks/list/transfer_speed.h"

#include <chrono>

MillisecondClock SteadyMilliseconds() {
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
}

TransferSpeed::TransferSpeed(MillisecondClock clock) : m_timer(std::move(clock)) {
    m_timer.Start();
}

void TransferSpeed::AddSample(int64_t total) {
    if (total < m_lastTotal || !m_timer.Running()) return;
    // A sample is the bytes added and the time taken since the last accepted one. Restarting the
    // timer right after makes each millisecond count once, either in a sample or as current
    // silence.
    m_samples.emplace_back(total - m_lastTotal, m_timer.ElapsedMs());
    m_timer.Start();
    m_lastTotal = total;
    if (m_samples.size() > kMaxSamples) m_samples.pop_front();
    Trim();
}

void TransferSpeed::Trim() {
    int64_t window = m_timer.ElapsedMs();
    for (const auto& sample : m_samples) window += sample.second;
    while (window > kWindowMs && !m_samples.empty()) {
        window -= m_samples.front().second;
        m_samples.pop_front();
    }
}

std::optional<int64_t> TransferSpeed::Speed() {
    // The count is tested before Trim, so a call that trims below three still gives a figure and
    // the next gives none.
    if (m_samples.size() < 3) return std::nullopt;
    if (m_timer.Running()) Trim();
    int64_t bytes = 0, ms = m_timer.ElapsedMs();
    for (const auto& [b, t] : m_samples) {
        bytes += b;
        ms += t;
    }
    if (ms == 0) return std::nullopt;
    // Multiplying first keeps the precision of the whole-number division: 3000 bytes over 4000 ms
    // give 750.
    return bytes * 1000 / ms;
}
