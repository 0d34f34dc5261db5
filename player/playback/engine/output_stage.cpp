/*
 * Decoded chunks enter through the push methods, pass through the DSP chain inside m_list and wait
 * there until write moves them to the output as far as it has room. Each push should find the list
 * emptied by write, because the chain is run over the whole list. Two clocks run side by side:
 * m_pushed counts seconds of input, m_written seconds of output, and played_position leads from
 * the second back to the first. Dropping the list's front or all of it goes with zeroing
 * m_first_offset, which refers to the first chunk.
 */
#include "player/playback/engine/output_stage.h"

#include <algorithm>

#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_info.h"
#include "player/playback/engine/playback_process_callback.h"
#include "player/playback/output/output_threads.h"
#include "player/playback/engine/playback_settings.h"
#include "sdk/service/exceptions.h"
#include "sdk/playback/output.h"

namespace tlyn {

using tamberlyne_io::abort_callback;

output_stage::output_stage(playback_process_callback& callback)
    : output_stage(callback, output_clock_system()) {}

output_stage::output_stage(playback_process_callback& callback, output_clock& clock)
    : m_callback(callback), m_output(clock) {
    // Written less latency is the output time being heard: 8 s written with 0.5 s still held
    // reports 7.5. Unlike in played_position, the result is not clamped at 0.
    m_output.set_position_sink([this](double latency, double progressing) {
        m_callback.on_output_timing(m_written.seconds() - latency, progressing);
    });
}

void output_stage::open_for_run(abort_callback& abort) {
    m_output.open(abort);
    m_written.reset();
    m_output.clear_latency();
    m_callback.on_output_paused(false);
    apply_dsp_config();
    m_end_marked = false;
    reset_counters();
    // Set last, so that an exception from opening the output does not mark the stage open.
    m_open = true;
}

void output_stage::shutdown(bool keep_output) {
    if (keep_output)
        m_output.flushTrackChange();
    else
        m_output.close();
    m_written.reset();
    m_output.clear_latency();
    m_list.remove_all();
    m_first_offset = 0;
    // A manual change of track may keep the DSPs' state, flushed, when the
    // user asked for quick track changes; otherwise the chain starts anew.
    if (keep_output && playback_settings::fast_dsp_reset())
        m_dsp.flush();
    else
        m_dsp.destroy_nodes();
    reset_counters();
    // Tells of the run, not of the device, which may stay open with keep_output.
    m_open = false;
}

// Leaves m_written, the output's latency and m_list alone; callers reset those as they need.
void output_stage::reset_counters() {
    m_dsp_pending = 0;
    m_pushed.reset();
    m_pushed_base = 0;
    m_dsp.reset_counters();
    m_played_base = 0;
}

bool output_stage::set_dsp_config(const dsp_chain_config& config) {
    std::lock_guard hold(m_config_lock);
    // The pending configuration stays after it was taken, so setting the same one again returns
    // false and costs the next chunk nothing.
    if (config.equals(m_pending_config)) return false;
    m_pending_config.copy_from(config);
    m_config_changed = true;
    return true;
}

void output_stage::apply_dsp_config() {
    dsp_chain_config_impl taken;
    {
        std::lock_guard hold(m_config_lock);
        if (!m_config_changed) return;
        taken.copy_from(m_pending_config);
        m_config_changed = false;
    }
    // Done outside the lock, so that the main thread does not wait while the chain changes. The
    // comparison keeps the running DSPs when the configuration was changed and changed back
    // between two chunks.
    if (!taken.equals(m_dsp.get_config())) m_dsp.set_config(taken);
}

void output_stage::dsp_run(uint32_t flags, abort_callback& abort) {
    uCallStackTracker label("dsp/run");
    const double latency = m_dsp.run(m_list, m_track, flags, abort);
    // Seconds not yet given to the output: what the DSPs hold back plus what they put into the
    // list.
    m_dsp_pending = latency + m_list.get_duration();
}

void output_stage::push_chunk(const audio_chunk& chunk, abort_callback& abort) {
    apply_dsp_config();
    m_end_marked = false;
    m_list.add_chunk(chunk);
    m_pushed.add(chunk);
    dsp_run(0, abort);
}

void output_stage::push_chunk_taking(audio_chunk_impl& chunk, abort_callback& abort) {
    apply_dsp_config();
    m_end_marked = false;
    // Counted before the swap below, after which the caller's chunk holds other content.
    m_pushed.add(chunk);
    // The list's chunks are of the standard kind; a recycled one comes back
    // in the caller's chunk.
    audio_chunk* item =
        m_list.insert_item(m_list.get_count(), chunk.get_sample_count() * chunk.get_channels());
    static_cast<audio_chunk_impl&>(*item).swap(chunk);
    dsp_run(0, abort);
}

// The pushed and written counters run on, so positions continue across the dropped audio.
void output_stage::reset_and_push(const audio_chunk& chunk, abort_callback& abort) {
    m_list.remove_all();
    m_first_offset = 0;
    m_dsp_pending = 0;
    push_chunk(chunk, abort);
}

bool output_stage::update() {
    if (!m_output.is_open()) m_output.open(tamberlyne_io::g_abort_dummy);
    return m_output.update(m_dsp_pending);
}

bool output_stage::write(abort_callback& abort) {
    for (;;) {
        tamberlyne_io::throw_exception_aborted(abort);
        if (!update()) return false;
        if (m_list.get_count() == 0) return true;

        const audio_chunk& first = *m_list.get_item(0);
        const uint32_t rate = first.get_sample_rate();
        const uint32_t channels = first.get_channels();
        // An empty chunk gives 0 here, skips the writing and is removed below.
        const std::size_t remaining =
            first.get_sample_count() - std::min(m_first_offset, first.get_sample_count());
        std::size_t taken = 0;
        if (channels != 0 && rate != 0 && remaining != 0) {
            // A whole chunk goes to the output as it is; the rest of one
            // partly written goes through a copy.
            const audio_chunk* part = &first;
            if (m_first_offset != 0) {
                // The offset counts samples per channel, hence the multiplication: 1200 samples
                // into stereo data is value 2400.
                audio_chunk_set_data(m_view, first.get_data() + m_first_offset * channels, remaining,
                                     first.get_format());
                part = &m_view;
            }
            taken = std::min(m_output.process_samples(*part), remaining);
            m_forced = false;
            if (taken > 0) {
                if (taken < remaining) {
                    // Cut to what the output accepted, so that the callback does not see the rest
                    // twice.
                    if (part == &first)
                        audio_chunk_set_data(m_view, first.get_data(), taken, first.get_format());
                    else
                        m_view.set_sample_count(taken);
                    part = &m_view;
                }
                // Must come before m_written grows: the callback gets the time at which this part
                // starts.
                m_callback.on_output_data(*part, m_written.seconds());
                m_output.add_latency(static_cast<double>(taken) / rate);
                m_written.add(rate, taken);
            }
            // These seconds move from pending to the output's latency, which keeps the sum in
            // buffered_latency steady.
            m_dsp_pending -= static_cast<double>(taken) / rate;
        }
        if (taken < remaining) {
            // The rest goes first at the next write.
            m_first_offset += taken;
            return false;
        }
        m_list.remove_by_index(0);
        m_first_offset = 0;
        // The DSPs' tail from end_of_stream has now gone out; m_forced keeps force_play to one
        // call until more samples are offered.
        if (m_end_marked && m_list.get_count() == 0 && !m_forced) {
            m_forced = true;
            m_output.force_play();
        }
    }
}

void output_stage::end_of_track(abort_callback& abort) {
    if (m_list.get_count() != 0) uBugCheck("output_stage::end_of_track with audio still waiting");
    bool per_track = false;
    if (m_output.is_open()) {
        service_ptr_t<output_v2> v2;
        per_track = m_output.get_output()->service_query_t(v2) && v2->want_track_marks();
    }
    // An output that handles tracks apart gets the DSPs' tails and a mark at
    // every boundary.
    dsp_run(per_track ? dsp::FLUSH : dsp::END_OF_TRACK, abort);
    if (per_track) m_output.on_track_mark();
}

void output_stage::end_of_stream(abort_callback& abort) {
    if (m_list.get_count() != 0) uBugCheck("output_stage::end_of_stream with audio still waiting");
    // A repeated call does nothing until another push clears the mark.
    if (m_end_marked) return;
    m_end_marked = true;
    dsp_run(dsp::FLUSH, abort);
    // Without a tail there is nothing for write to finish, so the output is forced here; otherwise
    // write does it after the last chunk.
    if (m_list.get_count() == 0 && !m_forced) {
        m_forced = true;
        m_output.force_play();
    }
}

void output_stage::flush() {
    m_output.flush();
    // Nothing was written since: there is nothing to force out.
    m_forced = true;
    m_callback.on_output_flush();
    m_written.reset();
    m_output.clear_latency();
    m_dsp.flush();
    m_list.remove_all();
    m_first_offset = 0;
    reset_counters();
}

void output_stage::flush_at_played_position() {
    // Read first, since flush clears the counters it is computed from. With 12 s pushed and 10 s
    // heard, both positions go on from 10.
    const double position = played_position().position;
    flush();
    m_played_base = position;
    m_pushed_base = position;
}

void output_stage::set_volume(double db) {
    m_output.set_volume(db);
}

void output_stage::set_pause(bool paused) {
    m_output.pause(paused);
    m_callback.on_output_paused(paused);
}

void output_stage::set_track(const metadb_handle_ptr& track) {
    m_track = track;
    // While the output is closed, the track is kept for the DSPs but no hint is sent.
    if (m_output.is_open()) output_hint_source(*m_output.get_output(), track);
}

void output_stage::track_info(const service_ptr& info) {
    if (m_output.is_open()) output_hint_source(*m_output.get_output(), info);
}

output_stage::played_t output_stage::played_position() {
    played_t out;
    out.latency = m_output.current_latency();
    out.progressing = m_output.is_open() && m_output.is_progressing();
    // Output time back through every DSP to the input heard now.
    const double heard = std::max(0.0, m_written.seconds() - out.latency);
    // The base carries the position over a flush_at_played_position; after an ordinary flush it is
    // 0.
    out.position = m_played_base + m_dsp.map_to_input(heard);
    return out;
}

double output_stage::buffered_latency() {
    // A negative latency counts as 0, so that it cannot hide audio still pending.
    return std::max(0.0, std::max(0.0, m_output.current_latency()) + m_dsp_pending);
}

bool output_stage::is_drained() {
    // Latency alone would not do: it can be 0 while the tail still waits in the list.
    return m_end_marked && m_list.get_count() == 0 && m_output.current_latency() <= 0;
}

uint32_t output_stage::preferred_rate() {
    return m_output.is_open() ? output_get_forced_sample_rate(*m_output.get_output()) : 0;
}

bool output_stage::is_progressing() {
    return m_output.is_progressing();
}

platform::event* output_stage::get_trigger_event() {
    return m_output.get_trigger_event();
}

} // namespace tlyn
