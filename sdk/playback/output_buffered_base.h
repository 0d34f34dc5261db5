// The base of output devices: it answers the output interface on top of a
// few primitives of the device (open with a format, how many frames it can
// take, write frames, how many are still queued, flush and force play). It
// holds back audio the device cannot take yet, and on a change of stream
// format lets the device drain before it reopens it with the new format.
//
// One thread (the output's own) drives every operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/output.h"

// Frames handed to the device: frames × channels interleaved samples.
struct output_chunk_view {
    std::size_t frames = 0;
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    uint32_t channel_mask = 0;
    const audio_sample* samples = nullptr;
};

class output_buffered_base : public output_v7 {
public:
    // Channels 1 to 256, rate 1000 to 20,000,000 Hz.
    static bool is_valid_format(const audio_chunk_format& format);

    // Takes the chunk: in the current format, writes what the device can take
    // now and holds back the rest (replacing what was held back, which the
    // caller lets drain first by waiting for update). In another format,
    // which becomes the current one, holds back all of it. A format outside
    // is_valid_format: exception_io_data, nothing changed.
    void process_samples(const audio_chunk& chunk) override;
    // As process_samples, but writes only what fits now and holds nothing
    // back; returns the frames taken (0 at a change of format).
    std::size_t process_samples_v2(const audio_chunk& chunk) override;
    // Frames the device can take after the held-back ones were written; 0
    // while it must wait (also while it drains before a change of format);
    // all ones while there is no valid format yet, so that the first chunk
    // can come.
    uint64_t update_v2() override;
    void update(bool& ready) override { ready = update_v2() != 0; }
    // Held-back frames at the current rate plus the device's queue at the
    // rate it is open with.
    double get_latency() override;
    // The end of the stream: the device plays everything once what is held
    // back has been written.
    void force_play() override;
    void flush() override;
    void flush_changing_track() override;

    // Neutral answers of the later interface generations.
    bool want_track_marks() override { return false; }
    void on_track_mark() override {}
    void enable_fading(bool) override {}
    unsigned get_forced_sample_rate() override { return 0; }
    void get_injected_dsps(dsp_chain_config&) override {}
    platform::event* get_trigger_event() override { return nullptr; }
    bool is_progressing() override { return true; }
    uint32_t get_forced_channel_mask() override { return 0; }
    // Devices that want to know what plays override it.
    void hint_source(const service_ptr&) override {}

protected:
    output_buffered_base() = default;
    ~output_buffered_base() = default;

    // The device's primitives, called only from the operations above.
    // At the start of every update.
    virtual void on_update() = 0;
    // Frames no more than the last can_write_samples allowed.
    virtual void write(const output_chunk_view& chunk) = 0;
    // Frames the device can take now.
    virtual std::size_t can_write_samples() = 0;
    // Frames written but not yet played.
    virtual std::size_t get_buffered_samples() = 0;
    virtual void on_flush() = 0;
    virtual void on_flush_changing_track() = 0;
    // (Re)opens the device with the format; nothing is queued in it then.
    virtual void open(const audio_chunk_format& format) = 0;
    // Plays what is queued even below the device's start threshold.
    virtual void on_force_play() = 0;

private:
    // Tests the chunk's format and makes it current; false when it differs
    // from the format before.
    bool accept_format(const audio_chunk& chunk);
    // Writes up to frames frames of samples in the current format.
    std::size_t write_frames(const audio_sample* samples, std::size_t frames);
    std::size_t pending_frames() const;
    void tell_force_play();
    void forget();

    std::vector<audio_sample> m_pending; // interleaved, in the current format
    std::size_t m_pending_read = 0;      // samples of m_pending already written
    uint64_t m_can_write = 0;            // frames, from the last update
    audio_chunk_format m_format;         // current
    audio_chunk_format m_open_format;    // the device's
    bool m_eos = false;                  // force_play asked for
    bool m_force_play_sent = false;      // the device was told
};
