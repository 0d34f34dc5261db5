// Test stand-ins for the player's dark mode: a user-interface configuration
// whose dark-mode answer a test switches (telling its callbacks, as the
// running one does), and the optional service that hands each dialog hooks
// following a configuration. Neither counts references: tests keep them
// alive beyond every registry that holds them. And the readers of what a
// dialog shows that the dark-mode tests share, and its repaint. Header only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "sdk/service/service.h"
#include "sdk/ui/user_interface.h"
#include "uilib/dark_mode.h"
#include "uilib/dark_mode_hooks.h"

namespace dark_test {

class switchable_config : public ui_config_manager {
public:
    void add_callback(ui_config_callback* c) override { callbacks.push_back(c); }
    void remove_callback(ui_config_callback* c) override { std::erase(callbacks, c); }
    bool query_color(const GUID& what, uint32_t& out) override {
        if (what != ui_config_colors::dark_mode || !answers) return false;
        out = dark ? 0 : 0xFFFFFF;
        return true;
    }
    ui::font_tag* query_font(const GUID&) override { return nullptr; }
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != ui_config_manager::class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }

    void set(bool now_dark) {
        dark = now_dark;
        for (ui_config_callback* c : std::vector<ui_config_callback*>(callbacks)) c->ui_colors_changed();
    }

    bool dark = false;
    bool answers = true;
    std::vector<ui_config_callback*> callbacks;
};

class hooks_service : public optional_object_service {
public:
    // Hooks follow config, or the registered configuration when null.
    explicit hooks_service(ui_config_manager* config = nullptr) : m_config(config) {}
    service_ptr create_hooks() override { return create_object(); }
    service_ptr create_object() override {
        ++made;
        return service_ptr(new service_impl_t<tlyn::CDarkModeHooks>(m_config));
    }
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != optional_object_service::class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }
    int made = 0;

private:
    ui_config_manager* m_config;
};

// What controls of the window class that self_dark_proc serves were told
// to switch to: the wParam of each switch (the query, -1, is only
// answered).
inline std::vector<ui::WPARAM>& told() {
    static std::vector<ui::WPARAM> switches;
    return switches;
}

// A control that switches its own look when told to.
inline ui::LRESULT self_dark_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == dark_mode_message_id()) {
        if (wparam != static_cast<ui::WPARAM>(-1)) told().push_back(wparam);
        return 1;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

// A control's rectangle in its top-level window's coordinates.
inline ui::RECT control_area(ui::HWND window, int id) {
    ui::RECT outer, inner;
    ui::GetWindowRect(window, &outer);
    ui::GetWindowRect(ui::GetDlgItem(window, id), &inner);
    return ui::RECT{inner.left - outer.left, inner.top - outer.top, inner.right - outer.left,
                    inner.bottom - outer.top};
}

// The window and every child painted again, at once.
inline void repaint(ui::test::Driver& drv, ui::HWND window) {
    ui::RedrawWindow(window, nullptr, nullptr,
                     ui::RDW_INVALIDATE | ui::RDW_ERASE | ui::RDW_ALLCHILDREN | ui::RDW_UPDATENOW);
    drv.pump();
}

// The colour at (x, y) of a top-level window (window coordinates);
// CLR_INVALID outside it.
inline ui::COLORREF window_pixel(ui::test::Driver& drv, ui::HWND window, int x, int y) {
    auto store = drv.backend().store(window);
    if (!store || x < 0 || y < 0 || x >= store->width || y >= store->height) return ui::CLR_INVALID;
    const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
    return ui::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Pixels of the colour inside r.
inline int count_colour(ui::test::Driver& drv, ui::HWND window, const ui::RECT& r, ui::COLORREF c) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += window_pixel(drv, window, x, y) == c;
    return n;
}

// Pixels lighter than mid-grey inside r (text drawn smoothed).
inline int count_light(ui::test::Driver& drv, ui::HWND window, const ui::RECT& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const ui::COLORREF c = window_pixel(drv, window, x, y);
            n += c != ui::CLR_INVALID && ui::GetRValue(c) > 150 && ui::GetGValue(c) > 150 && ui::GetBValue(c) > 150;
        }
    return n;
}

} // namespace dark_test
