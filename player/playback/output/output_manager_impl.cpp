/*
 * Keeps the output choice in the configuration store and reads it back on each request, with no
 * cached copy that could go stale. A change writes its keys inside a transaction; then apply
 * selects the device's DSP preset, runs the callbacks and may call the taker, and select_notify
 * tells the output types which device is pinned. Changes and callback registration belong to the
 * main thread, while the taker has a lock of its own. The remaining functions find output types by
 * GUID, list their devices and print a rate-limited notice.
 */
#include "player/playback/output/output_manager_impl.h"

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/playback/output/output_threads.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/playback/dsp_config_manager.h"
#include "sdk/service/exceptions.h"
#include "sdk/playback/output_exceptions.h"

namespace {

constexpr const char* key_mode = "core.output.mode";
constexpr const char* key_device = "core.output.device";
constexpr const char* key_buffer = "core.output.buffer.ms";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An absent key and a malformed value both end in the fallback, so callers get a usable GUID
// without checking for errors.
GUID read_guid_key(tlyn::configStore& store, const char* key, const GUID& fallback) {
    auto text = store.getConfigString(key, nullptr);
    GUID out{};
    if (!text.is_valid() || !output_parse_guid(text->c_str(), out)) return fallback;
    return out;
}

} // namespace

std::string output_device_key(const GUID& output, const GUID& device, const char* suffix) {
    std::string key = "core.output.";
    key += zcl::guid_to_text(output).c_str();
    key += '.';
    key += zcl::guid_to_text(device).c_str();
    key += '.';
    key += suffix;
    return key;
}

// Checks the length, the dashes at 8, 13, 18 and 23 and the hex digits before converting, so
// text_to_guid sees well-formed text alone. out is left untouched on failure.
bool output_parse_guid(const char* text, GUID& out) {
    if (text == nullptr) return false;
    std::string t(text);
    // The braced form has 38 characters; cutting one from each end leaves the 36 that the checks
    // below expect.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? t[i] != '-' : hex_value(t[i]) < 0) return false;
    }
    out = zcl::text_to_guid(t.c_str());
    return true;
}

bool output_manager_find_entry(const GUID& guid, output_entry::ptr& out) {
    out.release();
    service_enum_t<output_entry> entries;
    output_entry::ptr entry;
    // The loop runs to the end without a break, because a later match has to overwrite an earlier
    // one.
    while (entries.next(entry)) {
        if (entry->get_guid() == guid) out = entry;
    }
    return out.is_valid();
}

output_manager_impl::output_manager_impl() = default;

output_core_config output_manager_impl::read_config() {
    auto store = tlyn::configStore::get();
    output_core_config config{};
    // Type and device are read first, since the keys for bit depth and dither are built from them.
    config.output = read_guid_key(*store, key_mode, output_type_default);
    config.device = read_guid_key(*store, key_device, zcl::guid_null);
    // Stored in milliseconds and used in seconds: the default of 1000 becomes 1.0.
    config.buffer_length = static_cast<double>(store->getConfigInt(key_buffer, 1000)) * 0.001;
    auto bits = store->getConfigInt(output_device_key(config.output, config.device, "bits").c_str(), 0);
    // Zero or less means that no depth is set for this device. The output type's own default then
    // applies, or 16 when the type is not installed.
    if (bits <= 0) {
        output_entry::ptr entry;
        bits = output_manager_find_entry(config.output, entry)
                   ? output_entry_default_bit_depth(*entry, config.device)
                   : 16;
    }
    config.bit_depth = static_cast<uint32_t>(bits);
    const bool fades = store->getConfigInt(cfg_var_store_key(cfg_fades_enabled_guid).c_str(), 0) != 0;
    const bool dither =
        store->getConfigInt(output_device_key(config.output, config.device, "dither").c_str(), 0) != 0;
    config.flags = (fades ? output_config_flag_fades : 0) | (dither ? output_config_flag_dither : 0);
    return config;
}

void output_manager_impl::instantiate(output::ptr& out, double buffer_override) {
    const output_core_config config = read_config();
    output_entry::ptr entry;
    if (!output_manager_find_entry(config.output, entry)) throw exception_output_module_not_found();
    // An override of zero or less selects the configured buffer length.
    const double buffer = buffer_override > 0 ? buffer_override : config.buffer_length;
    entry->instantiate(out, config.device, buffer, (config.flags & output_config_flag_dither) != 0,
                       config.bit_depth);
}

void output_manager_impl::getCoreConfig(void* out, std::size_t size) {
    // The size has to match the record exactly, so a caller built with another layout gets an
    // exception and not a partly filled record.
    if (size != sizeof(output_core_config) || out == nullptr) throw zcl::exception_invalid_params();
    const output_core_config config = read_config();
    std::memcpy(out, &config, sizeof config);
}

