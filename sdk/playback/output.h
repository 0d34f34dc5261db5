// Audio outputs as components see them: the opened output stream (`output`
// and its extensions), the output types that make them (`output_entry` and
// its extensions), the output manager that owns the output configuration,
// and the conveniences over them: registering a plain function for
// configuration changes, the derived flags and bit depth of an output type,
// finding a type by GUID, and answers from optional extensions with their
// fall-backs.
//
// An opened output is driven by one thread at a time (the playback engine's
// output thread). Output types are static objects callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "sdk/playback/audio_chunk.h"
#include "sdk/service/core_api.h"
#include "sdk/playback/playback_side_callback.h"
#include "sdk/service/service.h"

class dsp_chain_config;
namespace platform {
class event;
}

// An opened output stream: audio goes in through process_samples whenever
// update says the device can take more.
class output : public service_base {
    TAM_SERVICE_INTERFACE(output, service_base,
                          {0xB9632C4F, 0x596E, 0x43EE, {0xB2, 0x14, 0x71, 0x04, 0x48, 0x4B, 0x65, 0xF1}})
public:
    using ptr = service_ptr_t<output>;

    // Position 3. Seconds of audio written but not yet heard.
    virtual double get_latency() = 0;
    // Position 4. Takes one chunk; call only when update said ready.
    // Failures: the output's exceptions (exception_io_data for a chunk whose
    // format the output cannot take).
    virtual void process_samples(const audio_chunk& chunk) = 0;
    // Position 5. Whether the output can take more now.
    virtual void update(bool& ready) = 0;
    // Position 6.
    virtual void pause(bool state) = 0;
    // Position 7. Drops everything buffered.
    virtual void flush() = 0;
    // Position 8. Plays what is buffered even below the start threshold; used
    // at the end of the stream.
    virtual void force_play() = 0;
    // Position 9. Decibels: 0 is full volume, negative attenuates.
    virtual void volume_set(double db) = 0;
};

class output_v2 : public output {
    TAM_SERVICE_INTERFACE(output_v2, output,
                          {0x4F679E4B, 0x79E0, 0x4FC9, {0x90, 0x27, 0x55, 0x49, 0x85, 0x72, 0x26, 0xBF}})
public:
    // Position 10.
    virtual bool want_track_marks() = 0;
    // Position 11.
    virtual void on_track_mark() = 0;
    // Position 12.
    virtual void enable_fading(bool state) = 0;
    // Position 13. flush, at a change of track.
    virtual void flush_changing_track() = 0;
};

class output_v3 : public output_v2 {
    TAM_SERVICE_INTERFACE(output_v3, output_v2,
                          {0x3B764D8E, 0x6C1C, 0x40BD, {0x9A, 0x7E, 0xAC, 0x03, 0x2A, 0x3E, 0x25, 0xF1}})
public:
    // Position 14. 0 takes any rate.
    virtual unsigned get_forced_sample_rate() = 0;
    // Position 15. The DSPs the output wants ahead of itself.
    virtual void get_injected_dsps(dsp_chain_config& out) = 0;
};

class output_v4 : public output_v3 {
    TAM_SERVICE_INTERFACE(output_v4, output_v3,
                          {0x02C7A21A, 0xCC12, 0x48F3, {0x89, 0x2E, 0xA7, 0x98, 0xB0, 0xC8, 0xAA, 0x49}})
public:
    // Position 16. Set when the device wants data; null when the output has
    // no such event.
    virtual platform::event* get_trigger_event() = 0;
    // Position 17. Whether the device is consuming audio.
    virtual bool is_progressing() = 0;
    // Position 18. Samples (per channel) the device can take now.
    virtual uint64_t update_v2() = 0;
};

class output_v5 : public output_v4 {
    TAM_SERVICE_INTERFACE(output_v5, output_v4,
                          {0x735E6E3F, 0x95D8, 0x45CA, {0xAD, 0x1A, 0xCA, 0x88, 0x1F, 0x1D, 0x5C, 0xFA}})
public:
    // Position 19. 0 takes any channel layout.
    virtual uint32_t get_forced_channel_mask() = 0;
};

