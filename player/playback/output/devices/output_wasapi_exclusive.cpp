// The exclusive-mode output object, its device rules and its output type.
#include "player/playback/output/devices/output_wasapi_exclusive.h"

#include <time.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "foundation/zcl/threads/threads.h"
#include "player/playback/output/output_manager_impl.h"
#include "sdk/config/config_store.h"
#include "sdk/playback/output_exceptions.h"

namespace tlyn {

namespace {

service_factory_single_t<output_entry_wasapi_exclusive, output_entry> g_output_entry_wasapi_exclusive;

// Devices that misbehave with the default period, by a part of their name.
struct device_quirk {
    // Matched as a case-sensitive substring of the device name.
    const char* name_part;
    int64_t duration; // 100-ns units
    bool use_event;
};
// The first match wins, so a more specific name has to stand before a more general one. 1000000
// units are 100 ms, 500000 are 50 ms.
constexpr device_quirk device_quirks[] = {
    {"Intel SST Audio", 1000000, false},
    {"RME ADI-2 Pro", 1000000, false},
    {"FOSTEX", 500000, true},
};

// Speaker masks in order of preference; 0 stands for the stream's own layout. The others are
// stereo, quad, 5.1 with back speakers, 5.1 with side speakers, and 7.1.
constexpr uint32_t candidate_layouts[] = {0, 0x3, 0x33, 0x3F, 0x60F, 0x63F};

// Device properties the entry answers.
constexpr GUID property_bit_depth_choice = {
    0xA4A263B8, 0x12E9, 0x4A20, {0xAC, 0x4C, 0xAE, 0xDA, 0x00, 0x4D, 0x80, 0x53}};
constexpr GUID property_highest_bit_depth = {
    0x56B5F87D, 0xCDFD, 0x4F36, {0xBE, 0xF5, 0xF7, 0xD1, 0x87, 0xFC, 0x1B, 0x69}};

// A stream without a mask gets the default one for its channel count. The candidate formats and
// the channel map both start from this value, so they agree on which speaker a channel belongs to.
uint32_t stream_mask_of(const audio_chunk_format& spec) {
    return spec.channel_mask ? spec.channel_mask : wasapi_default_channel_mask(spec.channels);
}

[[noreturn]] void throw_unsupported(const audio_chunk_format& spec, uint32_t bits) {
    wasapi_format text{spec.sample_rate, spec.channels, spec.channel_mask, bits, false};
    throw exception_output_unsupported_stream_format("Unsupported stream format: " + wasapi_format_text(text));
}

class system_clock final : public exclusive_clock {
public:
    // The count wraps after about 49.7 days, so two readings may only be compared by their
    // unsigned difference. The monotonic clock keeps changes of the wall time out of it.
    uint32_t now_ms() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
    }
    wait_result wait(platform::event& device, platform::event& abort, double seconds) override {
        // The index that comes back is decoded by this order: 0 is the abort, 1 the device,
        // anything else a timeout.
        platform::event* events[] = {&abort, &device};
        const int which = platform::wait_multiple(events, 2, seconds);
        return which == 0 ? aborted : which == 1 ? signalled : timed_out;
    }
    // True means the whole time went by, false that the abort event cut it short.
    bool sleep(platform::event& abort, double seconds) override { return !abort.wait_for(seconds); }
};

std::shared_mutex g_probe_lock;
// Any strict order will do for the map. A GUID is 16 bytes without padding, so comparing the raw
// bytes is enough.
struct guid_less {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};
std::map<GUID, uint32_t, guid_less> g_probe_cache;

} // namespace

exclusive_clock& exclusive_clock_system() {
    static system_clock clock;
    return clock;
}

// Read anew each time the render thread opens the device, so a changed setting takes effect at the
// next start and not during playback. Without a config store the struct's own defaults are
// returned.
exclusive_overrides exclusive_overrides::read() {
    exclusive_overrides o;
    service_ptr_t<configStore> store;
    if (!std_api_try_get(store)) return o;
    o.enabled = store->getConfigBool("output.exclusive.overrides.enabled", false);
    o.hardware_buffer_ms = store->getConfigInt("output.exclusive.overrides.hardwareBufferMS", 10);
    o.use_event = store->getConfigBool("output.exclusive.overrides.useEvent", true);
    o.preroll_ms = store->getConfigInt("output.exclusive.overrides.prerollMS", 100);
    return o;
}

