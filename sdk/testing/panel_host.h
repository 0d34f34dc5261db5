// A fake column-UI host for the panels that modules offer it. It is what
// the panels meet of the outside host and nothing more: the panel factories
// found by walking the module's factory list, a window host answering slots
// 0, 1, 3, 9 and 12 (counting its references and each call), a colour
// manager {7E060BD9-B835-4A4C-AAC5-DDDB9E238612} and a font manager
// {3E5A965D-E161-45B1-98F9-CFA149D9EA43} that a test installs in the test
// core and takes away again, each telling its listeners of a change when the
// test says so, and a layout store keeping each panel's blob.
// Header only; main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sdk/ui/panel_host/colours.h"
#include "sdk/ui/panel_host/fonts.h"
#include "sdk/ui/panel_host/window.h"
#include "plugins/video/tasks/history.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/test_core_api.h"

namespace cui_host {

using tamberlyne_io::abort_callback;
using tamberlyne_io::abort_callback_dummy;
using tamberlyne_io::stream_writer;

// The window host: counts references and calls, answers slot 9 as told.
class WindowHost : public uie::window_host {
public:
    int add_ref() noexcept override { return ++refs; }
    int release() noexcept override { return --refs; }
    bool service_query(service_ptr&, const GUID&) override { return false; }
    void on_size_limit_change(ui::HWND window, unsigned flags) override {
        limits_changed.emplace_back(window, flags);
    }
    void slot4() override { ++unexpected; }
    void slot5() override { ++unexpected; }
    void slot6() override { ++unexpected; }
    void slot7() override { ++unexpected; }
    void slot8() override { ++unexpected; }
    bool is_visible(ui::HWND window) override {
        visibility_asked.push_back(window);
        return visible;
    }
    void slot10() override { ++unexpected; }
    void slot11() override { ++unexpected; }
    void relinquish_ownership(ui::HWND window) override { relinquished.push_back(window); }

    // The references the panels hold now.
    std::atomic<int> refs{0};
    bool visible = true;
    std::vector<ui::HWND> visibility_asked;
    std::vector<ui::HWND> relinquished;
    std::vector<std::pair<ui::HWND, unsigned>> limits_changed;
    int unexpected = 0;
};

// One client's scheme of the colour manager.
class Scheme final : public ::cui::colours::instance {
public:
    Scheme(const std::map<unsigned, ui::COLORREF>& colours, const std::map<unsigned, bool>& flags)
        : m_colours(colours), m_flags(flags) {}
    int add_ref() noexcept override { return ++m_refs; }
    int release() noexcept override {
        const int now = --m_refs;
        if (now == 0) delete this;
        return now;
    }
    bool service_query(service_ptr&, const GUID&) override { return false; }
    ui::COLORREF get_colour(unsigned identifier, unsigned) const override {
        const auto found = m_colours.find(identifier);
        return found == m_colours.end() ? 0 : found->second;
    }
    bool get_bool(unsigned flag) const override {
        const auto found = m_flags.find(flag);
        return found != m_flags.end() && found->second;
    }

private:
    std::atomic<int> m_refs{0};
    std::map<unsigned, ui::COLORREF> m_colours;
    std::map<unsigned, bool> m_flags;
};

class ColourManager : public ::cui::colours::manager {
public:
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }
    void create_instance(service_ptr_t<::cui::colours::instance>& out, const GUID& client) override {
        clients.push_back(client);
        out = new Scheme(colours, flags);
    }
    void register_common_callback(::cui::colours::common_callback* callback) override {
        listeners.push_back(callback);
    }
    void deregister_common_callback(::cui::colours::common_callback* callback) override {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), callback), listeners.end());
    }
    // Tells the listeners that the colours of the mask changed.
    void changed(uint32_t mask) const {
        for (auto* l : std::vector(listeners)) l->on_colour_changed(mask);
    }

    std::map<unsigned, ui::COLORREF> colours;
    std::map<unsigned, bool> flags;
    std::vector<GUID> clients;
    std::vector<::cui::colours::common_callback*> listeners;
};

