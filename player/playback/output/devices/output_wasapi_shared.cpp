// The shared-mode output object and its output type.
#include "player/playback/output/devices/output_wasapi_shared.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/shared/bugcheck.h"
#include "player/playback/output/devices/audio_device_enum.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/service/console.h"

namespace tlyn {

namespace {

// Audio is queued by process_samples and moves on to the device only in update_v2, which opens a
// stream for the format at the head of the queue, starts it once enough is buffered, and lets fill
// and write convert and hand over what fits. The public playback methods take m_lock, while the
// helpers they call expect it to be held already. A change of format waits until the old stream's
// frames have been played. The channel helpers at the top mix a stream into a device layout that
// differs from its own.
service_factory_single_t<output_entry_wasapi_shared, output_entry> g_output_entry_wasapi_shared;

// A read-only view over a run of frames inside a queued chunk.
class audioChunkRef final : public audio_chunk {
public:
    // The offset is in frames, so it is multiplied by the channel count: frame 100 of a stereo
    // chunk begins at sample 200. Nothing checks that offset plus count stays inside the source;
    // the caller must see to it. The view holds a reference and a pointer, so the source must
    // outlive it.
    audioChunkRef(const audio_chunk& source, std::size_t offset, std::size_t count)
        : m_source(source), m_data(source.get_data() + offset * source.get_channels()), m_count(count) {}
    audio_sample* get_data() override { return const_cast<audio_sample*>(m_data); }
    const audio_sample* get_data() const override { return m_data; }
    std::size_t get_data_size() const override { return m_count * m_source.get_channels(); }
    void set_data_size(std::size_t) override {
        // The view does not own its samples and its shape is fixed by the source, so a call that
        // would resize or relabel it is treated as a programming error.
        uBugCheck("`anonymous-namespace'::audioChunkRef::set_data_size");
    }
    uint32_t get_sample_rate() const override { return m_source.get_sample_rate(); }
    void set_sample_rate(uint32_t) override { uBugCheck("`anonymous-namespace'::audioChunkRef::set_srate"); }
    uint32_t get_channels() const override { return m_source.get_channels(); }
    uint32_t get_channel_config() const override { return m_source.get_channel_config(); }
    void set_channels(uint32_t, uint32_t) override {
        uBugCheck("`anonymous-namespace'::audioChunkRef::set_channels");
    }
    std::size_t get_sample_count() const override { return m_count; }
    void set_sample_count(std::size_t) override {
        uBugCheck("`anonymous-namespace'::audioChunkRef::set_sample_count");
    }

private:
    const audio_chunk& m_source;
    const audio_sample* m_data;
    std::size_t m_count;
};

// A default-constructed format fails this test, which is how update_v2 tells that no earlier
// stream has to be played out first.
bool spec_valid(const audio_chunk_format& spec) {
    return spec.channels >= 1 && spec.channels <= 256 && spec.sample_rate >= 1000 &&
           spec.sample_rate <= 20000000;
}

bool same_spec(const audio_chunk_format& a, const audio_chunk_format& b) {
    return a.sample_rate == b.sample_rate && a.channels == b.channels && a.channel_mask == b.channel_mask;
}

// Prints the line unless it is the one this place printed last.
void console_once(std::atomic<std::size_t>& last, const std::string& text) {
    const std::size_t hash = std::hash<std::string>{}(text);
    // The exchange stores the new hash and returns the old one in one step. Only the latest line
    // is remembered, so A, B, A prints three times and A, A prints once.
    if (last.exchange(hash) != hash) console_broadcast(text.c_str());
}
// The two kinds of line have separate memories; with a shared one they would displace each other
// and print again on each negotiation.
std::atomic<std::size_t> g_last_mix_line{0};
std::atomic<std::size_t> g_last_stream_line{0};

// The source channel a device speaker plays, -1 for silence.
int source_channel_for(uint32_t speaker, uint32_t source_mask, uint32_t device_mask) {
    auto index_of = [&](uint32_t bit) {
        // Channels are interleaved in ascending order of their mask bits, so the index is the
        // number of lower bits set. In mask 0x3F, speaker 0x10 has four bits below it and is
        // channel 4.
        return (source_mask & bit) ? std::popcount(source_mask & (bit - 1)) : -1;
    };
    if (source_mask & speaker) return index_of(speaker);
    uint32_t substitute = 0;
    switch (speaker) {
    case 0x1:
    case 0x2:
        // A front speaker borrows the centre only when the device has no centre of its own to play
        // it.
        if (!(device_mask & 0x4)) substitute = 0x4;
        break;
    case 0x10:
        // Back and side speakers stand in for each other. If the device has both pairs and the
        // source only one, both pairs play the same source channels at full level.
        substitute = 0x200;
        break;
    case 0x200:
        substitute = 0x10;
        break;
    case 0x20:
        substitute = 0x400;
        break;
    case 0x400:
        substitute = 0x20;
        break;
    }
    return substitute ? index_of(substitute) : -1;
}

// Which side a speaker sits on: -1 left, 1 right, 0 the middle.
int side_of(uint32_t speaker) {
    constexpr uint32_t left = 0x1 | 0x10 | 0x40 | 0x200 | 0x1000 | 0x8000;
    constexpr uint32_t right = 0x2 | 0x20 | 0x80 | 0x400 | 0x4000 | 0x20000;
    return (speaker & left) ? -1 : (speaker & right) ? 1 : 0;
}

// For each device channel, the gain of each source channel. Every speaker
// of the device takes its own source channel or a substitute; a source
// channel that none took is folded at -3 dB into the device's front
// speakers on its side (both sides for the middle ones), so that nothing
// is lost but the LFE, which no downmix to full-range speakers carries.
// A speaker that sums several channels has its gains scaled down to add up
// to 1: full-level signals in every channel then still stay within full
// scale.
std::vector<std::vector<float>> channel_gains(uint32_t source_channels, uint32_t source_mask,
                                              uint32_t device_channels, uint32_t device_mask) {
    std::vector<std::vector<float>> gains(device_channels, std::vector<float>(source_channels, 0.0f));
    // Without a mask there are no positions to match, so channels are paired by number. Extra
    // device channels stay silent and extra source channels are dropped.
    if (device_mask == 0) {
        for (uint32_t i = 0; i < device_channels && i < source_channels; ++i)
            gains[i][i] = 1.0f;
        return gains;
    }
    std::vector<uint32_t> device_speakers;
    // Position i in this list is device channel i. The shift ends at zero after the top bit, so a
    // mask with fewer bits than channels leaves the remaining channels silent.
    for (uint32_t bit = 1; bit != 0 && device_speakers.size() < device_channels; bit <<= 1)
        if (device_mask & bit) device_speakers.push_back(bit);
    // Mono goes to both front speakers at full level, or to every speaker
    // of a device that has neither.
    if (source_mask == 0x4 && source_channels == 1) {
        const bool fronts = (device_mask & 0x3) != 0;
        for (std::size_t i = 0; i < device_speakers.size(); ++i)
            if (!fronts || (device_speakers[i] & 0x3)) gains[i][0] = 1.0f;
        return gains;
    }
    std::vector<bool> taken(source_channels, false);
    for (std::size_t i = 0; i < device_speakers.size(); ++i) {
        const int from = source_channel_for(device_speakers[i], source_mask, device_mask);
        // A mask may have more bits than the stream has channels; the bound keeps such an index
        // out of the row.
        if (from >= 0 && static_cast<uint32_t>(from) < source_channels) {
            gains[i][from] = 1.0f;
            taken[from] = true;
        }
    }
    auto device_index = [&](uint32_t speaker) -> int {
        for (std::size_t i = 0; i < device_speakers.size(); ++i)
            if (device_speakers[i] == speaker) return static_cast<int>(i);
        return -1;
    };
    const int front_left = device_index(0x1), front_right = device_index(0x2), centre = device_index(0x4);
    constexpr float fold = 0.70710678f; // -3 dB
    constexpr uint32_t lfe = 0x8;
    uint32_t index = 0;
    // The index advances for each speaker present in the source, including those skipped below, or
    // later channels would be attributed to the wrong speaker.
    for (uint32_t bit = 1; bit != 0 && index < source_channels; bit <<= 1) {
        if (!(source_mask & bit)) continue;
        const uint32_t from = index++;
        if (taken[from] || bit == lfe) continue;
        const int side = side_of(bit);
        std::vector<int> to;
        if (side < 0 && front_left >= 0) {
            to = {front_left};
        } else if (side > 0 && front_right >= 0) {
            to = {front_right};
        } else if (side == 0 && front_left >= 0 && front_right >= 0) {
            // A middle channel needs both fronts here; with only one of them it falls through to
            // the centre, then to whichever front exists.
            to = {front_left, front_right};
        } else if (centre >= 0) {
            to = {centre};
        } else if (front_left >= 0 || front_right >= 0) {
            to = {front_left >= 0 ? front_left : front_right};
        }
        for (const int d : to)
            gains[d][from] += fold;
    }
    // For 5.1 (0x3F) on stereo, the left row holds 1 for front left and 0.707 each for the centre
    // and the left surround, 2.414 in all. Dividing gives 0.414, 0.293 and 0.293. Rows that add up
    // to 1 or less keep their gains.
    for (std::vector<float>& row : gains) {
        float sum = 0.0f;
        for (const float g : row)
            sum += g;
        if (sum > 1.0f)
            for (float& g : row)
                g /= sum;
    }
    return gains;
}

// The chunk's frames on the device's channels.
void remap(const audio_chunk& in, audio_chunk_impl& out, uint32_t device_channels, uint32_t device_mask) {
    const std::size_t frames = in.get_sample_count();
    const uint32_t in_channels = in.get_channels();
    // The gains depend only on the two layouts, so they are worked out once for the whole chunk.
    const auto gains = channel_gains(in_channels, in.get_channel_config(), device_channels, device_mask);
    audio_chunk_set_data(out, nullptr, frames, {in.get_sample_rate(), device_channels, device_mask});
    const audio_sample* src = in.get_data();
    audio_sample* dst = out.get_data();
    for (std::size_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < device_channels; ++c) {
            audio_sample sum = 0;
            for (uint32_t s = 0; s < in_channels; ++s)
                if (gains[c][s] != 0.0f) sum += gains[c][s] * src[f * in_channels + s];
            dst[f * device_channels + c] = sum;
        }
    }
}

} // namespace