exclusive_buffer_settings exclusive_buffer_for(const std::string& device_name, int64_t default_period,
                                               int64_t minimum_period, const exclusive_overrides& overrides) {
    exclusive_buffer_settings s;
    // Enabled overrides replace the device table altogether; a listed device then gets the
    // configured values too.
    if (overrides.enabled) {
        // Milliseconds to 100-ns units: 10 ms become 100000.
        s.duration = overrides.hardware_buffer_ms * 10000;
        s.use_event = overrides.use_event;
        s.preroll = static_cast<double>(overrides.preroll_ms) * 0.001;
    } else {
        s.duration = default_period;
        s.use_event = true;
        for (const auto& quirk : device_quirks) {
            if (device_name.find(quirk.name_part) != std::string::npos) {
                s.duration = quirk.duration;
                s.use_event = quirk.use_event;
                break;
            }
        }
        s.preroll = 0.1;
    }
    // Applies to overrides and table entries alike: 1 ms (10000) on a device with a 3 ms minimum
    // becomes 30000.
    s.duration = std::max(s.duration, minimum_period);
    return s;
}

// Lists the formats to try, best first; render() takes the first one the device accepts. All
// sample formats of one layout come before the next layout, so the stream's own layout is tried in
// full before any other. A 24-bit stereo stream yields five layouts with two containers each, ten
// candidates.
std::vector<exclusive_format> exclusive_candidate_formats(const audio_chunk_format& spec, uint32_t bits) {
    const uint32_t stream = stream_mask_of(spec);
    std::vector<uint32_t> layouts;
    // Keeps the order of first entry and drops repeats, since the second pass below can name a
    // layout that the first one already took.
    auto take = [&](uint32_t layout) {
        if (std::find(layouts.begin(), layouts.end(), layout) == layouts.end()) layouts.push_back(layout);
    };
    for (const uint32_t layout : candidate_layouts) {
        if (layout == 0) {
            // The stream's own layout goes in as 0, which is why a table entry equal to the
            // stream's mask is skipped in the next branch.
            take(0);
        } else if (layout != stream && (stream == 0x4 || (layout & stream) == stream)) {
            // Besides the stream's own, a layout qualifies when it has all of the stream's
            // speakers, so no channel is lost. Mono (0x4) may go to any of them, because the
            // channel map plays it on the front pair.
            take(layout);
        }
    }
    // The two 5.1 layouts may stand in for each other, with back and side speakers swapped by the
    // channel map. For a stream of 0x3F the list becomes its own layout, 0x63F, then 0x60F.
    for (const uint32_t layout : candidate_layouts) {
        if ((layout == 0x3F && (stream & ~0x60Fu) == 0) || (layout == 0x60F && (stream & ~0x3Fu) == 0)) take(layout);
    }
    std::vector<exclusive_format> out;
    for (const uint32_t layout : layouts) {
        exclusive_format f;
        f.sample_rate = spec.sample_rate;
        f.channels = layout ? static_cast<uint32_t>(std::popcount(layout)) : spec.channels;
        f.channel_mask = layout ? layout : stream;
        f.valid_bits = bits;
        auto add = [&](uint32_t container, bool is_float) {
            f.container_bits = container;
            f.is_float = is_float;
            out.push_back(f);
        };
        // Where a depth has two forms the preferred one goes first: float before integer at 32
        // bits, the packed container before the 32-bit one at 24.
        if (bits == 32) {
            add(32, true);
            add(32, false);
        } else if (bits == 24) {
            add(24, false);
            add(32, false);
        } else {
            add(bits, false);
        }
    }
    return out;
}