class FontManager : public ::cui::fonts::manager {
public:
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }
    void get_font(::cui::fonts::font_type_t type, ui::LOGFONT& out) const override {
        kinds_asked.push_back(type);
        const auto found = common.find(type);
        if (found != common.end()) out = found->second;
    }
    void get_font(const GUID& client, ui::LOGFONT& out) const override {
        ++asked;
        (void)client;
        out = font;
    }
    void register_common_callback(::cui::fonts::common_callback* callback) override {
        listeners.push_back(callback);
    }
    void deregister_common_callback(::cui::fonts::common_callback* callback) override {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), callback), listeners.end());
    }
    // Tells the listeners that the fonts changed.
    void changed() const {
        for (auto* l : std::vector(listeners)) l->on_font_changed(0xFFFFFFFF);
    }

    // A client's font (slot 4) and the common fonts by kind (slot 3).
    ui::LOGFONT font{};
    std::map<unsigned, ui::LOGFONT> common;
    mutable int asked = 0;
    mutable std::vector<unsigned> kinds_asked;
    std::vector<::cui::fonts::common_callback*> listeners;
};

// Puts the managers into the test core and takes them out again.
inline void install(tam_testing::test_core_api& core, ColourManager* colours, FontManager* fonts) {
    core.clear_class(::cui::colours::manager::class_guid);
    core.clear_class(::cui::fonts::manager::class_guid);
    if (colours) core.add(::cui::colours::manager::class_guid, colours);
    if (fonts) core.add(::cui::fonts::manager::class_guid, fonts);
}

// A stream writer into memory.
class MemoryWriter : public stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, abort_callback&) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), p, p + bytes);
    }
    std::vector<uint8_t> data;
};

// The factories of class uie::window in a module's list, from the factory
// built last; this program's own list by default.
inline service_factory_base*& factory_list() {
    static service_factory_base* head = service_factory_base::list_head();
    return head;
}
inline std::vector<service_factory_base*> panel_factories() {
    std::vector<service_factory_base*> found;
    for (service_factory_base* f = factory_list(); f; f = f->get_next())
        if (f->get_class_guid() == uie::window::class_guid) found.push_back(f);
    return found;
}

// A new panel of the GUID from its factory; empty when none serves it.
inline uie::window_ptr create(const GUID& panel) {
    for (service_factory_base* f : panel_factories()) {
        service_ptr made;
        f->instance_create(made);
        uie::window_ptr window;
        if (!made.service_query_t(window)) continue;
        if (window->get_extension_guid() == panel) return window;
    }
    return {};
}

// The panel's blob (slot 6).
inline std::vector<uint8_t> stored(const uie::window_ptr& panel) {
    MemoryWriter writer;
    abort_callback_dummy abort;
    panel->get_config(&writer, abort);
    return writer.data;
}

// Hands the panel a blob (slot 5).
inline void restore(const uie::window_ptr& panel, const std::vector<uint8_t>& blob) {
    tamberlyne_io::memory_stream_reader reader(blob.data(), blob.size());
    abort_callback_dummy abort;
    panel->set_config(&reader, blob.size(), abort);
}

// The host's layout data: each panel's GUID and blob, in layout order.
struct Layout {
    std::vector<std::pair<GUID, std::vector<uint8_t>>> panels;

    void store(const std::vector<uie::window_ptr>& windows) {
        panels.clear();
        for (const auto& w : windows)
            panels.emplace_back(w->get_extension_guid(), stored(w));
    }
    std::vector<uie::window_ptr> load() const {
        std::vector<uie::window_ptr> made;
        for (const auto& [guid, blob] : panels) {
            made.push_back(create(guid));
            if (made.back().is_valid()) restore(made.back(), blob);
        }
        return made;
    }
    // One file: per panel the 16 GUID bytes, a 32-bit length and the blob.
    std::string serialize() const {
        std::string out;
        for (const auto& [guid, blob] : panels) {
            out.append(reinterpret_cast<const char*>(&guid), sizeof guid);
            const auto n = static_cast<uint32_t>(blob.size());
            out.append(reinterpret_cast<const char*>(&n), sizeof n);
            out.append(blob.begin(), blob.end());
        }
        return out;
    }
    static Layout parse(const std::string& bytes) {
        Layout layout;
        std::size_t at = 0;
        while (at + sizeof(GUID) + 4 <= bytes.size()) {
            GUID guid;
            std::memcpy(&guid, bytes.data() + at, sizeof guid);
            uint32_t n;
            std::memcpy(&n, bytes.data() + at + sizeof guid, 4);
            at += sizeof guid + 4;
            if (n > bytes.size() - at) break;
            layout.panels.emplace_back(guid,
                                       std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n));
            at += n;
        }
        return layout;
    }
};

} // namespace cui_host
