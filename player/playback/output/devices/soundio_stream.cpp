// The ring-fed libsoundio stream of both sound-card outputs.
#include "player/playback/output/devices/soundio_stream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "player/playback/control/playback_error_reports.h"
#include "player/playback/output/devices/audio_device_enum.h"
#include "player/playback/output/devices/soundio_api.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/service/core_api.h"

namespace tlyn {

namespace {

// Until a window of ours is shown on a desktop the terminal is the one place
// that tells which device plays; a line each time another one is opened.
void say_device_on_terminal(const SoundIoDevice& device) {
    if (!playback_reports_on_terminal()) return;
    static std::mutex lock;
    static std::string last;
    std::lock_guard<std::mutex> hold(lock);
    if (device.id && last == device.id) return;
    last = device.id ? device.id : "";
    std::fprintf(stderr, "tamberlyne: Output device: %s\n", device.name ? device.name : "?");
    std::fflush(stderr);
}

bool is_incompatible(int err) {
    return err == SoundIoErrorIncompatibleBackend || err == SoundIoErrorIncompatibleDevice;
}

bool same_speakers(const SoundIoChannelLayout& a, const SoundIoChannelLayout& b) {
    if (a.channel_count != b.channel_count) return false;
    for (int i = 0; i < a.channel_count; ++i)
        if (soundio_library().soundio_channel_layout_find_channel(&b, a.channels[i]) < 0) return false;
    return true;
}

// A sound server places each channel by its speaker and mixes the stream
// down or up to its sink itself, so a shared stream needs only a layout of
// the same speakers in any order. A lone centre channel is the exception:
// the server would fold it into both sides at half level, so it is refused
// unless the sink itself is mono, and the output sends mono as stereo.
bool device_takes_layout(SoundIoDevice* d, const SoundIoChannelLayout& layout, bool exclusive) {
    if (exclusive || d->soundio->current_backend != SoundIoBackendPulseAudio)
        return soundio_library().soundio_device_supports_layout(d, &layout);
    if (layout.channel_count == 1 && d->current_layout.channel_count != 1) return false;
    for (int i = 0; i < d->layout_count; ++i)
        if (same_speakers(d->layouts[i], layout)) return true;
    return false;
}

class soundio_stream final : public shared_audio_stream {
public:
    soundio_stream(std::shared_ptr<SoundIoDevice> device, const soundio_stream_spec& spec,
                   platform::event& wake)
        : m_device(std::move(device)), m_wake(wake), m_rate(spec.sample_rate), m_channels(spec.channels),
          m_sample_bytes(spec.sample_bytes), m_silence(spec.silence) {
        m_frame_bytes = m_channels * m_sample_bytes;
        // A lost backend fails the stream and wakes its output.
        m_disconnects_at_open = soundio_backend_disconnects();
        m_disconnect_watch = soundio_subscribe_device_changes([this] {
            if (soundio_backend_disconnects() == m_disconnects_at_open) return;
            m_failed = true;
            m_wake.set();
        });
        m_capacity = std::max<uint32_t>(1, spec.ring_frames);
        m_ring.resize(std::size_t(m_capacity) * m_frame_bytes);

        SoundIoChannelLayout layout{};
        const auto ids = speaker_mask_to_soundio_channels(spec.channel_mask);
        if (!ids.empty() && ids.size() == m_channels) {
            layout.channel_count = static_cast<int>(ids.size());
            for (std::size_t i = 0; i < ids.size(); ++i)
                layout.channels[i] = static_cast<SoundIoChannelId>(ids[i]);
        } else if (const SoundIoChannelLayout* standard =
                       soundio_library().soundio_channel_layout_get_default(static_cast<int>(m_channels))) {
            layout = *standard;
        } else {
            throw exception_output_unsupported_stream_format();
        }
        m_layout = layout;
        m_format = spec.format;
        m_software_latency = spec.software_latency;
        int err = SoundIoErrorNone;
        bool gone = false;
        soundio_run_on_layer_thread([&] {
            SoundIoDevice* d = m_device.get();
            if (!soundio_device_is_current(d)) {
                gone = true;
                return;
            }
            if (m_format == SoundIoFormatInvalid ||
                !soundio_library().soundio_device_supports_format(d, m_format) ||
                !device_takes_layout(d, layout, spec.exclusive) ||
                !soundio_library().soundio_device_supports_sample_rate(d, static_cast<int>(m_rate))) {
                err = SoundIoErrorIncompatibleDevice;
                return;
            }
            m_connection = soundio_connections();
            err = open_outstream();
        });
        // The output finds the device again on the new connection.
        if (gone) throw exception_output_invalidated();
        // A device opened for this program alone that will not open is
        // held by another.
        if (spec.exclusive && err == SoundIoErrorOpeningDevice) wasapi_check(audio_error_device_in_use);
        soundio_check(err);
        say_device_on_terminal(*m_device);
    }