// Gives for each device channel the index of the stream channel it plays, or -1 for silence.
// Channels are ordered by speaker bit, lowest first, on both sides.
std::vector<int> exclusive_channel_map(uint32_t stream_mask, uint32_t device_mask, uint32_t device_channels) {
    std::vector<int> map(device_channels, -1);
    std::vector<uint32_t> speakers; // the device channels' speaker bits
    // The test for zero ends the loop once the bit has been shifted out of the word, for a mask
    // with fewer speakers than the device has channels.
    for (uint32_t bit = 1; bit != 0 && speakers.size() < device_channels; bit <<= 1)
        if (device_mask & bit) speakers.push_back(bit);
    // Channels beyond the mask get speaker 0 and so stay silent, except for a mono stream on a
    // device without front speakers.
    speakers.resize(device_channels, 0);
    // Mono goes to front left and right alone if the device has either, else to all channels. On
    // 0x3F the map is 0, 0, -1, -1, -1, -1: the center stays silent, so the sound is not played
    // three times.
    if (stream_mask == 0x4) {
        const bool fronts = (device_mask & 0x3) != 0;
        for (uint32_t i = 0; i < device_channels; ++i)
            map[i] = !fronts || (speakers[i] & 0x3) ? 0 : -1;
        return map;
    }
    auto index_of = [&](uint32_t bit) {
        // The number of stream speakers below the bit is the channel's index: in 0x60F, bit 0x200
        // has four speakers below it, so it is channel 4.
        return (stream_mask & bit) ? std::popcount(stream_mask & (bit - 1)) : -1;
    };
    for (uint32_t i = 0; i < device_channels; ++i) {
        const uint32_t speaker = speakers[i];
        if (!speaker) continue;
        if (stream_mask & speaker) {
            map[i] = index_of(speaker);
            continue;
        }
        // Back left and right trade places with side left and right. A 0x60F stream on a 0x3F
        // device therefore maps to 0, 1, 2, 3, 4, 5.
        uint32_t substitute = 0;
        switch (speaker) {
        case 0x10: substitute = 0x200; break;
        case 0x200: substitute = 0x10; break;
        case 0x20: substitute = 0x400; break;
        case 0x400: substitute = 0x20; break;
        }
        // Substitutes only if the device lacks the other speaker; otherwise the same channel would
        // play twice. A 0x3F stream on a 0x63F device leaves the side pair at -1.
        if (substitute && !(device_mask & substitute)) map[i] = index_of(substitute);
    }
    return map;
}

// Estimates the frames not yet heard: what the ring held beyond the stamp's read position, plus
// what is left of the device's padding, less trailing silence. The stamp's own read position is
// used and not the current one, so that audio moved to the device after the stamp is still
// counted.
uint64_t exclusive_latency_frames(const exclusive_stamp& stamp, uint32_t now_ms, uint32_t sample_rate,
                                  uint64_t write_pos) {
    int64_t remaining = 0;
    // UINT32_MAX marks a stamp without a device reading; then only the ring counts.
    if (stamp.padding != UINT32_MAX) {
        // The unsigned difference seen as signed survives a wrap of the clock. With 960 frames of
        // padding at 48000 Hz and 5 ms gone, 240 have played and 720 remain.
        const int32_t elapsed = static_cast<int32_t>(now_ms - stamp.time_ms);
        if (elapsed >= 0) {
            const int64_t played = int64_t(elapsed) * sample_rate / 1000;
            remaining = std::max<int64_t>(0, int64_t(stamp.padding) - played);
        }
    }
    // The silence given since the last real audio ends what the device
    // held at the stamp: nothing to wait for. Audio written after it makes
    // it a gap that plays first. Silence written after the stamp was not
    // held then, and takes nothing off.
    const int64_t silence = write_pos == stamp.read_pos ? stamp.silence : 0;
    const int64_t frames = int64_t(write_pos - stamp.read_pos) + remaining - silence;
    // The silence count may exceed what the device still holds, as it grows with each silent
    // chunk, so the result is held at zero.
    return static_cast<uint64_t>(std::max<int64_t>(0, frames));
}

