// The exclusive-mode output's devices on libsoundio: its raw devices, which
// a program opens for itself alone. A client is a ring-fed stream holding
// two buffers; libsoundio's callback sets the device event whenever it took
// audio.
#include <soundio/soundio.h>

#include <cmath>

#include "player/playback/output/devices/audio_device_enum.h"
#include "player/playback/output/devices/output_wasapi_exclusive.h"
#include "player/playback/output/devices/soundio_api.h"
#include "player/playback/output/devices/soundio_stream.h"
#include "sdk/playback/output_exceptions.h"

namespace tlyn {

namespace {

// The sample format of libsoundio that holds the format bit-exact; invalid
// when none does (libsoundio has no packed 24-bit format, and its 24-bit
// format keeps the low bytes of the container while the output fills the
// high ones, which is what the 32-bit format takes).
SoundIoFormat soundio_format_of(const exclusive_format& f) {
    if (f.is_float) return f.container_bits == 32 && f.valid_bits == 32 ? SoundIoFormatFloat32LE : SoundIoFormatInvalid;
    switch (f.container_bits) {
    // Takes 24 valid bits in a 32-bit container as well as full 32-bit samples, since only an
    // upper bound is asked of the valid bits.
    case 32: return f.valid_bits <= 32 ? SoundIoFormatS32LE : SoundIoFormatInvalid;
    case 16: return f.valid_bits == 16 ? SoundIoFormatS16LE : SoundIoFormatInvalid;
    case 8: return f.valid_bits == 8 ? SoundIoFormatU8 : SoundIoFormatInvalid;
    // A packed 24-bit candidate ends here. The refusal makes the render thread go on to its next
    // candidate, which is 24 bits in a 32-bit container.
    default: return SoundIoFormatInvalid;
    }
}

class soundio_exclusive_client final : public exclusive_client {
public:
    soundio_exclusive_client(std::unique_ptr<shared_audio_stream> stream, uint32_t frames,
                             std::unique_ptr<platform::event> own_wake)
        : m_own_wake(std::move(own_wake)), m_stream(std::move(stream)), m_frames(frames) {}
    uint32_t buffer_frames() override { return m_frames; }
    // A stream that failed inside libsoundio is reported here as an invalidated device. The render
    // loop asks for the padding after a wake and before it writes, so the failure ends the loop
    // instead of feeding a dead stream.
    uint32_t padding() override {
        if (m_stream->failed()) wasapi_check(audio_error_device_invalidated);
        return m_stream->padding();
    }
    // The silence flag is ignored: the render thread fills its buffer with the format's silence
    // value before it mixes audio in, so the bytes are right either way.
    void write(const void* data, uint32_t frames, bool) override { m_stream->write(data, frames); }
    void start() override { m_stream->start(); }
    // Must not throw: the render thread also calls this while it handles another failure, and a
    // second exception would replace the one to be reported.
    void stop() override {
        try {
            m_stream->stop();
        } catch (const std::exception&) {
            // The stream is closed anyway.
        }
    }

private:
    // Keep this above the stream. Members are destroyed in reverse order, and the stream was made
    // with a reference to this event.
    std::unique_ptr<platform::event> m_own_wake; // polled mode: nobody waits on it
    std::unique_ptr<shared_audio_stream> m_stream;
    uint32_t m_frames;
};

class soundio_exclusive_device final : public exclusive_device {
public:
    explicit soundio_exclusive_device(audio_endpoint endpoint) : m_endpoint(std::move(endpoint)) {
        if (!m_endpoint.device) throw exception_output_device_not_found();
    }

    std::string name() override { return m_endpoint.name; }

    void periods(int64_t& default_period, int64_t& minimum_period) override {
        double current = 0, minimum = 0;
        // The function fills locals through references and they are read right after, so it has to
        // have finished when this call returns.
        soundio_run_on_layer_thread([&] {
            current = m_endpoint.device->software_latency_current;
            minimum = m_endpoint.device->software_latency_min;
        });
        // 10 ms and 3 ms where the device tells nothing.
        default_period = current > 0 ? static_cast<int64_t>(std::llround(current * 1e7)) : 100000;
        minimum_period = minimum > 0 ? static_cast<int64_t>(std::llround(minimum * 1e7)) : 30000;
    }