class output_v6 : public output_v5 {
    TAM_SERVICE_INTERFACE(output_v6, output_v5,
                          {0xCF632053, 0xD612, 0x4C33, {0xA6, 0x90, 0xFE, 0x68, 0x64, 0x5B, 0x3B, 0xC9}})
public:
    // Position 20. Writes what fits of the chunk; returns the samples (per
    // channel) taken.
    virtual std::size_t process_samples_v2(const audio_chunk& chunk) = 0;
};

class output_v7 : public output_v6 {
    TAM_SERVICE_INTERFACE(output_v7, output_v6,
                          {0x6E7F41D9, 0x3143, 0x40C2, {0xB7, 0xBF, 0xA4, 0xBD, 0xF9, 0x10, 0xBC, 0x1A}})
public:
    // Position 21. An object describing the playing source.
    virtual void hint_source(const service_ptr& source) = 0;
};

class output_v8 : public output_v7 {
    TAM_SERVICE_INTERFACE(output_v8, output_v7,
                          {0x55C9C22E, 0x776B, 0x41C4, {0xA9, 0xE3, 0x17, 0x1F, 0x14, 0xBA, 0x91, 0x37}})
public:
    // Position 22. The latency and the part of it that is progressing.
    virtual void get_latency_pair(double& latency, double& progressing) = 0;
};

// Receives the devices of an output type, one call each. name is UTF-8 of
// name_length bytes, or up to its first zero byte when name_length is -1.
class output_device_enum_callback {
public:
    virtual void on_device(const GUID& device, const char* name, std::ptrdiff_t name_length) = 0;

protected:
    ~output_device_enum_callback() = default;
};

// Told of changes of an output device's volume control.
class output_volume_callback {
public:
    // The control's volume, mute or range changed; `volume` is its current
    // integer volume. Main thread.
    virtual void on_volume_changed(int volume) = 0;

protected:
    ~output_volume_callback() = default;
};

// The volume of an output device that has one of its own, which the player
// then drives instead of scaling the samples. Got from the device's output
// type (output_entry_v2::get_volume_control); main thread only. Setters store
// the new value at once and pass it to the device in the background; values
// the device reports come back through the callbacks.
class output_volume_control : public service_base {
    TAM_SERVICE_INTERFACE(output_volume_control, service_base,
                          {0x39F9FC0C, 0x4DC9, 0x4A7A, {0xB9, 0xAD, 0x75, 0x8B, 0x78, 0x57, 0x78, 0xAD}})
public:
    using ptr = service_ptr_t<output_volume_control>;

    enum scale_kind : int {
        scale_decibels = 0, // the volume is set and read in dB
        scale_steps = 1,    // integer steps from get_volume_min to get_volume_max
        scale_none = 2,     // no volume to drive
    };

    // Positions 3 and 4. The caller keeps the callback alive until removed.
    virtual void add_callback(output_volume_callback* callback) = 0;
    virtual void remove_callback(output_volume_callback* callback) = 0;
    // Position 5. One of scale_kind.
    virtual int get_scale_kind() = 0;
    // Positions 6 and 7. Decibels, 0 or below; for scale_decibels only.
    virtual float get_volume_db() = 0;
    virtual void set_volume_db(float db) = 0;
    // Position 8. Held within min .. max when min is below max.
    virtual void set_volume(int volume) = 0;
    // Positions 9 to 11.
    virtual int get_volume() = 0;
    virtual int get_volume_min() = 0;
    virtual int get_volume_max() = 0;
    // Positions 12 and 13.
    virtual bool get_mute() = 0;
    virtual void set_mute(bool mute) = 0;
};

