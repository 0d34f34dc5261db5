// Durations that stay exact across changes of sample rate: sample counts are
// summed per rate and turned into seconds only when asked (sum of count /
// rate). A plain value, owned by one thread at a time.
#pragma once

#include <cstdint>
#include <map>

#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/dsp.h"

namespace tlyn {

class duration_counter {
public:
    // Chunks without a rate or without samples add nothing.
    void add(uint32_t rate, uint64_t samples) {
        if (rate != 0 && samples != 0) m_counts[rate] += samples;
    }
    void add(const audio_chunk& chunk) { add(chunk.get_sample_rate(), chunk.get_sample_count()); }
    void add(const dsp_chunk_list& list) {
        for (std::size_t i = 0, n = list.get_count(); i < n; ++i)
            add(*list.get_item(i));
    }
    // Takes samples of a rate away again; false (nothing changed) when fewer
    // were counted at that rate.
    bool subtract(uint32_t rate, uint64_t samples) {
        if (rate == 0 || samples == 0) return true;
        auto it = m_counts.find(rate);
        if (it == m_counts.end() || it->second < samples) return false;
        if ((it->second -= samples) == 0) m_counts.erase(it);
        return true;
    }
    void reset() { m_counts.clear(); }
    bool empty() const { return m_counts.empty(); }

    double seconds() const {
        double total = 0;
        for (const auto& [rate, count] : m_counts)
            total += static_cast<double>(count) / rate;
        return total;
    }

private:
    std::map<uint32_t, uint64_t> m_counts;
};

} // namespace tlyn
