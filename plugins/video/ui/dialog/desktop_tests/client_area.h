// What the plug-in's desktop cases share: running the thread's waiting
// messages, and a top-level window's client area as the backend holds its
// pixels, with the area's place on the screen.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ui/core/backend.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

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

} // namespace video_desktop