    ~soundio_stream() override {
        m_disconnect_watch.reset();
        if (m_stream) soundio_run_on_layer_thread([this] { destroy_outstream(); });
    }

    uint32_t buffer_frames() override { return m_capacity; }

    uint32_t padding() override {
        const uint64_t latency = device_latency_frames();
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<uint32_t>(m_fill + std::min(latency, m_taken));
    }

    void write(const void* data, uint32_t frames) override {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto* in = static_cast<const uint8_t*>(data);
        frames = std::min(frames, m_capacity - m_fill);
        for (uint32_t i = 0; i < frames; ++i) {
            const std::size_t at = ((m_head + m_fill) % m_capacity) * m_frame_bytes;
            std::memcpy(m_ring.data() + at, in + std::size_t(i) * m_frame_bytes, m_frame_bytes);
            ++m_fill;
        }
    }

    uint64_t position() override {
        const uint64_t latency = device_latency_frames();
        std::lock_guard<std::mutex> hold(m_lock);
        return m_taken > latency ? m_taken - latency : 0; // frames taken bound the latency
    }

    void start() override {
        if (!m_stream) return; // lost at a reset; failed() tells
        int err = SoundIoErrorNone;
        soundio_run_on_layer_thread([&] {
            if (!m_begun) {
                err = soundio_library().soundio_outstream_start(m_stream);
                if (err == SoundIoErrorNone) m_begun = true;
            } else {
                err = soundio_library().soundio_outstream_pause(m_stream, false);
                if (is_incompatible(err)) err = SoundIoErrorNone;
            }
        });
        if (err == SoundIoErrorNone) m_paused = false;
        soundio_check(err);
    }

    void stop() override {
        m_paused = true;
        if (!m_begun) return;
        int err = SoundIoErrorNone;
        soundio_run_on_layer_thread([&] { err = soundio_library().soundio_outstream_pause(m_stream, true); });
        // A device that cannot pause gets silence from the callback instead.
        if (!is_incompatible(err)) soundio_check(err);
    }

