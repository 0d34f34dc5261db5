// The output manager: the output configuration in the configuration store,
// the device lists of every output type, and the change callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/config/cfg_var.h"
#include "sdk/playback/output.h"

namespace tlyn {
class output_clock;
}

// The record of getCoreConfig and setCoreConfig.
struct output_core_config {
    GUID output;          // bytes 0-15
    GUID device;          // bytes 16-31: all zero = the type's default device
    double buffer_length; // bytes 32-39, seconds
    uint32_t bit_depth;   // bytes 40-43
    uint32_t flags;       // bytes 44-47
};
static_assert(sizeof(output_core_config) == 48);

inline constexpr uint32_t output_config_flag_dither = 1;
inline constexpr uint32_t output_config_flag_fades = 2;

// The shared output, which a fresh or unreadable configuration selects.
inline constexpr GUID output_type_default = {
    0xD41D2423, 0xFBB0, 0x4635, {0xB2, 0x33, 0x70, 0x54, 0xF7, 0x98, 0x14, 0xAB}};
// The switch of soft fades, from the output preferences.
inline constexpr GUID cfg_fades_enabled_guid = {
    0xD8FCE529, 0xB863, 0x4BA4, {0x92, 0x0F, 0x01, 0xB5, 0x38, 0x4A, 0xF8, 0xE4}};

// "core.output." type "." device "." suffix, GUIDs in their 36-character form.
std::string output_device_key(const GUID& output, const GUID& device, const char* suffix);
// A GUID in the 36-character form (braces allowed); false for anything else.
bool output_parse_guid(const char* text, GUID& out);
// The output type with the GUID; of two types that share one, the later in
// service order wins, so that a type registered later replaces an earlier
// one. False (out emptied) when none has it. Any thread.
bool output_manager_find_entry(const GUID& guid, output_entry::ptr& out);

class output_manager_impl : public output_manager_v2 {
public:
    output_manager_impl();

    void instantiate(output::ptr& out, double buffer_override) override;
    void getCoreConfig(void* out, std::size_t size) override;
    void setCoreConfig(const void* in, std::size_t size, bool flag) override;
    void setCoreConfigDevice(const GUID& output, const GUID& device) override;
    void listDevices(output_device_list_callback& callback) override;
    const void* addCallback(const playback_side_callback::ptr& callback) override;
    void removeCallback(const playback_side_callback::ptr& callback) override;

    // Lists the devices; with show_hidden the devices marked invisible too.
    void listDevicesEx(output_device_list_callback& callback, bool show_hidden);

    // What makes a running playback take a changed configuration; called
    // after the change callbacks unless the caller's flag says otherwise.
    void setConfigTaker(std::function<void()> taker);

private:
    output_core_config read_config();
    void apply(bool flag);
    void select_notify();

    std::mutex m_taker_lock;
    std::function<void()> m_taker;
    // Main thread only; newest first.
    std::vector<playback_side_callback::ptr> m_callbacks;
};

// Prints that playback was interrupted because the source stopped, at most
// once every 10 seconds process-wide; the first call always prints.
void output_interrupted_notice(tlyn::output_clock& clock);
void output_interrupted_notice();

// The fade settings of the output preferences: the switch, and the fade
// lengths in milliseconds.
extern config_bool_value cfg_fades_enabled;
extern config_int_value cfg_fade_in_pause;
extern config_int_value cfg_fade_out_pause;
extern config_int_value cfg_fade_in_seek;
extern config_int_value cfg_fade_out_seek;
extern config_int_value cfg_fade_in_manual;
extern config_int_value cfg_fade_out_manual;