output_wasapi_shared::output_wasapi_shared(const GUID& device, double buffer_length, bool dither,
                                           uint32_t bits, shared_audio_layer& layer)
    : m_layer(layer), m_device_guid(device), m_dither(dither), m_bits(bits),
      m_buffer_length(std::max(buffer_length, 0.1)), m_follows_default(device == GUID{}) {
    // The all-zero GUID means the default device, whichever it is at the time. Its id is kept so
    // that update_v2 can tell a change of default from other changes in the device list.
    if (m_follows_default) {
        m_default_id = m_layer.default_device_id();
        // The check is made at the next update, on the output's thread: the
        // device layer calls back on its own thread, where asking it again
        // would wait for itself.
        m_watch = m_layer.watch_devices([this] {
            m_devices_changed = true;
            m_event.set();
        });
    }
}

output_wasapi_shared::~output_wasapi_shared() {
    // The watch is released before the rest is torn down, because its callback captures this
    // object and touches m_devices_changed and m_event.
    m_watch.reset();
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.clear();
    close_stream();
}

// The device is activated on first need and kept across streams, so a change of format reopens
// only the stream.
void output_wasapi_shared::ensure_device() {
    if (m_device) return;
    m_device = m_layer.activate(m_device_guid);
    m_device_name = m_device->name();
}

