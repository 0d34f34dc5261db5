// The playback engine's back half: pushes decoded chunks through the
// engine's DSP chain, writes what comes out to the output as far as the
// output takes it, marks track ends and the end of the stream, flushes on
// seeks, applies volume and pause, keeps the counters from which the engine
// computes the played position, and tells the engine's callback what the
// output did (for the visualisation capture).
//
// Lives on the playback thread; only set_dsp_config is called from the main
// thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "player/playback/engine/dsp_manager.h"
#include "player/playback/engine/duration_counter.h"
#include "player/playback/output/output_helper.h"
#include "sdk/service/abort_callback.h"
#include "sdk/playback/dsp.h"
#include "sdk/playback/dsp_chain_config.h"
#include "sdk/metadb/metadb_handle.h"

namespace tlyn {

class output_clock;
class playback_process_callback;

class output_stage {
public:
    explicit output_stage(playback_process_callback& callback);
    output_stage(playback_process_callback& callback, output_clock& clock);
    output_stage(const output_stage&) = delete;
    output_stage& operator=(const output_stage&) = delete;

    // Opens the output (waiting for the soft fader), clears the counters and
    // takes a changed DSP configuration. Throws the output's exceptions.
    void open_for_run(tamberlyne_io::abort_callback& abort);
    // The end of every run. keep_output keeps the device open for the next
    // run (and, with "core.fastDSPReset", the DSP instances).
    void shutdown(bool keep_output);

    // Runs a copy of the chunk through the DSP chain (after taking a changed
    // configuration); its output waits for write. Throws what a DSP throws.
    void push_chunk(const audio_chunk& chunk, tamberlyne_io::abort_callback& abort);
    // The same without a copy: the chunk's samples move into the chain, and
    // the chunk comes back holding a spare buffer of unspecified content.
    void push_chunk_taking(audio_chunk_impl& chunk, tamberlyne_io::abort_callback& abort);
    // Drops what waits for the output, then pushes (a second of silence after
    // a stream was reopened).
    void reset_and_push(const audio_chunk& chunk, tamberlyne_io::abort_callback& abort);
    // Writes what waits as far as the output takes it: true when everything
    // went and the output takes more, false when the output is full or does
    // not take data now. exception_aborted when abort is set.
    bool write(tamberlyne_io::abort_callback& abort);
    // Only after write emptied what waits (else the fatal check).
    void end_of_track(tamberlyne_io::abort_callback& abort);
    void end_of_stream(tamberlyne_io::abort_callback& abort);

    // A seek: the output, the DSPs and the counters start afresh.
    void flush();
    // Pausing a live stream: a flush after which the played position goes on
    // from where it stood.
    void flush_at_played_position();

    void set_volume(double db);
    void set_pause(bool paused);
    // The track being decoded, for the DSPs and the output.
    void set_track(const metadb_handle_ptr& track);
    // The info of a dynamic track-info entry, for the output.
    void track_info(const service_ptr& info);

    struct played_t {
        double position = 0; // seconds of input heard since the last reset
        double latency = 0;
        bool progressing = false;
    };
    played_t played_position();
    // What the output and the DSPs hold, in seconds.
    double buffered_latency();
    // Seconds pushed since the last reset: the engine's written position.
    double pushed_position() const { return m_pushed_base + m_pushed.seconds(); }
    // The end of the stream was marked and everything has been heard.
    bool is_drained();
    // The sample rate the output wants (0: any).
    uint32_t preferred_rate();
    bool is_progressing();
    platform::event* get_trigger_event();
    bool is_open() const { return m_open; }

    // Main thread: the chain for the next pushed chunk; true when it differs
    // from the one pending.
    bool set_dsp_config(const dsp_chain_config& config);
    // The output type's configuration flags.
    uint32_t output_flags() const { return m_output.flags(); }

    output_helper& output() { return m_output; }
    dsp_manager& dsp() { return m_dsp; }

private:
    void dsp_run(uint32_t flags, tamberlyne_io::abort_callback& abort);
    void apply_dsp_config();
    bool update();
    void reset_counters();

    playback_process_callback& m_callback;
    output_helper m_output;
    metadb_handle_ptr m_track;
    dsp_manager m_dsp;
    dsp_chunk_list_impl m_list;     // the DSP output waiting for the output
    std::size_t m_first_offset = 0; // samples of the first chunk already written
    audio_chunk_impl m_view;        // what is handed to the output
    duration_counter m_written;     // to the output since the last reset
    double m_dsp_pending = 0;
    duration_counter m_pushed;
    double m_pushed_base = 0;
    double m_played_base = 0;
    bool m_forced = true; // force_play done, or nothing to force
    bool m_end_marked = false;
    bool m_open = false;

    std::mutex m_config_lock; // guards the two below
    dsp_chain_config_impl m_pending_config;
    bool m_config_changed = false;
};

} // namespace tlyn