    // Clearing a started stream's buffer is not enough: a sound server
    // keeps what it had taken beyond the next writes and plays it after
    // them. A stream made anew holds nothing of the old audio.
    void reset() override {
        int err = SoundIoErrorNone;
        if (m_begun) {
            soundio_run_on_layer_thread([&] {
                destroy_outstream();
                m_begun = false;
                // A replaced connection's device takes no new stream.
                if (m_connection != soundio_connections()) {
                    m_failed = true;
                    return;
                }
                err = open_outstream();
                if (err != SoundIoErrorNone) m_failed = true;
            });
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_head = 0;
        m_fill = 0;
        m_taken = 0;
        soundio_check(err);
    }

    bool failed() override {
        if (!m_failed) return false;
        // libsoundio may not tell the layer of a lost server, and then no
        // device-change listener hears of it: the layer checks. (Never from
        // libsoundio's own callbacks, whose thread holds the lock the
        // layer's thread reads under.)
        if (!m_backend_checked.exchange(true)) soundio_check_backend(m_connection);
        return true;
    }

private:
    // Creates and opens the libsoundio stream; the layer's thread.
    int open_outstream() {
        m_stream = soundio_library().soundio_outstream_create(m_device.get());
        if (!m_stream) return SoundIoErrorNoMem;
        m_stream->format = m_format;
        m_stream->sample_rate = static_cast<int>(m_rate);
        m_stream->layout = m_layout;
        m_stream->software_latency = m_software_latency;
        m_stream->name = "Tamberlyne";
        m_stream->userdata = this;
        m_stream->write_callback = [](SoundIoOutStream* s, int min, int max) {
            static_cast<soundio_stream*>(s->userdata)->on_write(min, max);
        };
        m_stream->error_callback = [](SoundIoOutStream* s, int) {
            auto* self = static_cast<soundio_stream*>(s->userdata);
            self->m_failed = true;
            self->m_wake.set();
        };
        const int err = soundio_library().soundio_outstream_open(m_stream);
        if (err != SoundIoErrorNone) {
            soundio_library().soundio_outstream_destroy(m_stream);
            m_stream = nullptr;
            return err;
        }
        soundio_count_stream(m_connection, 1);
        return err;
    }

    // The layer's thread.
    void destroy_outstream() {
        if (!m_stream) return;
        soundio_library().soundio_outstream_destroy(m_stream);
        m_stream = nullptr;
        soundio_count_stream(m_connection, -1);
    }

    // Frames in the device behind the ring, as libsoundio tells. Asked
    // without the ring's lock: a sound server answers under its own lock,
    // which its callback thread holds while waiting for the ring's.
    uint64_t device_latency_frames() {
        if (!m_begun || !m_stream) return 0;
        double seconds = 0;
        if (soundio_library().soundio_outstream_get_latency(m_stream, &seconds) != SoundIoErrorNone ||
            !(seconds > 0))
            return 0;
        return static_cast<uint64_t>(std::llround(seconds * m_rate));
    }

    void on_write(int frame_min, int frame_max) {
        std::unique_lock<std::mutex> hold(m_lock);
        const bool paused = m_paused;
        const uint32_t available = paused ? 0 : m_fill;
        // Dry: silence, so that the device keeps asking.
        int frames = available ? std::min<int>(static_cast<int>(available), frame_max) : frame_max;
        frames = std::max(frames, frame_min);
        int left = frames;
        while (left > 0) {
            SoundIoChannelArea* areas = nullptr;
            int count = left;
            if (soundio_library().soundio_outstream_begin_write(m_stream, &areas, &count) !=
                SoundIoErrorNone) {
                m_failed = true;
                break;
            }
            if (count <= 0) break;
            for (int f = 0; f < count; ++f) {
                const bool real = !paused && m_fill > 0;
                const uint8_t* frame = m_ring.data() + std::size_t(m_head) * m_frame_bytes;
                for (uint32_t c = 0; c < m_channels; ++c) {
                    char* out = areas[c].ptr + std::size_t(areas[c].step) * f;
                    if (real) {
                        std::memcpy(out, frame + std::size_t(c) * m_sample_bytes, m_sample_bytes);
                    } else {
                        std::memset(out, m_silence, m_sample_bytes);
                    }
                }
                if (real) {
                    m_head = (m_head + 1) % m_capacity;
                    --m_fill;
                }
            }
            if (soundio_library().soundio_outstream_end_write(m_stream) != SoundIoErrorNone) m_failed = true;
            if (!paused) m_taken += static_cast<uint64_t>(count);
            left -= count;
        }
        hold.unlock();
        m_wake.set();
    }

    std::shared_ptr<SoundIoDevice> m_device; // kept while the stream lives
    platform::event& m_wake;
    SoundIoOutStream* m_stream = nullptr;
    SoundIoFormat m_format = SoundIoFormatInvalid;
    SoundIoChannelLayout m_layout{};
    double m_software_latency = 0;
    uint32_t m_rate;
    uint32_t m_channels;
    uint32_t m_sample_bytes;
    int m_silence;
    uint32_t m_frame_bytes = 0;
    uint32_t m_capacity = 0;
    bool m_begun = false; // started once; the output's thread
    std::atomic<bool> m_paused{true};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_backend_checked{false};
    std::mutex m_lock; // the ring and the counts, shared with the callback
    std::vector<uint8_t> m_ring;
    uint32_t m_head = 0;
    uint32_t m_fill = 0;
    uint64_t m_taken = 0; // frames the device took since the last reset
    uint64_t m_disconnects_at_open = 0;
    uint64_t m_connection = 0;
    std::shared_ptr<void> m_disconnect_watch; // last: ends first
};

} // namespace

std::unique_ptr<shared_audio_stream> make_soundio_stream(std::shared_ptr<SoundIoDevice> device,
                                                         const soundio_stream_spec& spec,
                                                         platform::event& wake) {
    return std::make_unique<soundio_stream>(std::move(device), spec, wake);
}

} // namespace tlyn