// Works with or without a stream. It leaves m_format and m_frames_sent alone; update_v2 clears
// those itself when it switches formats.
void output_wasapi_shared::close_stream() {
    if (m_stream && m_running) {
        try {
            m_stream->stop();
        } catch (const std::exception&) {
            // The stream goes anyway; a device that cannot stop is closed.
        }
    }
    m_stream.reset();
    m_running = false;
    m_frames_written = 0;
    m_block_align = 0;
}

// The old stream is closed before the new one is asked for, so a refused format leaves no stream
// at all. negotiate relies on the unsupported-format exception passing through here to try its
// next layout.
void output_wasapi_shared::open_stream(const wasapi_format& format) {
    close_stream();
    ensure_device();
    m_stream = m_device->open(format, m_buffer_length, m_event);
    // Bytes in one frame of all channels: stereo at 24 bits gives 2 * 3 = 6. write_preroll needs
    // this, m_format and m_preroll_frames, so it comes last.
    m_block_align = format.channels * (format.bits / 8);
    m_format = format;
    // No volume interface per stream: the volume is always applied to the
    // samples.
    m_software_scale = std::clamp(static_cast<float>(std::pow(10.0, m_volume_db / 20.0)), 0.0f, 1.0f);
    // Half a millisecond: 24 frames at 48000 Hz, 22 at 44100 Hz.
    m_preroll_frames = static_cast<uint32_t>(std::llround(format.sample_rate * 0.0005));
    write_preroll();
}