// Tries real formats on the device and remembers the answer. The probing runs outside the lock, so
// two threads may both probe a new device; the later one then just overwrites the entry.
uint32_t exclusive_probe_bit_depth(exclusive_audio_layer& layer, const GUID& device) {
    {
        std::shared_lock<std::shared_mutex> hold(g_probe_lock);
        const auto found = g_probe_cache.find(device);
        if (found != g_probe_cache.end()) return found->second;
    }
    struct probe {
        uint32_t container, valid;
        bool is_float;
        uint32_t depth;
    };
    // Deepest first. The search ends at the first mask and rate that accept any of these, so the
    // answer is the best depth for that pair.
    constexpr probe probes[] = {
        {32, 32, false, 32}, {32, 32, true, 32}, {32, 24, false, 24}, {24, 24, false, 24}, {16, 16, false, 16},
    };
    constexpr uint32_t masks[] = {0x3, 0x33, 0x3F, 0x60F, 0x63F};
    constexpr uint32_t rates[] = {48000, 96000, 44100};
    uint32_t depth = 0;
    try {
        auto d = layer.activate(device);
        for (const uint32_t mask : masks) {
            for (const uint32_t rate : rates) {
                for (const auto& p : probes) {
                    const exclusive_format f{rate, static_cast<uint32_t>(std::popcount(mask)), mask,
                                             p.container, p.valid, p.is_float};
                    // The top bit marks a failure code, as in an HRESULT.
                    if (!(d->is_format_supported(f) & 0x80000000u)) {
                        depth = p.depth;
                        break;
                    }
                }
                if (depth) break;
            }
            if (depth) break;
        }
    } catch (const std::exception&) {
        depth = 0;
    }
    // A zero is not stored, so a device that could not be opened this time is probed again at the
    // next query.
    if (depth) {
        std::unique_lock<std::shared_mutex> hold(g_probe_lock);
        g_probe_cache[device] = depth;
    }
    return depth;
}

// ---- The output object ----

struct output_wasapi_exclusive::render_state {
    std::unique_ptr<exclusive_device> device;
    std::unique_ptr<exclusive_client> client;
    platform::event device_event{false, false};
    exclusive_format format;
    uint32_t block_align = 0;
    audio_postprocessor::ptr postprocessor;
    // Frames handed over in one write.
    uint32_t chunk = 0;
    // Frames the device may hold in all; the free room is this less the padding.
    uint32_t total = 0;
    std::vector<int> map;
    bool remap = false;
    int preroll_chunks = 0;
    bool told_heard = false; // the trigger was set for the device's audio all heard
    // Negative until a first chunk was written, which keeps that chunk from ramping up from a
    // volume that was never in use.
    float last_gain = -1;
    std::vector<audio_sample> conversion;
    std::vector<uint8_t> out;
    audio_chunk_impl scratch;
    tamberlyne_io::mem_block_container_impl converted;
};

output_wasapi_exclusive::output_wasapi_exclusive(const GUID& device, double buffer_length, bool dither,
                                                 uint32_t bits, exclusive_audio_layer& layer,
                                                 exclusive_clock& clock)
    : m_layer(layer), m_clock(clock), m_device_guid(device), m_buffer_length(std::max(buffer_length, 0.05)),
      m_dither(dither), m_bits(bits), m_follows_primary(device == GUID{}) {
    if (m_follows_primary) {
        // Checked at the next update, on the output's thread.
        m_primary_id = m_layer.primary_device_id();
        m_watch = m_layer.watch_devices([this] { m_devices_changed = true; });
    }
}

output_wasapi_exclusive::~output_wasapi_exclusive() {
    // The watch goes first because its callback writes to this object; then the thread is joined,
    // since it uses nearly every member.
    m_watch.reset();
    stop_thread();
    m_trigger.reset();
    std::unique_lock<std::shared_mutex> hold(m_error_lock);
    m_error = nullptr;
}

// The thread must have been joined before: assigning to a std::thread that is still joinable
// terminates the program. The flags are cleared ahead of it because the new thread reads them at
// once.
void output_wasapi_exclusive::start_thread() {
    m_aborting = false;
    m_abort.reset();
    m_thread_done = false;
    m_thread = std::thread([this] { render_main(); });
}