// An output type: one kind of device with the devices it can open. Static
// objects; any thread unless said.
class output_entry : public service_base {
    TAM_SERVICE_INTERFACE(output_entry, service_base,
                          {0xE7480B4F, 0x4941, 0x4DD2, {0xAD, 0xBF, 0x96, 0x6C, 0x76, 0x63, 0x43, 0x92}})
public:
    using ptr = service_ptr_t<output_entry>;

    // Position 3. Opens the device (the null GUID: the type's default
    // device). Throws the output's exceptions.
    virtual void instantiate(output::ptr& out, const GUID& device, double buffer_seconds, bool dither,
                             uint32_t bit_depth) = 0;
    // Position 4.
    virtual void enum_devices(output_device_enum_callback& callback) = 0;
    // Position 5.
    virtual GUID get_guid() = 0;
    // Position 6. UTF-8.
    virtual const char* get_name() = 0;
    // Position 7. Main thread.
    virtual void advanced_settings_popup(const core_window_handle& parent) = 0;
    // Position 8. Raw capability flags; see output_entry_config_flags.
    virtual uint32_t get_config_flags() = 0;
};

class output_entry_v2 : public output_entry {
    TAM_SERVICE_INTERFACE(output_entry_v2, output_entry,
                          {0xAACC17F3, 0xB7CC, 0x48C2, {0x95, 0x6E, 0x52, 0xBA, 0x72, 0x89, 0x42, 0xE5}})
public:
    // Position 9. The device's own volume control (an output_volume_control);
    // false when it has none. Main thread.
    virtual bool get_volume_control(service_ptr& out, const GUID& device) = 0;
    // Position 10.
    virtual bool hasVisualisation() = 0;
};

class output_entry_v3 : public output_entry_v2 {
    TAM_SERVICE_INTERFACE(output_entry_v3, output_entry_v2,
                          {0xFA18060E, 0xFC84, 0x4F53, {0xA8, 0xE3, 0x60, 0xC5, 0xF5, 0x22, 0x50, 0x7A}})
public:
    // Positions 11 and 12. Told when the device list changes.
    virtual void add_devices_listener(const playback_side_callback::ptr& listener) = 0;
    virtual void remove_devices_listener(const playback_side_callback::ptr& listener) = 0;
    // Position 13. Which of its devices is selected; the null GUID when
    // another type is.
    virtual void set_pinned_device(const GUID& device) = 0;
};

class output_entry_v4 : public output_entry_v3 {
    TAM_SERVICE_INTERFACE(output_entry_v4, output_entry_v3,
                          {0xB7257026, 0xE5AA, 0x4E0A, {0xA7, 0x65, 0x97, 0x04, 0x8A, 0x03, 0xCD, 0x2D}})
public:
    // Position 14. A property of a device, named by GUID; 0 when unknown.
    virtual uint32_t query_device_property(const GUID& device, const GUID& property, std::size_t arg1,
                                           std::size_t arg2, std::size_t arg3) = 0;
};

// Receives the devices of every output type, in menu order.
class output_device_list_callback {
public:
    virtual void on_device(const char* display_name, const GUID& output, const GUID& device) = 0;

protected:
    ~output_device_list_callback() = default;
};

// The output manager's registration class; the operations are on
// output_manager_v2.
class output_manager : public service_base {
    TAM_SERVICE_INTERFACE(output_manager, service_base,
                          {0x6CC5827E, 0x2C89, 0x42FF, {0x83, 0x51, 0x76, 0xA9, 0x2E, 0x2F, 0x34, 0x50}})
};

// Owns the output configuration: which type, which device, the buffer, bit
// depth and dither.
class output_manager_v2 : public output_manager {
    TAM_SERVICE_INTERFACE(output_manager_v2, output_manager,
                          {0xCC8AA352, 0x7AF1, 0x41D2, {0x94, 0x7E, 0xA2, 0x65, 0x17, 0x5B, 0x68, 0x96}})
public:
    using ptr = service_ptr_t<output_manager_v2>;

