// What the list control's tests share: reading back what a child window
// shows, from its top-level window's backing store on the headless session.
#pragma once

#include "platform/ui/core/geometry.h"
#include "platform/ui/testing/driver.h"

// The colour at a client point of the window; CLR_INVALID outside the store.
inline ui::COLORREF shown_pixel(ui::test::Driver& drv, ui::HWND top, ui::HWND window, int x, int y) {
    ui::POINT p{x, y};
    ui::ClientToScreen(window, &p);
    ui::RECT tr;
    ui::GetWindowRect(top, &tr);
    auto store = drv.backend().store(top);
    const int px = p.x - tr.left, py = p.y - tr.top;
    if (!store || px < 0 || py < 0 || px >= store->width || py >= store->height) return ui::CLR_INVALID;
    const uint32_t v = store->pixels[static_cast<size_t>(py) * store->width + px];
    return ui::RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}