void output_wasapi_exclusive::stop_thread() {
    if (!m_thread.joinable()) return;
    // The flag is set before the event, so a render thread woken by the event finds it and
    // returns. It also keeps a failure during the stop from being recorded.
    m_aborting = true;
    m_abort.set();
    // Don't call this with m_error_lock held: the render thread may need that lock to finish.
    m_thread.join();
}

void output_wasapi_exclusive::on_update() {
    {
        std::unique_lock<std::shared_mutex> hold(m_error_lock);
        if (m_error) {
            // Taken out as it is thrown, so a failure is reported once.
            std::exception_ptr error = std::exchange(m_error, nullptr);
            std::rethrow_exception(error);
        }
    }
    // The flag is cleared before the id is asked for, so a change arriving during the query is
    // seen at the next update. Most changes leave the primary device as it was and are ignored.
    if (m_follows_primary && m_devices_changed.exchange(false) && m_layer.primary_device_id() != m_primary_id)
        m_primary_changed = true;
    if (m_primary_changed) throw exception_output_invalidated();
    // A thread that ended by itself left its failure above; it is joined
    // so that a later start opens the device again.
    if (m_thread.joinable() && m_thread_done) m_thread.join();
    // Both positions count frames since the last flush and are never wrapped to the ring, so their
    // difference is the fill even when it equals the ring size.
    const uint64_t buffered = m_write_pos - m_read_pos;
    // Opening waits until the ring is half full, 1200 of 2400 frames, so that playback does not
    // start with an underrun. Force play starts with whatever is there, as no more may come.
    if (!m_paused && !m_thread.joinable() && m_ring_frames > 0 &&
        (m_force_play || buffered >= m_ring_frames / 2)) {
        start_thread();
        m_trigger.set();
    }
    const bool full = m_read_pos + m_ring_frames == m_write_pos;
    if (m_force_play || m_paused || (m_ring_frames > 0 && full)) {
        m_trigger.reset();
        // A failure left since the check above would wait unseen.
        std::shared_lock<std::shared_mutex> hold(m_error_lock);
        if (m_error) m_trigger.set();
    }
}

// Does not check for room: the caller may pass at most can_write_samples() frames, after open(),
// or unread audio is overwritten.
void output_wasapi_exclusive::write(const output_chunk_view& chunk) {
    const uint32_t channels = m_spec.channels;
    uint64_t pos = m_write_pos;
    std::size_t done = 0;
    while (done < chunk.frames) {
        const uint64_t at = pos % m_ring_frames;
        // Splits the copy at the ring's end: 300 frames at index 2300 of 2400 go as 100 there and
        // 200 at the start.
        const std::size_t n = std::min<std::size_t>(chunk.frames - done, m_ring_frames - at);
        std::memcpy(m_ring.data() + at * channels, chunk.samples + done * channels,
                    n * channels * sizeof(audio_sample));
        done += n;
        pos += n;
    }
    // Moved after the copy is done, because the render thread reads up to this position.
    m_write_pos = pos;
    if (m_read_pos + m_ring_frames == pos) m_trigger.reset();
}

std::size_t output_wasapi_exclusive::can_write_samples() {
    return static_cast<std::size_t>(m_ring_frames + m_read_pos - m_write_pos);
}

std::size_t output_wasapi_exclusive::get_buffered_samples() {
    exclusive_stamp stamp;
    {
        std::lock_guard<std::mutex> hold(m_stamp_lock);
        // The stamp is copied before the clock is read below, so the time passed since it does not
        // come out negative.
        stamp = m_stamp;
    }
    return static_cast<std::size_t>(
        exclusive_latency_frames(stamp, m_clock.now_ms(), m_spec.sample_rate, m_write_pos));
}

void output_wasapi_exclusive::on_flush() {
    // Has to come first: the positions below are also used by the render thread, and the ring may
    // be replaced right after by open(). The device is closed with the thread and opened again by
    // a later on_update().
    stop_thread();
    m_trigger.reset();
    m_read_pos = 0;
    m_write_pos = 0;
    {
        std::lock_guard<std::mutex> hold(m_stamp_lock);
        m_stamp = {};
    }
    m_trigger.set();
    m_force_play = false;
}

