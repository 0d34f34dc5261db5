// What the plug-in's desktop cases share: running the thread's waiting
// messages, a top-level window's client area as the backend holds its
// pixels, with the area's place on the screen, and that area read from the
// X server against a picture a headless session painted.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/png.h"

namespace video_desktop {

inline void pump() {
    ui::MSG m;
    while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
    }
}

// False while the window's pixels do not yet hold its whole client area.
inline bool client_pixels(ui::HWND top, ui::backing_store& out, ui::POINT& at) {
    std::shared_ptr<ui::backing_store> store = ui::detail::state().backend().store(top);
    ui::RECT window, client;
    if (!store || !ui::GetWindowRect(top, &window) || !ui::GetClientRect(top, &client)) return false;
    at = ui::POINT{0, 0};
    ui::ClientToScreen(top, &at);
    const int dx = at.x - window.left, dy = at.y - window.top;
    if (dx < 0 || dy < 0 || dx + client.right > store->width || dy + client.bottom > store->height)
        return false;
    out.width = client.right;
    out.height = client.bottom;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const uint32_t* from = store->pixels.data() + static_cast<size_t>(y + dy) * store->width + dx;
        std::copy(from, from + out.width, out.pixels.begin() + static_cast<size_t>(y) * out.width);
    }
    return true;
}

// Whether the window's client area on the screen is the painted picture;
// at is the area's place on the screen.
inline bool screen_shows(ui::HWND top, const ui::backing_store& painted, ui::POINT& at) {
    ui::backing_store shown;
    return client_pixels(top, shown, at) && shown.width == painted.width && shown.height == painted.height &&
           screen_pixels_differing(at.x, at.y, painted.width, painted.height, painted.pixels.data()) == 0;
}

// Runs the thread's messages (and between, after each pass) until the
// screen shows the painted picture, for 20 s at the most; at as above.
inline bool wait_until_screen_shows(ui::HWND top, const ui::backing_store& painted, ui::POINT& at,
                                    const std::function<void()>& between = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        pump();
        if (between) between();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (screen_shows(top, painted, at)) return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// What ImageMagick's compare -metric AE counts between the screen at at and
// the painted picture ("0": the same), both kept as stem + "-screen.png"
// and stem + "-headless.png"; a sentence when either cannot be written.
inline std::string compare_screen(const ui::POINT& at, const ui::backing_store& painted, const std::string& stem) {
    ui::backing_store screen{painted.width, painted.height, {}};
    if (!screen_pixels_read(at.x, at.y, painted.width, painted.height, screen.pixels))
        return "the screen could not be read";
    const std::string on_screen = stem + "-screen.png", headless = stem + "-headless.png";
    if (!ui::detail::write_png(screen, on_screen.c_str()) || !ui::detail::write_png(painted, headless.c_str()))
        return "the pictures could not be written";
    return desktop_test::output_of("compare -metric AE '" + on_screen + "' '" + headless + "' null: 2>&1");
}

} // namespace video_desktop
