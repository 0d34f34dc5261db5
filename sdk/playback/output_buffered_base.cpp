/*
 * Moves audio from the caller to the device within the room measured by the last update_v2. That
 * call reopens the device after a format change, writes held-back frames first and leaves the
 * remaining room in m_can_write, which later process_samples calls use up. After an update, room
 * remains only when nothing is held back, so new frames cannot overtake older ones.
 */
#include "sdk/playback/output_buffered_base.h"

#include <algorithm>

#include "sdk/service/exceptions.h"

namespace {
constexpr uint32_t max_channels = 256;
constexpr uint32_t min_rate = 1000;
constexpr uint32_t max_rate = 20000000;
} // namespace

bool output_buffered_base::is_valid_format(const audio_chunk_format& format) {
    return format.channels >= 1 && format.channels <= max_channels && format.sample_rate >= min_rate &&
           format.sample_rate <= max_rate;
}

bool output_buffered_base::accept_format(const audio_chunk& chunk) {
    const audio_chunk_format format = chunk.get_format();
    if (format == m_format) return true;
    if (!is_valid_format(format))
        throw tamberlyne_io::exception_io_data("Invalid audio stream format");
    m_format = format;
    return false;
}

std::size_t output_buffered_base::write_frames(const audio_sample* samples, std::size_t frames) {
    // The minimum is taken in 64 bits and never exceeds frames, so the cast back loses nothing.
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(frames, m_can_write));
    if (n == 0) return 0;
    output_chunk_view view;
    view.frames = n;
    view.sample_rate = m_format.sample_rate;
    view.channels = m_format.channels;
    view.channel_mask = m_format.channel_mask;
    view.samples = samples;
    write(view);
    m_can_write -= n;
    return n;
}

void output_buffered_base::process_samples(const audio_chunk& chunk) {
    const std::size_t frames = chunk.get_sample_count();
    const audio_sample* samples = chunk.get_data();
    const std::size_t written = accept_format(chunk) ? write_frames(samples, frames) : 0;
    if (written == frames) return;
    const std::size_t channels = m_format.channels;
    // Offsets count samples, not frames: with 400 of 1000 stereo frames written, samples 800 to
    // 1999 are kept.
    m_pending.assign(samples + written * channels, samples + frames * channels);
    m_pending_read = 0;
}

std::size_t output_buffered_base::process_samples_v2(const audio_chunk& chunk) {
    if (!accept_format(chunk)) return 0;
    return write_frames(chunk.get_data(), chunk.get_sample_count());
}

std::size_t output_buffered_base::pending_frames() const {
    return m_format.channels == 0 ? 0 : (m_pending.size() - m_pending_read) / m_format.channels;
}

void output_buffered_base::tell_force_play() {
    if (m_force_play_sent) return;
    m_force_play_sent = true;
    on_force_play();
}

uint64_t output_buffered_base::update_v2() {
    // Cleared first, so the early returns below leave no room and process_samples holds back its
    // whole chunk.
    m_can_write = 0;
    on_update();
    if (!is_valid_format(m_format)) return UINT64_MAX;
    if (!(m_format == m_open_format)) {
        // The old audio plays out before the device is opened anew.
        if (get_buffered_samples() > 0) {
            // A queue below the device's start threshold would otherwise never drain, and this
            // branch would return 0 forever.
            tell_force_play();
            return 0;
        }
        m_force_play_sent = false;
        open(m_format);
        m_open_format = m_format;
    }
    m_can_write = can_write_samples();
    std::size_t written = 0;
    if (pending_frames() > 0) {
        // With room for 1000 frames and 300 held back, 300 go out and 700 is returned; with room
        // for 200, 100 stay and 0 is returned.
        written = write_frames(m_pending.data() + m_pending_read, pending_frames());
        m_pending_read += written * m_format.channels;
        if (pending_frames() == 0) {
            m_pending.clear();
            m_pending_read = 0;
            // Carries out a force_play that came while frames were still held back.
            if (m_eos) tell_force_play();
        }
    }
    return m_can_write;
}

double output_buffered_base::get_latency() {
    if (!is_valid_format(m_format)) return 0;
    double latency = static_cast<double>(pending_frames()) / m_format.sample_rate;
    if (is_valid_format(m_open_format))
        latency += static_cast<double>(get_buffered_samples()) / m_open_format.sample_rate;
    return latency;
}

void output_buffered_base::force_play() {
    m_eos = true;
    if (pending_frames() == 0) tell_force_play();
}

// Both formats stay, so audio that resumes in the same format does not reopen the device.
void output_buffered_base::forget() {
    m_pending.clear();
    m_pending_read = 0;
    m_eos = false;
    m_force_play_sent = false;
}

void output_buffered_base::flush() {
    forget();
    on_flush();
}

void output_buffered_base::flush_changing_track() {
    forget();
    on_flush_changing_track();
}