void output_wasapi_exclusive::open(const audio_chunk_format& format) {
    on_flush();
    m_ring_frames = static_cast<uint64_t>(std::llround(format.sample_rate * m_buffer_length));
    m_ring.assign(m_ring_frames * format.channels, 0);
    m_spec = format;
}

void output_wasapi_exclusive::pause(bool state) {
    if (m_paused == state) return;
    // Pausing ends the thread and so releases the device to other programs, while the ring keeps
    // its unread audio. Resuming only clears the flag; on_update() starts the thread again.
    m_paused = state;
    if (state) {
        stop_thread();
        m_trigger.reset();
    }
}

void output_wasapi_exclusive::volume_set(double db) {
    // Decibels to a factor: -20 dB give 0.1. The next chunk picks it up and ramps to it.
    m_volume_scale = static_cast<float>(std::pow(10.0, db * 0.05));
}

void output_wasapi_exclusive::render_main() {
    zcl::set_thread_name("Tlyn Exclusive Output");
    zcl::set_current_thread_priority(zcl::thread_priority_time_critical);
    try {
        render_state state;
        try {
            render(state);
        } catch (...) {
            // Stopped here, while the state still exists, since the client was given an event that
            // lives in it.
            if (state.client) state.client->stop();
            throw;
        }
        if (state.client) state.client->stop();
    } catch (...) {
        // A failure while the thread is being stopped is the stop's doing.
        if (!m_aborting) {
            std::unique_lock<std::shared_mutex> hold(m_error_lock);
            // Stored before the trigger is set and before the thread counts as done, so
            // on_update() finds the reason when it wakes.
            m_error = std::current_exception();
            m_trigger.set();
        }
    }
    m_playing = false;
    m_device_buffer_frames = 0;
    m_thread_done = true;
}

