// The one ReplayGain settings service: reads and writes of the record under
// one lock, and the listener list walked so that a listener may remove itself
// while it is being told.
#include "player/playback/control/replaygain_settings.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/system/main_loop.h"
#include "platform/ui/core/state.h"
#include "player/playback/control/replaygain_settings_ui.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/file.h"
#include "sdk/playback/replaygain_settings_manager.h"

namespace tlyn {

namespace {

static_assert(sizeof(replaygain_mode_settings) == 16, "the stored record is 16 bytes");

// The record as stored: source mode, processing mode (32-bit integers), the
// preamp for tracks without ReplayGain values, the preamp for tracks with
// them (32-bit floats), all little-endian, which is this machine's order.
const replaygain_mode_settings g_defaults = [] {
    replaygain_mode_settings s;
    s.source_mode = replaygain_mode_settings::source_album;
    s.processing_mode = replaygain_mode_settings::processing_apply_gain;
    return s;
}();

// The stored record, under its "cfg_var." key. Every read asks the store,
// so the record never goes stale against the store it lives in.
class replaygain_record_var : public cfg_var_legacy::cfg_var {
public:
    replaygain_record_var()
        : cfg_var({0xC70F0A8C, 0x3CD5, 0x4BA9, {0x88, 0xCD, 0xCC, 0x16, 0x1A, 0x87, 0xA0, 0x0E}}),
          m_key(cfg_var_store_key(get_guid())) {}

    // Legacy data: the record's bytes as they are; their length is judged
    // when they are read.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        std::string bytes(size, '\0');
        bytes.resize(stream->read(bytes.data(), size, abort));
        write(bytes.data(), bytes.size());
    }

    // Any record of any other length is unusable as a whole: everything off
    // rather than a guess at which fields it held.
    replaygain_mode_settings read() {
        const tlyn::memBlock::ptr block = configStore::get()->getConfigBlob(m_key.c_str(), nullptr);
        if (!block.is_valid()) return g_defaults;
        replaygain_mode_settings out;
        if (block->size() == sizeof(out)) std::memcpy(&out, block->data(), sizeof(out));
        return out;
    }
    void write(const void* data, std::size_t size) {
        configStore::get()->setConfigBlob(m_key.c_str(), data, size);
    }

private:
    const std::string m_key;
};

replaygain_record_var g_record;

std::function<void(const replaygain_mode_settings&)>& engine_sink() {
    static std::function<void(const replaygain_mode_settings&)> sink;
    return sink;
}

// A registered listener. The list holds each node by reference; a walk
// holds the node it is at, so a node taken out during its call still leads
// on to the rest.
struct listener_node {
    replaygain_settings_listener* listener;
    bool removed = false;
    std::shared_ptr<listener_node> next;
};

class replaygain_settings_impl : public replaygain_settings_manager_v2 {
public:
    void get_settings(replaygain_mode_settings& out) override {
        std::lock_guard<std::mutex> hold(m_lock);
        out = g_record.read();
    }

    // Panels made here never list source mode 3; a record holding it keeps
    // it until the user picks another mode.
    platform::window_handle create_panel(const replaygain_mode_settings& initial,
                                         const platform::window_handle& parent, int id, bool) override {
        return ui::detail::to_handle(replaygain_panel_create(initial, ui::detail::to_hwnd(parent), id, false));
    }
    void read_panel(const platform::window_handle& panel, replaygain_mode_settings& out) override {
        replaygain_panel_read(ui::detail::to_hwnd(panel), out);
    }
    bool run_dialog(replaygain_mode_settings& settings, const platform::window_handle& parent,
                    const char* title) override {
        return replaygain_settings_dialog_run(settings, ui::detail::to_hwnd(parent), title);
    }

    void set_settings(const replaygain_mode_settings& settings) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            g_record.write(&settings, sizeof(settings));
        }
        if (engine_sink()) engine_sink()(settings);
        std::shared_ptr<listener_node> node = m_head;
        while (node) {
            if (!node->removed) node->listener->on_settings_changed(settings);
            node = node->next;
        }
    }

    void write_panel(const platform::window_handle& panel, const replaygain_mode_settings& settings) override {
        replaygain_panel_write(ui::detail::to_hwnd(panel), settings);
    }

    void get_defaults(replaygain_mode_settings& out) override { out = g_defaults; }

    void add_listener(replaygain_settings_listener* listener) override {
        auto node = std::make_shared<listener_node>();
        node->listener = listener;
        // Appended, so listeners are told in the order they registered.
        std::shared_ptr<listener_node>* link = &m_head;
        while (*link)
            link = &(*link)->next;
        *link = std::move(node);
    }

    void remove_listener(replaygain_settings_listener* listener) override {
        for (std::shared_ptr<listener_node>* link = &m_head; *link; link = &(*link)->next) {
            if ((*link)->listener != listener) continue;
            // The node keeps its next link for a walk that stands on it.
            (*link)->removed = true;
            *link = (*link)->next;
            return;
        }
    }

private:
    std::mutex m_lock;                     // serialises reads and writes of the stored record
    std::shared_ptr<listener_node> m_head; // main thread only
};

} // namespace

replaygain_settings_manager_v2& replaygain_settings_service() {
    static service_impl_single_t<replaygain_settings_impl> service;
    return service;
}

namespace {
service_factory_single_ref_t<replaygain_settings_manager>
    g_replaygain_settings(replaygain_settings_service());
} // namespace

void replaygain_settings_set_engine_sink(std::function<void(const replaygain_mode_settings&)> sink) {
    engine_sink() = std::move(sink);
}

replaygain_mode_settings replaygain_settings_defaults() {
    return g_defaults;
}

} // namespace tlyn
