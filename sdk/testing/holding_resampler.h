// A stand-in resampler for tests: relabels every chunk to its rate (the
// samples stay) and holds the last chunk of each run back until a flagged
// flush, as a real resampler holds its filter's tail. Header only.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/dsp.h"

namespace tam_testing {

class holding_resampler : public dsp {
public:
    // rate 0 keeps each chunk's rate; run_flags, when given, receives the
    // flags of every run.
    explicit holding_resampler(uint32_t rate, std::vector<uint32_t>* run_flags = nullptr)
        : m_rate(rate), m_run_flags(run_flags) {}

    void run(dsp_chunk_list* list, const metadb_handle_ptr&, uint32_t flags) override {
        if (m_run_flags) m_run_flags->push_back(flags);
        if (m_held.get_count() > 0) {
            const audio_chunk& held = *m_held.get_item(0);
            audio_chunk_set_data(*list->insert_item(0), held.get_data(), held.get_sample_count(), held.get_format());
            m_held.remove_all();
        }
        for (std::size_t i = 0; i < list->get_count(); ++i)
            if (m_rate != 0) list->get_item(i)->set_sample_rate(m_rate);
        if ((flags & dsp::FLUSH) == 0 && list->get_count() > 0) {
            m_held.add_chunk(*list->get_item(list->get_count() - 1));
            list->remove_by_index(list->get_count() - 1);
        }
    }
    void flush() override { m_held.remove_all(); }
    double get_latency() override { return m_held.get_duration(); }
    bool need_track_change_mark() override { return false; }

private:
    uint32_t m_rate;
    std::vector<uint32_t>* m_run_flags;
    dsp_chunk_list_impl m_held;
};

} // namespace tam_testing
