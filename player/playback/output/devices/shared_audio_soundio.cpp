// The shared-mode output's devices and streams on libsoundio. A stream is a
// ring of the output's buffer length that libsoundio's write callback
// drains, writing silence when it runs dry; the callback sets the output's
// wake event. Creating, starting and destroying streams runs on the device
// layer's thread.
#include <soundio/soundio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "player/playback/output/devices/audio_device_enum.h"
#include "player/playback/output/devices/output_wasapi_shared.h"
#include "player/playback/output/devices/soundio_api.h"
#include "player/playback/output/devices/soundio_stream.h"
#include "sdk/playback/output_exceptions.h"

namespace tlyn {

namespace {

// Sample formats in the order of preference, never the packed-low 24-bit
// one.
struct sample_format {
    SoundIoFormat format;
    uint32_t bits;
    bool is_float;
};
// Row order is the preference order in mix_format(). Each pair of depth and float flag must stay
// unique, because soundio_format_of() returns the first match; 32 bits appears twice and only the
// flag tells them apart.
constexpr sample_format sample_formats[] = {
    {SoundIoFormatFloat32LE, 32, true},
    {SoundIoFormatS32LE, 32, false},
    {SoundIoFormatS16LE, 16, false},
    {SoundIoFormatU8, 8, false},
};

SoundIoFormat soundio_format_of(const wasapi_format& format) {
    for (const auto& f : sample_formats)
        if (f.bits == format.bits && f.is_float == format.is_float) return f.format;
    // A format with no row, such as 24-bit integer, ends here, and the stream constructor then
    // refuses it as incompatible.
    return SoundIoFormatInvalid;
}

class soundio_device final : public shared_audio_device {
public:
    explicit soundio_device(audio_endpoint endpoint) : m_endpoint(std::move(endpoint)) {
        // Refusing an empty handle here lets the other methods dereference the device unchecked.
        if (!m_endpoint.device) throw exception_output_device_not_found();
    }

    std::string name() override { return m_endpoint.name; }

    wasapi_format mix_format(uint32_t stream_rate) override {
        wasapi_format mix;
        soundio_run_on_layer_thread([&] {
            SoundIoDevice* d = m_endpoint.device.get();
            // The first supported row wins: a device taking S32 and S16 but not float gives 32-bit
            // integer. With no match bits stays unset, which is tested after the layer-thread call
            // so that the exception is thrown on the caller's thread.
            for (const auto& f : sample_formats) {
                if (soundio_library().soundio_device_supports_format(d, f.format)) {
                    mix.bits = f.bits;
                    mix.is_float = f.is_float;
                    break;
                }
            }
            // A stream at 44100 Hz keeps its rate if the device takes it. Otherwise the device's
            // current rate is used, or the nearest supported one when the current rate is 0. A
            // stream_rate of 0 skips the first choice.
            if (stream_rate &&
                soundio_library().soundio_device_supports_sample_rate(d, static_cast<int>(stream_rate))) {
                mix.sample_rate = stream_rate;
            } else {
                mix.sample_rate = static_cast<uint32_t>(
                    d->sample_rate_current ? d->sample_rate_current
                                           : soundio_library().soundio_device_nearest_sample_rate(
                                                 d, static_cast<int>(stream_rate)));
            }
            std::vector<int> ids(d->current_layout.channels,
                                 d->current_layout.channels + d->current_layout.channel_count);
            mix.channels = static_cast<uint32_t>(ids.size());
            mix.channel_mask = soundio_channels_to_speaker_mask(ids);
        });
        if (!mix.bits) throw exception_output_unsupported_stream_format();
        return mix;
    }

    uint32_t forced_sample_rate() override {
        uint32_t rate = 0;
        soundio_run_on_layer_thread([&] {
            const SoundIoDevice* d = m_endpoint.device.get();
            // Only a single range of zero width forces a rate: 48000 to 48000 gives 48000, while
            // 44100 to 48000, or two separate ranges, gives 0.
            if (d->sample_rate_count == 1 && d->sample_rates[0].min == d->sample_rates[0].max)
                rate = static_cast<uint32_t>(d->sample_rates[0].min);
        });
        return rate;
    }

    // For 0.1 s at 44100 Hz the ring gets 4410 frames and the requested software latency is 0.025
    // s; from 0.2 s up that request stays at 0.05 s.
    std::unique_ptr<shared_audio_stream> open(const wasapi_format& format, double buffer_seconds,
                                              platform::event& wake) override {
        soundio_stream_spec spec;
        spec.format = soundio_format_of(format);
        spec.sample_rate = format.sample_rate;
        spec.channels = format.channels;
        spec.channel_mask = format.channel_mask;
        spec.sample_bytes = format.bits / 8;
        // Unsigned 8-bit samples rest at their midpoint, 128; zero bytes would be full negative
        // swing.
        spec.silence = format.bits == 8 ? 128 : 0;
        // At least one frame, since the ring's indices are taken modulo this size.
        spec.ring_frames = static_cast<uint32_t>(std::max<long long>(1, std::llround(buffer_seconds * format.sample_rate)));
        // The ring holds the buffer; the server keeps a little more.
        spec.software_latency = std::min(buffer_seconds / 4, 0.05);
        // The stream keeps its own share of the device but only a reference to wake, so the event
        // must outlive it.
        return make_soundio_stream(m_endpoint.device, spec, wake);
    }

private:
    audio_endpoint m_endpoint;
};

class soundio_shared final : public shared_audio_layer {
public:
    std::unique_ptr<shared_audio_device> activate(const GUID& device) override {
        return std::make_unique<soundio_device>(audio_device_find(device));
    }
    std::string default_device_id() override {
        try {
            return audio_device_find(GUID{}).id;
        } catch (const exception_output_device_not_found&) {
            // No default device is an answer, the empty id; other exceptions pass through to the
            // caller.
            return {};
        }
    }
    std::shared_ptr<void> watch_devices(std::function<void()> fn) override {
        return soundio_subscribe_device_changes(std::move(fn));
    }
};

} // namespace

shared_audio_layer& soundio_shared_layer() {
    static soundio_shared layer;
    return layer;
}

} // namespace tlyn
