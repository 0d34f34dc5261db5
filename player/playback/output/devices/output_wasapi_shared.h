// The shared-mode sound-card output: audio goes through the sound server's
// mixer on the device the user picked, or on the default device, following
// it when it changes. Chunks are queued, a device format is chosen whenever
// the stream's format changes, channels are remapped to the device's
// layout, and samples converted to the device's sample format.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/zcl/guid.h"
#include "platform/system/event.h"
#include "player/playback/output/audio_postprocessor.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/output/devices/wasapi_output.h"
#include "sdk/playback/output.h"

namespace tlyn {

// The type a fresh configuration plays on.
inline constexpr GUID output_entry_wasapi_shared_guid = output_type_default;

// One opened stream on a device: a buffer of buffer_frames() frames that
// the device drains while started. Owned by one output; its calls come from
// that output's thread.
class shared_audio_stream {
public:
    virtual ~shared_audio_stream() = default;
    virtual uint32_t buffer_frames() = 0;
    // Frames written and not yet heard.
    virtual uint32_t padding() = 0;
    // Appends frames of the stream's format; at most buffer_frames() -
    // padding().
    virtual void write(const void* data, uint32_t frames) = 0;
    // Frames heard since the stream was opened or reset.
    virtual uint64_t position() = 0;
    // Throw the output's exceptions.
    virtual void start() = 0;
    virtual void stop() = 0;
    // Drops what was written and sets the position back to 0.
    virtual void reset() = 0;
    // Whether the device failed under the stream.
    virtual bool failed() = 0;
};

// A device made ready for streams.
class shared_audio_device {
public:
    virtual ~shared_audio_device() = default;
    virtual std::string name() = 0;
    // The format the device would play a stream of the rate in.
    virtual wasapi_format mix_format(uint32_t stream_rate) = 0;
    // The one rate a device of a fixed rate takes; 0 when it takes others.
    virtual uint32_t forced_sample_rate() = 0;
    // A stream of the format, holding buffer_seconds; wake is set whenever
    // the device has taken audio. Throws
    // exception_output_unsupported_stream_format when the device does not
    // take the format, the output's other exceptions on failure.
    virtual std::unique_ptr<shared_audio_stream> open(const wasapi_format& format, double buffer_seconds,
                                                      platform::event& wake) = 0;
};

// Where devices come from: the sound system, or a stand-in.
class shared_audio_layer {
public:
    virtual ~shared_audio_layer() = default;
    // The device of the GUID, the all-zero GUID for the default device.
    // Throws exception_output_device_not_found, or the output's exceptions.
    virtual std::unique_ptr<shared_audio_device> activate(const GUID& device) = 0;
    // The id of the default device now; may block.
    virtual std::string default_device_id() = 0;
    // Calls fn (on any thread) after every change of the device list, until
    // the handle is released.
    virtual std::shared_ptr<void> watch_devices(std::function<void()> fn) = 0;
};

// The sound system's devices, through libsoundio.
shared_audio_layer& soundio_shared_layer();

// The shared-mode output. Its operations are called from one thread at a
// time; each takes the object's lock.
class output_wasapi_shared : public output_v5 {
public:
    output_wasapi_shared(const GUID& device, double buffer_length, bool dither, uint32_t bits,
                         shared_audio_layer& layer);
    ~output_wasapi_shared();

    double get_latency() override;
    void process_samples(const audio_chunk& chunk) override;
    void update(bool& ready) override { ready = update_v2() != 0; }
    void pause(bool state) override;
    void flush() override;
    void force_play() override;
    void volume_set(double db) override;
    bool want_track_marks() override { return false; }
    void on_track_mark() override {}
    void enable_fading(bool) override {}
    void flush_changing_track() override { flush(); }
    unsigned get_forced_sample_rate() override;
    void get_injected_dsps(dsp_chain_config&) override {}
    platform::event* get_trigger_event() override;
    bool is_progressing() override;
    uint64_t update_v2() override;
    // The output remaps channels itself.
    uint32_t get_forced_channel_mask() override { return 0; }

    // The device format chosen at the last negotiation.
    wasapi_format device_format() const { return m_format; }

private:
    struct queued {
        audio_chunk_impl chunk;
        std::size_t taken = 0; // frames already written
    };

    void ensure_device();
    void close_stream();
    void open_stream(const wasapi_format& format);
    void negotiate();
    // Writes the queue's head as far as the device has room; the frames of
    // room left, none while any audio waits.
    uint64_t fill();
    void write(uint32_t frames);
    void write_preroll();
    uint64_t frames_played();
    double queued_seconds() const;
    // The queue and what the device holds unplayed, in seconds.
    double buffered_seconds();
    bool head_matches() const;

    std::mutex m_lock; // every operation
    shared_audio_layer& m_layer;
    GUID m_device_guid;
    bool m_dither;
    uint32_t m_bits; // kept; the device's mix decides the depth
    double m_buffer_length;
    audio_postprocessor::ptr m_postprocessor;
    std::unique_ptr<shared_audio_device> m_device;
    std::unique_ptr<shared_audio_stream> m_stream;
    std::string m_device_name;
    wasapi_format m_format;    // device format; channels 0 when none
    audio_chunk_format m_spec; // stream spec being played
    bool m_started = false;
    bool m_playing = true;
    bool m_running = false;
    bool m_force_play = false;
    uint64_t m_frames_sent = 0;
    uint64_t m_frames_written = 0;
    uint32_t m_preroll_frames = 0;
    uint32_t m_block_align = 0;
    double m_volume_db = 0;
    float m_software_scale = 1.0f;
    std::deque<queued> m_queue;
    platform::event m_event{true, false};
    // Default-device watch, for the all-zero GUID only.
    bool m_follows_default;
    std::shared_ptr<void> m_watch;
    std::string m_default_id;
    std::atomic<bool> m_devices_changed{false};
    bool m_default_changed = false;
};

// The output type.
class output_entry_wasapi_shared : public output_entry_v2 {
public:
    explicit output_entry_wasapi_shared(shared_audio_layer& layer = soundio_shared_layer())
        : m_layer(layer) {}

    // The buffer is raised to 0.1 s.
    void instantiate(output::ptr& out, const GUID& device, double buffer_seconds, bool dither,
                     uint32_t bit_depth) override;
    void enum_devices(output_device_enum_callback& callback) override;
    GUID get_guid() override { return output_entry_wasapi_shared_guid; }
    const char* get_name() override { return "Default"; }
    void advanced_settings_popup(const core_window_handle&) override {}
    // May be faded, and shared by several fader instances.
    uint32_t get_config_flags() override { return 80; }
    bool get_volume_control(service_ptr&, const GUID&) override { return false; }
    bool hasVisualisation() override { return true; }

private:
    shared_audio_layer& m_layer;
};

} // namespace tlyn