    // Position 3. Opens the configured output; buffer_override (seconds) is
    // used when above 0. Any thread.
    virtual void instantiate(output::ptr& out, double buffer_override) = 0;
    // Position 4. Fills the 48-byte configuration record. Any thread.
    virtual void getCoreConfig(void* out, std::size_t size) = 0;
    // Position 5. Main thread.
    virtual void setCoreConfig(const void* in, std::size_t size, bool flag) = 0;
    // Position 6. Main thread.
    virtual void setCoreConfigDevice(const GUID& output, const GUID& device) = 0;
    // Position 7. Any thread.
    virtual void listDevices(output_device_list_callback& callback) = 0;
    // Position 8. The callback is called on the main thread after every
    // change of the configuration. Returns the registration's handle. Main
    // thread.
    virtual const void* addCallback(const playback_side_callback::ptr& callback) = 0;
    // Position 9. Removes every registration of the callback. Main thread.
    virtual void removeCallback(const playback_side_callback::ptr& callback) = 0;

    // The manager's v2 interface; exception_service_not_found (or
    // _duplicated) without exactly one manager, and
    // exception_service_extension_not_found when it lacks this interface.
    static ptr get();

    // Calls fn on the main thread after every change of the output
    // configuration for as long as the returned object lives, and never
    // after its last reference is gone. Releasing the object unregisters on
    // the main thread. Main thread; throws as get() does.
    static service_ptr addCallback(std::function<void()> fn);
};

// Wraps fn in a callback object and hands it to the service's registration
// operation (addCallback, position 8 of the service's interface). Returns the
// callback, which the caller needs to unregister it.
template <typename S>
playback_side_callback::ptr register_function_callback(const service_ptr_t<S>& service,
                                                       std::function<void()> fn) {
    playback_side_callback::ptr callback = playback_side_callback::make(std::move(fn));
    service->addCallback(callback);
    return callback;
}

// Capability flags of output types, as output_entry_config_flags reports them.
enum : uint32_t {
    output_flag_prefix_names = 0x08,
    output_flag_shared_fader = 0x10,
    output_flag_no_fading = 0x20,
    output_flag_fader = 0x40,
    output_flag_shims = 0x80,
};

// The output type that takes no soft fading unless it says otherwise.
inline constexpr GUID output_entry_guid_no_fading_default = {
    0x9900B4F6, 0x8431, 0x4B0A, {0x95, 0x56, 0xA7, 0xFC, 0xB9, 0x5B, 0x74, 0x03}};
// The device property that answers the device's preferred bit depth.
inline constexpr GUID output_device_property_bit_depth = {
    0x39FBF29B, 0xB095, 0x41D7, {0x89, 0x69, 0x58, 0xB2, 0xB6, 0x45, 0x55, 0xCF}};

// The entry's flags; when it sets neither output_flag_no_fading nor
// output_flag_fader, the first is added for the type
// output_entry_guid_no_fading_default and the second for any other.
uint32_t output_entry_config_flags(output_entry& entry);
// The device's preferred bit depth; 16 when the entry has no property query
// or it answers 0.
uint32_t output_entry_default_bit_depth(output_entry& entry, const GUID& device);
// The first registered output type with the GUID; false (out emptied) when
// none has it. Any thread.
bool output_entry_find(const GUID& guid, output_entry::ptr& out);

// Answers from an output's optional extensions, with what an output without
// the extension means.
platform::event* output_get_trigger_event(output& out);          // null
bool output_is_progressing(output& out);                         // true
unsigned output_get_forced_sample_rate(output& out);             // 0
uint32_t output_get_forced_channel_mask(output& out);            // 0
void output_hint_source(output& out, const service_ptr& source); // ignored
// The forced rate, the channel count the forced mask names (0 for no mask)
// and the mask.
audio_chunk_format output_get_device_format(output& out);
// Without the extension: (latency, latency) while progressing, else
// (latency, 0).
void output_get_latency_pair(output& out, double& latency, double& progressing);