void output_wasapi_shared::write_preroll() {
    m_frames_written = 0;
    // Eight-bit samples are unsigned, with silence at the midpoint 128; the other depths use zero.
    std::vector<uint8_t> silence(std::size_t(m_preroll_frames) * m_block_align, m_format.bits == 8 ? 128 : 0);
    if (m_preroll_frames) m_stream->write(silence.data(), m_preroll_frames);
    m_frames_written += m_preroll_frames;
    m_event.set();
}

void output_wasapi_shared::negotiate() {
    ensure_device();
    const wasapi_format mix = m_device->mix_format(m_spec.sample_rate);
    console_once(g_last_mix_line, "Device: " + m_device_name + "\nMix format: " + wasapi_format_text(mix));
    // Nothing here resamples, so a device that will not run at the stream's rate is refused, and
    // the message names the rate it expects.
    if (mix.sample_rate != m_spec.sample_rate) {
        throw exception_output_unsupported_stream_format(
            "Got sample rate " + std::to_string(m_spec.sample_rate) + " Hz, expected " +
            std::to_string(mix.sample_rate) + " Hz");
    }
    // Depth and sample type come from the mix format and the rate from the stream; the attempts
    // below vary only the channel layout.
    wasapi_format base;
    base.sample_rate = m_spec.sample_rate;
    base.bits = mix.bits;
    base.is_float = mix.is_float;
    std::vector<std::pair<uint32_t, uint32_t>> layouts;
    const uint32_t stream_mask =
        m_spec.channel_mask ? m_spec.channel_mask : wasapi_default_channel_mask(m_spec.channels);
    // The stream's own layout goes first because it needs no remapping. For a 5.1 stream on a
    // stereo device the list is 6 channels with 0x3F, then 2 with 0x3, and remap handles the
    // second.
    layouts.push_back({m_spec.channels, stream_mask});
    if (m_spec.channels == 1) layouts.push_back({2, 0x3});
    if (mix.channel_mask == 0) layouts.push_back({mix.channels, wasapi_default_channel_mask(mix.channels)});
    layouts.push_back({mix.channels, mix.channel_mask});
    for (const auto& [channels, mask] : layouts) {
        wasapi_format attempt = base;
        attempt.channels = channels;
        attempt.channel_mask = mask;
        // Only a refused format leads to the next layout. Other failures, such as a lost device,
        // leave the loop at once.
        try {
            open_stream(attempt);
            return;
        } catch (const exception_output_unsupported_stream_format&) {
            // The next layout may do.
        }
    }
    wasapi_format stream = base;
    stream.channels = m_spec.channels;
    stream.channel_mask = m_spec.channel_mask;
    throw exception_output_unsupported_stream_format(
        "Unsupported stream format: " + wasapi_format_text(stream) +
        ", mix format: " + wasapi_format_text(mix));
}

uint64_t output_wasapi_shared::frames_played() {
    if (!m_stream) return 0;
    const uint64_t position = m_stream->position();
    // The silence written ahead of the audio is taken off, so the result compares directly with
    // m_frames_sent. While that silence is still playing the result is 0 instead of wrapping
    // around.
    return position > m_preroll_frames ? position - m_preroll_frames : 0;
}

double output_wasapi_shared::queued_seconds() const {
    double total = 0;
    for (const auto& q : m_queue) {
        const auto rate = q.chunk.get_sample_rate();
        // Each chunk is timed at its own rate, since the queue can hold several formats. A 48000
        // Hz chunk of 48000 frames with 12000 taken counts 0.75 s.
        if (rate) total += double(q.chunk.get_sample_count() - q.taken) / rate;
    }
    return total;
}

bool output_wasapi_shared::head_matches() const {
    return !m_queue.empty() && same_spec(m_queue.front().chunk.get_format(), m_spec);
}

double output_wasapi_shared::buffered_seconds() {
    double total = queued_seconds();
    const uint64_t played = frames_played();
    // The device can have played more than was sent, because silence added by write is not counted
    // in m_frames_sent. The comparison keeps the unsigned difference from wrapping.
    if (m_frames_sent > played && m_format.sample_rate)
        total += double(m_frames_sent - played) / m_format.sample_rate;
    return total;
}

double output_wasapi_shared::get_latency() {
    std::lock_guard<std::mutex> hold(m_lock);
    // The lock is taken here and not in buffered_seconds, since update_v2 calls that while already
    // holding the mutex, which is not recursive.
    return buffered_seconds();
}