void output_wasapi_exclusive::render(render_state& s) {
    s.device = m_layer.activate(m_device_guid);
    const std::string name = s.device->name();
    int64_t default_period = 0, minimum_period = 0;
    s.device->periods(default_period, minimum_period);
    exclusive_buffer_settings buffer =
        exclusive_buffer_for(name, default_period, minimum_period, exclusive_overrides::read());

    std::optional<exclusive_format> chosen;
    for (const auto& candidate : exclusive_candidate_formats(m_spec, m_bits)) {
        const uint32_t hr = s.device->is_format_supported(candidate);
        if (hr == 0) {
            chosen = candidate;
            break;
        }
        // An unsupported format only means the next candidate; any other failure of the device
        // ends the attempt.
        if (hr != audio_error_unsupported_format) wasapi_check(hr);
    }
    if (!chosen) throw_unsupported(m_spec, m_bits);
    s.format = *chosen;
    s.block_align = s.format.channels * (s.format.container_bits / 8);
    if (!s.format.is_float) s.postprocessor = audio_postprocessor::create();

    platform::event* event = buffer.use_event ? &s.device_event : nullptr;
    uint32_t aligned = 0;
    uint32_t hr = s.device->initialize(s.format, buffer.duration, buffer.use_event, event, s.client, aligned);
    if (hr == audio_error_buffer_size_not_aligned) {
        // The device has named the frame count it wants, and that is turned back into a duration:
        // 448 frames at 44100 Hz are 101587 units. A client whose initialization failed cannot be
        // used again, so the device is activated anew. This is tried once.
        buffer.duration = static_cast<int64_t>(1e7 / s.format.sample_rate * aligned + 0.5);
        s.client.reset();
        s.device = m_layer.activate(m_device_guid);
        hr = s.device->initialize(s.format, buffer.duration, buffer.use_event, event, s.client, aligned);
    }
    if (hr == audio_error_unsupported_format) throw_unsupported(m_spec, m_bits);
    wasapi_check(hr);
    if (!s.client) throw std::runtime_error("Could not create the audio client");

    // A quarter of the buffer in seconds, at most 0.1: a buffer of 1000000 units is polled every
    // 0.025 s. At 48000 Hz that makes chunks of 1200 frames in a buffer of 4800.
    const double poll = std::min(static_cast<double>(buffer.duration) * 2.5e-8, 0.1);
    const uint32_t frames = s.client->buffer_frames();
    if (frames == 0) throw std::runtime_error("Invalid buffer frame count");
    m_device_buffer_frames = frames;
    if (buffer.use_event) {
        s.chunk = frames;
        s.total = 2 * frames;
    } else {
        s.chunk = static_cast<uint32_t>(std::max<long long>(1, std::llround(poll * s.format.sample_rate)));
        s.total = frames;
    }
    const uint32_t stream_mask = stream_mask_of(m_spec);
    s.map = exclusive_channel_map(stream_mask, s.format.channel_mask, s.format.channels);
    s.remap = stream_mask != s.format.channel_mask || m_spec.channels != s.format.channels;
    s.conversion.resize(std::size_t(s.chunk) * s.format.channels);
    s.out.resize(std::size_t(s.chunk) * s.block_align);
    const double chunk_seconds = double(s.chunk) / s.format.sample_rate;
    // Two silent chunks at least, plus the preroll time: 0.1 s in chunks of 0.01 s makes 12. The
    // ring is not read during them.
    s.preroll_chunks = 2;
    if (buffer.preroll > 0 && chunk_seconds > 0)
        s.preroll_chunks += static_cast<int>(std::lround(buffer.preroll / chunk_seconds));

    // The device gets its first chunk before it starts, so it has something to play at once.
    write_chunk(s);
    s.client->start();
    m_playing = true;

    for (;;) {
        if (buffer.use_event) {
            const auto r = m_clock.wait(s.device_event, m_abort, 2.0);
            if (r == exclusive_clock::aborted) return;
            if (r == exclusive_clock::timed_out) throw std::runtime_error("Waiting for hardware timed out");
        } else if (!m_clock.sleep(m_abort, poll)) {
            return;
        }
        if (m_aborting) return;
        // Capped so that the unsigned subtraction for the room below cannot wrap.
        const uint32_t padding = std::min(s.client->padding(), s.total);
        {
            std::lock_guard<std::mutex> hold(m_stamp_lock);
            // The four values are taken together, before new chunks are written, so the read
            // position and the silence count describe just what the padding holds.
            m_stamp = {padding, m_clock.now_ms(), m_read_pos.load(), m_silence_frames.load()};
        }
        // Under force play a chunk sets the trigger only when playing
        // changes. The output's thread may wait on it for the device to
        // have played all of its audio (audio of a new format waits for
        // that): it is told once, when the device holds only silence.
        if (m_force_play && !s.told_heard && m_read_pos == m_write_pos && m_silence_frames >= padding) {
            s.told_heard = true;
            m_trigger.set();
        }
        uint32_t room = s.total - padding;
        // Whole chunks only. With 4800 in all, a padding of 3000 and chunks of 1200, one is
        // written and the remaining 600 wait for the next pass.
        while (room >= s.chunk) {
            write_chunk(s);
            room -= s.chunk;
        }
    }
}

