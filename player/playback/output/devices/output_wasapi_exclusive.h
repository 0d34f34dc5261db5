// The exclusive-mode sound-card output: the stream goes to one device that
// no other program uses meanwhile, bit-exact in the depth chosen for the
// device. Chunks land in a ring of double samples; a render thread of the
// output's own opens the device, converts the ring's contents into the
// device's format and keeps a position stamp for the latency. The device is
// open only while that thread runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/system/event.h"
#include "player/playback/output/devices/audio_device_enum.h"
#include "player/playback/output/audio_postprocessor.h"
#include "player/playback/output/devices/wasapi_output.h"
#include "sdk/playback/output.h"
#include "sdk/playback/output_buffered_base.h"

namespace tlyn {

inline constexpr GUID output_entry_wasapi_exclusive_guid = {
    0x0DD9B977, 0x765B, 0x4804, {0xBF, 0x2D, 0xB2, 0x8E, 0xBF, 0x0C, 0x51, 0x0D}};

// A format the device is asked for: valid_bits of audio in containers of
// container_bits.
struct exclusive_format {
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    uint32_t channel_mask = 0;
    uint32_t container_bits = 0;
    uint32_t valid_bits = 0;
    bool is_float = false;
    bool operator==(const exclusive_format&) const = default;
};

// One initialised stream on a device: a buffer of buffer_frames() frames
// that the device drains while started. Used by the render thread only.
class exclusive_client {
public:
    virtual ~exclusive_client() = default;
    virtual uint32_t buffer_frames() = 0;
    // Frames written and not yet played.
    virtual uint32_t padding() = 0;
    // Appends frames in the client's format; silent says they are all zero.
    virtual void write(const void* data, uint32_t frames, bool silent) = 0;
    // Throw the output's exceptions.
    virtual void start() = 0;
    // Never throws.
    virtual void stop() = 0;
};

// A device opened for exclusive use. Its results are the audio layer's
// result codes (wasapi_check), 0 for success.
class exclusive_device {
public:
    virtual ~exclusive_device() = default;
    virtual std::string name() = 0;
    // The default and the shortest period, in 100-ns units.
    virtual void periods(int64_t& default_period, int64_t& minimum_period) = 0;
    // 0 when the device takes the format, audio_error_unsupported_format
    // when it does not, any other code on failure.
    virtual uint32_t is_format_supported(const exclusive_format& format) = 0;
    // A client of the format with a buffer of duration (100-ns units). In
    // event mode the device sets device_event whenever it wants audio. On
    // audio_error_buffer_size_not_aligned, aligned_frames holds the nearest
    // size the device takes, and the caller tries again.
    virtual uint32_t initialize(const exclusive_format& format, int64_t duration, bool use_event,
                                platform::event* device_event, std::unique_ptr<exclusive_client>& out,
                                uint32_t& aligned_frames) = 0;
};

// Where exclusive devices come from: the sound system's raw devices, or a
// stand-in.
class exclusive_audio_layer {
public:
    virtual ~exclusive_audio_layer() = default;
    // The primary device first (when there is any device), then each device.
    virtual std::vector<audio_device_entry> devices() = 0;
    // Throws exception_output_device_not_found, or the output's exceptions.
    virtual std::unique_ptr<exclusive_device> activate(const GUID& device) = 0;
    // The id of the device the primary device stands for now; empty when
    // there is none. May block.
    virtual std::string primary_device_id() = 0;
    // Calls fn (on any thread) after every change of the device list, until
    // the handle is released.
    virtual std::shared_ptr<void> watch_devices(std::function<void()> fn) = 0;
};

// The sound system's raw devices, through libsoundio.
exclusive_audio_layer& soundio_exclusive_layer();

// Time for the render thread: a millisecond tick, and waits that end early
// when the abort event is set.
class exclusive_clock {
public:
    enum wait_result { signalled, aborted, timed_out };
    virtual ~exclusive_clock() = default;
    virtual uint32_t now_ms() = 0;
    // Waits for device or abort, at most seconds.
    virtual wait_result wait(platform::event& device, platform::event& abort, double seconds) = 0;
    // Sleeps seconds; false when aborted.
    virtual bool sleep(platform::event& abort, double seconds) = 0;
};
exclusive_clock& exclusive_clock_system();

// The buffer the device is opened with.
struct exclusive_buffer_settings {
    int64_t duration = 0; // 100-ns units
    bool use_event = true;
    double preroll = 0.1; // seconds
};

// The user's values that replace the device rules, when enabled.
struct exclusive_overrides {
    bool enabled = false;
    int64_t hardware_buffer_ms = 10;
    bool use_event = true;
    int64_t preroll_ms = 100;
    // From the configuration store's keys.
    static exclusive_overrides read();
};

// The buffer for a device of the name and periods.
exclusive_buffer_settings exclusive_buffer_for(const std::string& device_name, int64_t default_period,
                                               int64_t minimum_period, const exclusive_overrides& overrides);

// The formats to ask the device for, in order, for a stream of the given format
// played at the requested bits.
std::vector<exclusive_format> exclusive_candidate_formats(const audio_chunk_format& spec, uint32_t bits);

// For each device channel, the stream channel it plays, -1 for silence.
std::vector<int> exclusive_channel_map(uint32_t stream_mask, uint32_t device_mask, uint32_t device_channels);

// Where the device stood at the render thread's last look: the frames it
// held (all ones: no look yet), when, the ring's read position then, and the
// silence it had been given since its last real audio.
struct exclusive_stamp {
    uint32_t padding = UINT32_MAX;
    uint32_t time_ms = 0;
    uint64_t read_pos = 0;
    uint32_t silence = 0;
};

// Frames written and not yet heard: what the ring held beyond the stamp's
// read position, plus what the device held then less what it has played
// since. Silence the device was given after its last real audio is no audio
// to wait for, but only while nothing followed it: once more audio was
// written, that silence plays before it.
uint64_t exclusive_latency_frames(const exclusive_stamp& stamp, uint32_t now_ms, uint32_t sample_rate,
                                  uint64_t write_pos);

// The depth a device plays best: 32, 24 or 16 from the first format of a
// fixed list it takes; 0 when it takes none or fails. Cached per device.
uint32_t exclusive_probe_bit_depth(exclusive_audio_layer& layer, const GUID& device);

class output_wasapi_exclusive : public output_buffered_base {
public:
    output_wasapi_exclusive(const GUID& device, double buffer_length, bool dither, uint32_t bits,
                            exclusive_audio_layer& layer, exclusive_clock& clock = exclusive_clock_system());
    ~output_wasapi_exclusive();

