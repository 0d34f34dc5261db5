// Output types and an output manager for page tests: entries that only
// answer their GUID and flags, and a manager that keeps its configuration
// record in memory, lists the devices the test gives (counting the calls,
// optionally failing part way) and calls its change callbacks when asked.
// Header only.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/playback/output/output_manager_impl.h"
#include "sdk/playback/output.h"

namespace shell_test {

class fake_output_entry : public output_entry {
public:
    fake_output_entry(const GUID& guid, uint32_t flags) : m_guid(guid), m_flags(flags) {}
    void instantiate(output::ptr&, const GUID&, double, bool, uint32_t) override {
        throw std::runtime_error("not a real output");
    }
    void enum_devices(output_device_enum_callback&) override {}
    GUID get_guid() override { return m_guid; }
    const char* get_name() override { return "fake"; }
    void advanced_settings_popup(const core_window_handle&) override {}
    uint32_t get_config_flags() override { return m_flags; }

private:
    GUID m_guid;
    uint32_t m_flags;
};

struct fake_device {
    std::string name;
    GUID output;
    GUID device;
};

class fake_output_manager : public output_manager_v2 {
public:
    void instantiate(output::ptr&, double) override { throw std::runtime_error("not a real output"); }
    void getCoreConfig(void* out, std::size_t size) override {
        std::memcpy(out, &config, std::min(size, sizeof config));
    }
    void setCoreConfig(const void* in, std::size_t size, bool) override {
        std::memcpy(&config, in, std::min(size, sizeof config));
        ++set_calls;
        notify();
    }
    void setCoreConfigDevice(const GUID& output, const GUID& device) override {
        config.output = output;
        config.device = device;
        notify();
    }
    void listDevices(output_device_list_callback& callback) override {
        ++list_calls;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (fail_after >= 0 && static_cast<int>(i) == fail_after) throw std::runtime_error("device gone");
            callback.on_device(devices[i].name.c_str(), devices[i].output, devices[i].device);
        }
    }
    const void* addCallback(const playback_side_callback::ptr& callback) override {
        callbacks.push_back(callback);
        return callback.get_ptr();
    }
    void removeCallback(const playback_side_callback::ptr& callback) override {
        std::erase_if(callbacks, [&](const playback_side_callback::ptr& c) { return c == callback; });
    }

    void notify() {
        auto now = callbacks;
        for (auto& c : now)
            c->call();
    }

    output_core_config config{};
    std::vector<fake_device> devices;
    std::vector<playback_side_callback::ptr> callbacks;
    int list_calls = 0;
    int set_calls = 0;
    int fail_after = -1; // listDevices throws on reaching this index
};

} // namespace shell_test

namespace shell_test {

// An output type with devices of its own and the bit-depth extension: it
// answers whether a device takes a bit depth and the device's preferred
// depth (0: no preference).
class fake_device_output : public output_entry_v4 {
public:
    struct device {
        GUID guid;
        std::string name;
    };
    fake_device_output(const GUID& guid, std::vector<device> devices, uint32_t supported, uint32_t preferred)
        : m_guid(guid), m_devices(std::move(devices)), m_supported(supported), m_preferred(preferred) {}
    void instantiate(output::ptr&, const GUID&, double, bool, uint32_t) override {
        throw std::runtime_error("not a real output");
    }
    void enum_devices(output_device_enum_callback& callback) override {
        for (const auto& d : m_devices)
            callback.on_device(d.guid, d.name.c_str(), -1);
    }
    GUID get_guid() override { return m_guid; }
    const char* get_name() override { return "fake"; }
    void advanced_settings_popup(const core_window_handle&) override {}
    uint32_t get_config_flags() override { return 0; }
    bool get_volume_control(service_ptr&, const GUID&) override { return false; }
    bool hasVisualisation() override { return false; }
    void add_devices_listener(const playback_side_callback::ptr&) override {}
    void remove_devices_listener(const playback_side_callback::ptr&) override {}
    void set_pinned_device(const GUID&) override {}
    uint32_t query_device_property(const GUID&, const GUID& property, std::size_t, std::size_t,
                                   std::size_t) override {
        return property == output_device_property_bit_depth ? m_preferred : m_supported;
    }

private:
    GUID m_guid;
    std::vector<device> m_devices;
    uint32_t m_supported;
    uint32_t m_preferred;
};

} // namespace shell_test