    uint32_t is_format_supported(const exclusive_format& format) override {
        const SoundIoFormat sample = soundio_format_of(format);
        const auto ids = speaker_mask_to_soundio_channels(format.channel_mask);
        // A mask that does not yield exactly one speaker per channel cannot be described as a
        // layout, so it counts as an unsupported format.
        if (sample == SoundIoFormatInvalid || ids.size() != format.channels) return audio_error_unsupported_format;
        SoundIoChannelLayout layout{};
        layout.channel_count = static_cast<int>(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) layout.channels[i] = static_cast<SoundIoChannelId>(ids[i]);
        bool ok = false;
        soundio_run_on_layer_thread([&] {
            SoundIoDevice* d = m_endpoint.device.get();
            ok = soundio_library().soundio_device_supports_format(d, sample) &&
                 soundio_library().soundio_device_supports_layout(d, &layout) &&
                 soundio_library().soundio_device_supports_sample_rate(d,
                                                                       static_cast<int>(format.sample_rate));
        });
        return ok ? 0u : uint32_t{audio_error_unsupported_format};
    }

    // The event flag and the aligned frame count go unused; polled mode shows itself by a null
    // device_event. The answer is never the "not aligned" code, so the caller's second attempt
    // does not arise with this device.
    uint32_t initialize(const exclusive_format& format, int64_t duration, bool, platform::event* device_event,
                        std::unique_ptr<exclusive_client>& out, uint32_t&) override {
        const SoundIoFormat sample = soundio_format_of(format);
        if (sample == SoundIoFormatInvalid) return audio_error_unsupported_format;
        const double seconds = static_cast<double>(duration) * 1e-7;
        // The duration is in 100-ns units: 100000 is 0.01 s, which at 48000 Hz gives 480 frames.
        // At least one frame is kept, because the caller rejects a buffer of zero.
        const auto frames =
            static_cast<uint32_t>(std::max<long long>(1, std::llround(seconds * format.sample_rate)));
        soundio_stream_spec spec;
        spec.format = sample;
        spec.sample_rate = format.sample_rate;
        spec.channels = format.channels;
        spec.channel_mask = format.channel_mask;
        spec.sample_bytes = format.container_bits / 8;
        spec.silence = format.container_bits == 8 ? 128 : 0;
        // In event mode the render loop keeps up to two buffers queued, so the ring must hold
        // both: 960 frames for a 480-frame buffer.
        spec.ring_frames = 2 * frames;
        spec.software_latency = seconds;
        spec.exclusive = true;
        std::unique_ptr<platform::event> own;
        // Making a stream takes a reference to an event, so polled mode needs one of its own. The
        // client takes it over below and keeps it as long as the stream.
        if (!device_event) {
            own = std::make_unique<platform::event>(true, false);
            device_event = own.get();
        }
        auto stream = make_soundio_stream(m_endpoint.device, spec, *device_event);
        out = std::make_unique<soundio_exclusive_client>(std::move(stream), frames, std::move(own));
        return 0;
    }

private:
    audio_endpoint m_endpoint;
};

class soundio_exclusive final : public exclusive_audio_layer {
public:
    std::vector<audio_device_entry> devices() override { return audio_device_list_raw(soundio_device_backend()); }
    std::unique_ptr<exclusive_device> activate(const GUID& device) override {
        return std::make_unique<soundio_exclusive_device>(audio_device_find_raw(device, soundio_device_backend()));
    }
    // Having no output device is an ordinary answer here, so the caller can compare ids without
    // handling an exception. Other failures still pass through.
    std::string primary_device_id() override {
        try {
            return audio_device_find_raw(GUID{}, soundio_device_backend()).id;
        } catch (const exception_output_device_not_found&) {
            return {};
        }
    }
    std::shared_ptr<void> watch_devices(std::function<void()> fn) override {
        return soundio_subscribe_device_changes(std::move(fn));
    }
};

} // namespace

exclusive_audio_layer& soundio_exclusive_layer() {
    // Built at the first call and shared by all callers; it has no members, so there is no state
    // to guard.
    static soundio_exclusive layer;
    return layer;
}

} // namespace tlyn