// The queue has no limit of its own; the caller is held back only by the room that update_v2
// returns.
void output_wasapi_shared::process_samples(const audio_chunk& chunk) {
    std::lock_guard<std::mutex> hold(m_lock);
    queued q;
    audio_chunk_set_data(q.chunk, chunk.get_data(), chunk.get_sample_count(), chunk.get_format());
    m_queue.push_back(std::move(q));
}

uint64_t output_wasapi_shared::update_v2() {
    std::lock_guard<std::mutex> hold(m_lock);
    // The flag is cleared before the id is asked for, so a change that arrives during the question
    // is kept for the next update.
    if (m_follows_default && m_devices_changed.exchange(false)) {
        if (m_layer.default_device_id() != m_default_id) m_default_changed = true;
    }
    // m_default_changed is not cleared here, so later updates keep throwing and this output has to
    // be replaced.
    if (m_default_changed) throw exception_output_invalidated();
    if (m_stream && m_stream->failed()) throw exception_output_invalidated();

    // With no stream, the remembered format is dropped so that the head of the queue counts as
    // new. This also makes the next update retry after a failed negotiation.
    if (!m_stream) m_spec = {};
    ensure_device();

    bool draining = false;
    if (!m_queue.empty() && m_playing) {
        const audio_chunk_format head = m_queue.front().chunk.get_format();
        if (!same_spec(head, m_spec)) {
            // If 48000 frames were sent and 47000 played, the switch waits; closing now would cut
            // off the last 1000.
            if (spec_valid(m_spec) && frames_played() < m_frames_sent) {
                draining = true;
            } else {
                close_stream();
                m_started = false;
                // Cleared before negotiate, which may throw: a stale channel count would let the
                // start check below pass with no stream to start.
                m_format = {};
                m_spec = head;
                m_frames_sent = 0;
                negotiate();
                wasapi_format sending = m_format;
                console_once(g_last_stream_line, "Sending stream: " + wasapi_format_text(sending));
            }
        }
    }
    if (m_playing && !m_started && m_format.channels) {
        // What the device already holds counts as queued: audio handed over
        // in pieces smaller than the threshold would otherwise fill the
        // device's buffer, leave no room for more, and never start.
        if (draining || m_force_play || buffered_seconds() >= m_buffer_length * 0.25) {
            if (!m_running) {
                m_stream->start();
                m_running = true;
            }
            m_started = true;
        }
    }
    return fill();
}

uint64_t output_wasapi_shared::fill() {
    // With no stream there is no buffer to limit the caller, so the largest value is returned and
    // audio can arrive to set the format.
    if (!m_stream) return ~uint64_t{0};
    const uint32_t capacity = m_stream->buffer_frames();
    // Padding is capped at the capacity so that the subtraction cannot go below zero.
    const uint32_t padding = std::min(m_stream->padding(), capacity);
    const uint64_t room = capacity - padding;
    uint64_t want = 0;
    if (m_force_play) {
        // With force-play on, the whole room is filled and write pads it with silence when the
        // queue runs short.
        want = room;
    } else {
        for (const auto& q : m_queue) {
            // Counting stops at the first chunk of another format. With room for 960 frames and
            // three matching chunks of 480, the sum stops at 960.
            if (want >= room || !same_spec(q.chunk.get_format(), m_spec)) break;
            want += q.chunk.get_sample_count() - q.taken;
        }
        want = std::min(want, room);
    }
    if (want) write(static_cast<uint32_t>(want));
    // Audio of another format waits until the old stream has been heard:
    // until then there is no room for more. Taking more would let the
    // engine decode on without bound, and the next track would be heard
    // only after all of it.
    if (!m_queue.empty()) return 0;
    return room - want;
}