    void pause(bool state) override;
    void volume_set(double db) override;
    platform::event* get_trigger_event() override { return &m_trigger; }
    bool is_progressing() override { return m_playing; }

    // Whether the render thread runs (the device is open).
    bool render_thread_running() const { return m_thread.joinable(); }

protected:
    void on_update() override;
    void write(const output_chunk_view& chunk) override;
    std::size_t can_write_samples() override;
    std::size_t get_buffered_samples() override;
    void on_flush() override;
    void on_flush_changing_track() override { on_flush(); }
    void open(const audio_chunk_format& format) override;
    void on_force_play() override { m_force_play = true; }

private:
    struct render_state;

    void start_thread();
    void stop_thread();
    void render_main();
    void render(render_state& state);
    void write_chunk(render_state& state);

    exclusive_audio_layer& m_layer;
    exclusive_clock& m_clock;
    GUID m_device_guid;
    double m_buffer_length;
    bool m_dither;
    uint32_t m_bits;

    std::thread m_thread;
    std::atomic<bool> m_thread_done{false};
    std::atomic<bool> m_aborting{false};
    platform::event m_abort{true, false};
    std::atomic<float> m_volume_scale{1.0f};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_underrun{false};
    std::atomic<uint32_t> m_device_buffer_frames{0};
    std::atomic<uint32_t> m_silence_frames{0};
    bool m_paused = false;
    std::atomic<bool> m_force_play{false};

    std::vector<audio_sample> m_ring;
    uint64_t m_ring_frames = 0;
    audio_chunk_format m_spec{};
    std::atomic<uint64_t> m_read_pos{0};
    std::atomic<uint64_t> m_write_pos{0};

    std::mutex m_stamp_lock;
    exclusive_stamp m_stamp;

    // The primary device's watch, for the all-zero GUID only.
    bool m_follows_primary;
    std::shared_ptr<void> m_watch;
    std::string m_primary_id;
    std::atomic<bool> m_devices_changed{false};
    bool m_primary_changed = false;

    platform::event m_trigger{true, false};
    std::shared_mutex m_error_lock;
    std::exception_ptr m_error;
};

// The output type.
class output_entry_wasapi_exclusive : public output_entry_v4 {
public:
    explicit output_entry_wasapi_exclusive(exclusive_audio_layer& layer = soundio_exclusive_layer())
        : m_layer(layer) {}

    // The buffer is raised to 0.05 s.
    void instantiate(output::ptr& out, const GUID& device, double buffer_seconds, bool dither,
                     uint32_t bit_depth) override;
    // Each device's name with " [exclusive]".
    void enum_devices(output_device_enum_callback& callback) override;
    GUID get_guid() override { return output_entry_wasapi_exclusive_guid; }
    const char* get_name() override { return "Default"; }
    void advanced_settings_popup(const core_window_handle&) override {}
    // Offers a bit-depth choice; faded.
    uint32_t get_config_flags() override { return 67; }
    bool get_volume_control(service_ptr&, const GUID&) override { return false; }
    bool hasVisualisation() override { return true; }
    void add_devices_listener(const playback_side_callback::ptr&) override {}
    void remove_devices_listener(const playback_side_callback::ptr&) override {}
    void set_pinned_device(const GUID&) override {}
    // The bit-depth choice (1), the device's default depth and the highest
    // depth offered (32).
    uint32_t query_device_property(const GUID& device, const GUID& property, std::size_t, std::size_t,
                                   std::size_t) override;

private:
    exclusive_audio_layer& m_layer;
};

} // namespace tlyn