void output_wasapi_exclusive::write_chunk(render_state& s) {
    const bool preroll = s.preroll_chunks > 0;
    if (preroll) --s.preroll_chunks;

    // Read once, so a volume change in the middle of a chunk waits for the next one.
    const float target = m_volume_scale;
    const float from = s.last_gain;
    const bool ramp = from >= 0 && target != from;
    // While ramping, the gain is already multiplied into the samples below, so the conversion must
    // not apply it a second time.
    const double gain = ramp ? 1.0 : target;
    s.last_gain = target;

    // Whatever is not overwritten below stays silence, be it the end of a short chunk or all of a
    // preroll one. Unsigned 8-bit samples have their middle at 128.
    std::fill(s.out.begin(), s.out.end(), uint8_t(s.format.container_bits == 8 ? 128 : 0));
    const uint32_t stream_channels = m_spec.channels;
    const uint32_t device_channels = s.format.channels;
    uint32_t written = 0;
    while (!preroll && written < s.chunk) {
        const uint64_t read = m_read_pos;
        const uint64_t at = read % m_ring_frames;
        // The smallest of what the chunk still needs, what the ring holds, and what lies in one
        // piece before the ring's end. Audio that wraps takes a second round.
        const uint64_t n64 =
            std::min<uint64_t>({s.chunk - written, m_write_pos - read, m_ring_frames - at});
        if (n64 == 0) break;
        const auto n = static_cast<uint32_t>(n64);
        const audio_sample* source = m_ring.data() + at * stream_channels;
        uint32_t channels = stream_channels;
        if (s.remap || ramp) {
            for (uint32_t f = 0; f < n; ++f) {
                double g = 1.0;
                if (ramp) {
                    // Measured over the whole chunk and not this piece, so the ramp runs on
                    // smoothly where the ring wraps. Its sine shape goes from 0 to 1: halfway from
                    // gain 1.0 to 0.5 it gives 0.75.
                    const double k = double(written + f) / s.chunk;
                    const double v = (std::sin((k - 0.5) * std::numbers::pi) + 1) / 2;
                    g = (1 - v) * from + v * target;
                }
                for (uint32_t c = 0; c < device_channels; ++c) {
                    const int i = s.remap ? s.map[c] : static_cast<int>(c);
                    s.conversion[std::size_t(f) * device_channels + c] =
                        i >= 0 && uint32_t(i) < stream_channels ? g * source[std::size_t(f) * stream_channels + i]
                                                                : 0.0;
                }
            }
            source = s.conversion.data();
            channels = device_channels;
        }
        uint8_t* out = s.out.data() + std::size_t(written) * s.block_align;
        const std::size_t samples = std::size_t(n) * channels;
        if (s.format.is_float) {
            for (std::size_t i = 0; i < samples; ++i) {
                const float value = static_cast<float>(source[i] * gain);
                std::memcpy(out + i * sizeof value, &value, sizeof value);
            }
        } else {
            audio_chunk_set_data(s.scratch, source, n, {m_spec.sample_rate, channels, s.format.channel_mask});
            s.postprocessor->run(s.scratch, s.converted, s.format.valid_bits, s.format.container_bits, m_dither,
                                 gain);
            // Limited to this piece's share of the buffer, however much the conversion returned.
            std::memcpy(out, s.converted.get_ptr(), std::min<std::size_t>(s.converted.get_size(),
                                                                          std::size_t(n) * s.block_align));
        }
        // Counts silence since the last real audio, so audio sets it back before the rest of the
        // chunk is added below.
        m_silence_frames = 0;
        s.told_heard = false;
        // Moved only after the samples were used: from here on the output's thread may write over
        // them.
        m_read_pos += n;
        written += n;
    }
    const bool was_playing = m_playing;
    m_playing = written > 0;
    if (written < s.chunk) {
        // A partly filled chunk means the ring ran dry during playback. Under force play that is
        // just the end of the audio, and a wholly empty chunk is not reported.
        if (written > 0 && !m_force_play) {
            output_interrupted_notice();
            m_underrun = true;
        }
        m_silence_frames += s.chunk - written;
    } else {
        m_underrun = false;
    }
    s.client->write(s.out.data(), s.chunk, written == 0);
    if (!(m_force_play && m_playing == was_playing)) m_trigger.set();
}

// ---- The output type ----

void output_entry_wasapi_exclusive::instantiate(output::ptr& out, const GUID& device, double buffer_seconds,
                                                bool dither, uint32_t bit_depth) {
    out = new service_impl_t<output_wasapi_exclusive>(device, std::max(buffer_seconds, 0.05), dither, bit_depth,
                                                      m_layer);
}

void output_entry_wasapi_exclusive::enum_devices(output_device_enum_callback& callback) {
    for (const auto& d : m_layer.devices())
        callback.on_device(d.guid, (d.name + " [exclusive]").c_str(), -1);
}

uint32_t output_entry_wasapi_exclusive::query_device_property(const GUID& device, const GUID& property,
                                                              std::size_t, std::size_t, std::size_t) {
    if (property == property_bit_depth_choice) return 1;
    if (property == output_device_property_bit_depth) {
        const uint32_t depth = exclusive_probe_bit_depth(m_layer, device);
        // A device that could not be probed is answered with 16 bits.
        return depth ? depth : 16;
    }
    if (property == property_highest_bit_depth) return 32;
    return 0;
}

} // namespace tlyn