// Takes frames from matching chunks at the head, converts them to the device's format and hands
// them over in one piece. The queue may run out or change format before the count is met.
void output_wasapi_shared::write(uint32_t frames) {
    if (!m_postprocessor && !m_format.is_float) m_postprocessor = audio_postprocessor::create();
    const std::size_t sample_bytes = m_format.bits / 8;
    std::vector<uint8_t> buffer(std::size_t(frames) * m_block_align);
    std::size_t taken = 0;
    audio_chunk_impl remapped;
    tamberlyne_io::mem_block_container_impl converted;
    while (taken < frames && head_matches()) {
        queued& head = m_queue.front();
        const std::size_t t =
            std::min<std::size_t>(frames - taken, head.chunk.get_sample_count() - head.taken);
        // The view points into the head chunk, so the chunk is popped only after its samples have
        // been converted.
        audioChunkRef view(head.chunk, head.taken, t);
        const audio_chunk* source = &view;
        if (m_spec.channel_mask != m_format.channel_mask || m_spec.channels != m_format.channels) {
            remap(view, remapped, m_format.channels, m_format.channel_mask);
            source = &remapped;
        }
        uint8_t* out = buffer.data() + taken * m_block_align;
        const std::size_t samples = t * m_format.channels;
        if (m_format.is_float) {
            const audio_sample* in = source->get_data();
            for (std::size_t i = 0; i < samples; ++i) {
                // Volume is applied as the samples are written, so a later change does not reach
                // what the device already holds. The stride is that of a float, so this path
                // relies on a 32-bit format.
                const float value = static_cast<float>(in[i] * m_software_scale);
                std::memcpy(out + i * sizeof value, &value, sizeof value);
            }
        } else {
            m_postprocessor->run(*source, converted, m_format.bits, m_format.bits, m_dither,
                                 m_software_scale);
            std::memcpy(out, converted.get_ptr(), std::min(converted.get_size(), samples * sample_bytes));
        }
        head.taken += t;
        if (head.taken >= head.chunk.get_sample_count()) m_queue.pop_front();
        taken += t;
        // Counts stream audio only, while m_frames_written also includes silence. Draining and
        // latency depend on this difference.
        m_frames_sent += t;
    }
    // Reached under force-play, since fill otherwise asks for no more than the queue can give.
    // With 300 frames queued and room for 960, the last 660 become silence.
    if (taken < frames) {
        std::memset(buffer.data() + taken * m_block_align, m_format.bits == 8 ? 128 : 0,
                    (frames - taken) * m_block_align);
    }
    if (buffer.size() % m_block_align) throw std::runtime_error("Invalid input size");
    // Reset before the write, so that a signal the device raises in answer to the new data is not
    // wiped out.
    m_event.reset();
    m_stream->write(buffer.data(), frames);
    m_frames_written += frames;
}

void output_wasapi_shared::pause(bool state) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_playing == !state) return;
    m_playing = !state;
    if (state) {
        // Clearing this sends a resumed stream through the start check in update_v2 again;
        // pause(false) starts nothing itself. The stream is not reset, so the audio already
        // written is not discarded here.
        m_started = false;
        if (m_running) {
            m_stream->stop();
            m_running = false;
        }
    }
}

// Drops the audio but keeps the stream and its format, so playback can go on in the same format
// without negotiating. The stream is stopped before its reset, and m_frames_sent returns to zero
// along with the device's position.
void output_wasapi_shared::flush() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_running) {
        m_stream->stop();
        m_running = false;
    }
    if (m_stream) {
        m_stream->reset();
        write_preroll();
    }
    m_queue.clear();
    m_started = false;
    m_frames_sent = 0;
    m_force_play = false;
}

void output_wasapi_shared::force_play() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Stays set until flush. It lifts the start threshold and makes fill pad with silence, so the
    // end of a track is played even when little is left.
    m_force_play = true;
}

void output_wasapi_shared::volume_set(double db) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_volume_db = db;
    // Without a stream only the decibel value is stored; open_stream derives the factor from it
    // later.
    if (m_stream) m_software_scale = std::clamp(static_cast<float>(std::pow(10.0, db / 20.0)), 0.0f, 1.0f);
}

unsigned output_wasapi_shared::get_forced_sample_rate() {
    std::lock_guard<std::mutex> hold(m_lock);
    // May be called before anything has played, so this can be what activates the device, and it
    // can throw for that reason.
    ensure_device();
    return m_device->forced_sample_rate();
}

platform::event* output_wasapi_shared::get_trigger_event() {
    std::lock_guard<std::mutex> hold(m_lock);
    // A null result tells the caller there is no running stream whose event it could wait for.
    return m_running ? &m_event : nullptr;
}

bool output_wasapi_shared::is_progressing() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_running;
}

void output_entry_wasapi_shared::instantiate(output::ptr& out, const GUID& device, double buffer_seconds,
                                             bool dither, uint32_t bit_depth) {
    out = new service_impl_t<output_wasapi_shared>(device, std::max(buffer_seconds, 0.1), dither, bit_depth,
                                                   m_layer);
}

void output_entry_wasapi_shared::enum_devices(output_device_enum_callback& callback) {
    // The names come from the common device list and not from m_layer, so giving this type another
    // layer does not change what is listed.
    for (const auto& d : audio_device_list())
        callback.on_device(d.guid, d.name.c_str(), -1);
}

} // namespace tlyn
