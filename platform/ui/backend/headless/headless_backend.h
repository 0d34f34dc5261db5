// The backend without a display: one 1920x1080 monitor at 96 dpi whose work
// area leaves 40 pixels for a panel at the bottom (tests may set others), a US
// keyboard with the PC keyboard's scan codes, and top-level
// windows kept as their position, visibility and pixels (a backing store
// sized with the window, white until painted). A program with no display at
// all keeps no pixels: nothing could ever show them.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/ui/core/backend.h"

namespace ui {

// A store of the size given, white, with the old store's pixels kept where
// they still fit (old may be null). Shared by the backends.
std::shared_ptr<backing_store> resized_store(const std::shared_ptr<backing_store>& old, int width, int height);

class headless_backend : public backend {
public:
    // Without pixels, top-level windows have no backing store: their paint
    // messages still come, and what is drawn on them (not on bitmaps) goes
    // nowhere; text is measured by a fixed cell and no glyph is drawn.
    explicit headless_backend(bool keep_pixels = true) : keep_pixels_(keep_pixels) {}
    std::vector<monitor> monitors() const override;
    POINT cursor_pos() const override { return cursor_; }
    void set_cursor_pos(POINT p) override { cursor_ = p; }
    char32_t key_char(UINT vk, bool shift, bool caps_lock) const override;
    UINT scan_code(UINT vk) const override;
    void top_level_changed(HWND window, const RECT& rect, bool visible) override;
    void top_level_gone(HWND window) override;
    // Kept as the window's minimized state; a test gives a window back as
    // the window system would with window_system_minimized.
    void minimized_changed(HWND window, bool minimized) override { windows_[window].minimized = minimized; }
    std::shared_ptr<backing_store> store(HWND window) override;
    bool shows_pixels() const override { return keep_pixels_; }
    // From now on top-level windows keep their pixels, each from its next
    // move, size or showing on; for a program without a display whose
    // windows a check reads back.
    void keep_pixels() { keep_pixels_ = true; }
    void set_cursor_shape(UINT id) override { cursor_shape_ = id; }
    // The monitor's dots per inch (96 unless set), for tests of drawing that
    // scales with it.
    void set_dpi(UINT dpi) {
        for (monitor& m : monitors_)
            m.dpi = dpi;
    }
    // Replaces the monitors (the first is the primary one), for tests of
    // several screens: each is named "HEADLESS-<n>" by its place, from 1,
    // and every top-level window of the thread hears WM_DISPLAYCHANGE.
    void set_monitors(std::vector<monitor> monitors);
    UINT cursor_shape() const { return cursor_shape_; }
    // The caret as the layer last told of it: its window and its rectangle
    // in screen coordinates (empty once gone).
    void caret_changed(HWND window, const RECT& rect) override { caret_ = {window, rect}; }
    std::pair<HWND, RECT> caret() const { return caret_; }

    // Each change of a caption's flashing, in order: the window and whether
    // it is flashed from then on.
    void flash_changed(HWND window, bool flashed) override { flashes_.push_back({window, flashed}); }
    const std::vector<std::pair<HWND, bool>>& flashes() const { return flashes_; }

    // Grabs are kept and never pressed by anything but a test.
    bool grab_key(UINT vk, UINT modifiers, std::function<void()> on_press) override;
    void release_key(UINT vk, UINT modifiers) override;
    // The keys held now as (vk, modifiers), in key order.
    std::vector<std::pair<UINT, UINT>> grabs() const;
    // From now on grab_key refuses this key, as when another program holds it.
    void refuse_grab(UINT vk, UINT modifiers) { refused_.insert({vk, modifiers}); }
    // A press of a grabbed key as the window system delivers it: its handler
    // runs; false when nothing holds the key.
    bool press_grab(UINT vk, UINT modifiers);

    struct shown {
        RECT rect;
        bool visible = false;
        bool minimized = false;
        std::shared_ptr<backing_store> pixels;
    };
    // What the backend knows of a top-level window; null when nothing.
    const shown* find(HWND window) const;

private:
    bool keep_pixels_;
    POINT cursor_{};
    std::vector<monitor> monitors_{monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96, "HEADLESS-1"}};
    UINT cursor_shape_ = 0;
    std::pair<HWND, RECT> caret_{nullptr, RECT{0, 0, 0, 0}};
    std::map<HWND, shown> windows_;
    std::map<std::pair<UINT, UINT>, std::function<void()>> grabs_;
    std::set<std::pair<UINT, UINT>> refused_;
    std::vector<std::pair<HWND, bool>> flashes_;
};

namespace detail {
// A headless backend without pixels, for set_default_backend_maker in a
// program that found no display.
std::unique_ptr<backend> make_displayless_backend();
} // namespace detail

} // namespace ui