void output_manager_impl::setCoreConfig(const void* in, std::size_t size, bool flag) {
    core_api::ensure_main_thread();
    if (size != sizeof(output_core_config) || in == nullptr) throw zcl::exception_invalid_params();
    output_core_config config;
    std::memcpy(&config, in, sizeof config);
    auto store = tlyn::configStore::get();
    bool changed = false;
    {
        // The transaction lasts for this block and is released before apply, so callbacks and the
        // taker run outside it.
        service_ptr transaction = store->acquireTransactionScope();
        const GUID output = read_guid_key(*store, key_mode, output_type_default);
        const GUID device = read_guid_key(*store, key_device, zcl::guid_null);
        if (output != config.output || device != config.device) {
            store->setConfigString(key_mode, zcl::guid_to_text(config.output).c_str());
            store->setConfigString(key_device, zcl::guid_to_text(config.device).c_str());
            changed = true;
        }
        // Rounding guards against a product such as 299.9999, which truncation would turn into 299
        // instead of 300.
        store->setConfigInt(key_buffer, std::llround(config.buffer_length * 1000.0));
    }
    // apply runs even when output and device stay the same, because the buffer length may have
    // changed; the pinned devices need an update just for a new choice.
    apply(flag);
    if (changed) select_notify();
}

void output_manager_impl::setCoreConfigDevice(const GUID& output, const GUID& device) {
    core_api::ensure_main_thread();
    auto store = tlyn::configStore::get();
    {
        service_ptr transaction = store->acquireTransactionScope();
        if (read_guid_key(*store, key_mode, output_type_default) == output &&
            read_guid_key(*store, key_device, zcl::guid_null) == device) {
            // Choosing the current device again ends here, with no preset selection, callbacks or
            // restart of playback.
            return;
        }
        store->setConfigString(key_mode, zcl::guid_to_text(output).c_str());
        store->setConfigString(key_device, zcl::guid_to_text(device).c_str());
    }
    apply(false);
    select_notify();
}

void output_manager_impl::setConfigTaker(std::function<void()> taker) {
    std::lock_guard<std::mutex> hold(m_taker_lock);
    m_taker = std::move(taker);
}

// The DSP preset is selected before the callbacks and the taker run, so they already find the new
// selection in place. With flag set, the taker is left out.
void output_manager_impl::apply(bool flag) {
    auto store = tlyn::configStore::get();
    const GUID output = read_guid_key(*store, key_mode, output_type_default);
    const GUID device = read_guid_key(*store, key_device, zcl::guid_null);
    auto preset = store->getConfigString(output_device_key(output, device, "dsp").c_str(), nullptr);
    if (preset.is_valid()) {
        service_ptr_t<dsp_config_manager_v2> dsp;
        if (dsp_config_manager::get()->service_query_t(dsp)) {
            const std::size_t count = dsp->get_preset_count();
            for (std::size_t i = 0; i < count; ++i) {
                zcl::stringLite name;
                dsp->get_preset_name(i, name);
                // Presets are stored by name and matched exactly, and the first match wins. If the
                // name no longer exists, the current DSP selection stays.
                if (std::strcmp(name.c_str(), preset->c_str()) == 0) {
                    dsp->select_preset(i);
                    break;
                }
            }
        }
    }
    // A copy: a callback may unregister itself.
    const auto callbacks = m_callbacks;
    // A callback removed during this pass is still called in it, and the copy holds a reference to
    // it until the pass ends.
    for (const auto& callback : callbacks)
        callback->call();
    if (!flag) {
        std::function<void()> taker;
        {
            std::lock_guard<std::mutex> hold(m_taker_lock);
            // Copied under the lock but called outside it: the mutex is not recursive, so a taker
            // that calls setConfigTaker would otherwise deadlock.
            taker = m_taker;
        }
        if (taker) taker();
    }
}

void output_manager_impl::select_notify() {
    auto store = tlyn::configStore::get();
    const GUID output = read_guid_key(*store, key_mode, output_type_default);
    const GUID device = read_guid_key(*store, key_device, zcl::guid_null);
    service_enum_t<output_entry> entries;
    output_entry::ptr entry;
    while (entries.next(entry)) {
        service_ptr_t<output_entry_v3> v3;
        if (!entry->service_query_t(v3)) continue;
        // The other types get the null GUID, which clears a device pinned by an earlier choice.
        // Types without the v3 interface are skipped.
        v3->set_pinned_device(entry->get_guid() == output ? device : zcl::guid_null);
    }
}

