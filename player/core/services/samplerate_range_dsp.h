// A DSP that keeps the stream's sample rate inside 1,000 to 200,000 Hz:
// rates inside pass unchanged; others go through one resampler to the
// nearest rate reached by halving or doubling. Found by its GUID in chain
// configurations that name it.
#pragma once

#include "sdk/playback/dsp_chain.h"

#include <memory>

inline constexpr GUID samplerate_range_dsp_guid = {
    0x05FB38FA, 0x3801, 0x4B88, {0x9D, 0xBF, 0x03, 0x70, 0x06, 0x63, 0xEC, 0xDB}};

// The rate the DSP converts to: halved while above 200,000, then doubled
// while below 1,000.
uint32_t samplerate_range_target(uint32_t rate);

class samplerate_range_dsp : public dsp_v2 {
public:
    void run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags) override;
    void run_abortable(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                       tamberlyne_io::abort_callback& abort) override;
    void flush() override;
    double get_latency() override { return m_latency; }
    bool need_track_change_mark() override;

private:
    // True keeps the chunk; false: its output already stands in its place.
    bool on_chunk(audio_chunk& chunk, tamberlyne_io::abort_callback& abort);
    void drain(uint32_t flags, tamberlyne_io::abort_callback& abort);
    void insert_output(dsp_chunk_list_impl& output);

    dsp_chunk_list* m_list = nullptr;
    std::size_t m_position = 0;
    metadb_handle_ptr m_track;
    // Made anew for each format, so that the old chain never sees new audio.
    std::unique_ptr<dsp_manager> m_inner = std::make_unique<dsp_manager>();
    bool m_resampling = false;
    double m_latency = 0;
    uint32_t m_rate = 0;
    uint32_t m_target = 0;
};

class samplerate_range_dsp_entry : public dsp_entry_hidden {
public:
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) override;
    GUID get_guid() override { return samplerate_range_dsp_guid; }
};