const void* output_manager_impl::addCallback(const playback_side_callback::ptr& callback) {
    core_api::ensure_main_thread();
    // Duplicates are not filtered: a callback added twice is called twice, and a single
    // removeCallback drops both entries.
    m_callbacks.insert(m_callbacks.begin(), callback);
    return callback.get_ptr();
}

void output_manager_impl::removeCallback(const playback_side_callback::ptr& callback) {
    core_api::ensure_main_thread();
    std::erase_if(m_callbacks, [&](const playback_side_callback::ptr& held) { return held == callback; });
}

void output_manager_impl::listDevices(output_device_list_callback& callback) {
    listDevicesEx(callback, false);
}

void output_manager_impl::listDevicesEx(output_device_list_callback& callback, bool show_hidden) {
    try {
        service_ptr_t<tlyn::configStore> store;
        // The store pointer doubles as the filter switch: left null, it makes the receiver below
        // skip the visibility check.
        if (!show_hidden) store = tlyn::configStore::get();
        tlyn::com_scope com;
        bool prefixed = false;
        {
            service_enum_t<output_entry> entries;
            output_entry::ptr entry;
            while (entries.next(entry)) {
                // One type with this flag is enough to prefix the device names of all types, which
                // is why this pass runs before any device is reported.
                if ((entry->get_config_flags() & output_flag_prefix_names) != 0) {
                    prefixed = true;
                    break;
                }
            }
        }
        struct key_less {
            bool operator()(const std::pair<std::string, GUID>& a,
                            const std::pair<std::string, GUID>& b) const {
                const int c = zcl::compare_natural_full(a.first.c_str(), b.first.c_str());
                if (c != 0) return c < 0;
                // The GUID breaks ties, so two types with the same name both stay in the map. With
                // name and GUID both equal, the later entry replaces the earlier one.
                return zcl::guid_less{}(a.second, b.second);
            }
        };
        std::map<std::pair<std::string, GUID>, output_entry::ptr, key_less> types;
        {
            service_enum_t<output_entry> entries;
            output_entry::ptr entry;
            while (entries.next(entry)) {
                const char* name = entry->get_name();
                types[{name ? name : "", entry->get_guid()}] = entry;
            }
        }
        for (const auto& [key, entry] : types) {
            struct receiver final : output_device_enum_callback {
                output_device_list_callback* out;
                tlyn::configStore* store;
                const std::string* type_name;
                GUID type;
                bool prefixed;
                void on_device(const GUID& device, const char* name, std::ptrdiff_t length) override {
                    // A device without a stored value counts as visible; an explicit 0 hides it.
                    if (store &&
                        store->getConfigInt(output_device_key(type, device, "visible").c_str(), 1) == 0) {
                        return;
                    }
                    std::string device_name =
                        name ? std::string(name, length < 0 ? std::strlen(name) : strnlen(name, length))
                             : std::string();
                    std::string display =
                        prefixed && !type_name->empty() ? *type_name + " : " + device_name : device_name;
                    out->on_device(display.c_str(), type, device);
                }
            } each;
            each.out = &callback;
            each.store = store.get_ptr();
            each.type_name = &key.first;
            each.type = key.second;
            each.prefixed = prefixed;
            try {
                // Caught per type, so a failing type costs just its own remaining devices; those
                // it already reported stay in the list, and the next type follows.
                entry->enum_devices(each);
            } catch (const std::exception& e) {
                console_broadcast_labelled("Output device enumeration failure", e.what());
            }
        }
    } catch (const std::exception& e) {
        console_broadcast_labelled("Output device enumeration failure", e.what());
    }
}

namespace {
std::mutex g_notice_lock;
// A flag of its own, because a g_notice_last of 0 could not be told from a notice printed at clock
// time 0.
bool g_notice_printed = false; // guarded by g_notice_lock
uint64_t g_notice_last = 0;    // guarded by g_notice_lock
} // namespace

void output_interrupted_notice(tlyn::output_clock& clock) {
    {
        std::lock_guard<std::mutex> hold(g_notice_lock);
        const uint64_t now = clock.now_ms();
        // After a notice at 5000 ms, a call at 14999 is silent and one at 15000 prints. Silent
        // calls leave the time alone, so a steady run of interruptions still prints now and then.
        if (g_notice_printed && now - g_notice_last < 10000) return;
        g_notice_printed = true;
        g_notice_last = now;
    }
    // Printed after the lock is released, so console receivers do not run while it is held.
    console_broadcast("Playback interrupted: the source stopped delivering audio");
}

void output_interrupted_notice() {
    output_interrupted_notice(tlyn::output_clock_system());
}
