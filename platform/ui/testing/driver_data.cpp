// The driver's data exchange and accessibility: the clipboard and drops as
// other programs use them, and what an accessibility client reads.
#include <gtest/gtest.h>

#include "platform/ui/testing/driver.h"

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"

namespace ui::test {

std::vector<clipboard_format> Driver::clipboard() {
    return clipboard_contents();
}

void Driver::set_clipboard(const std::vector<clipboard_format>& contents) {
    if (!replace_clipboard_contents(contents)) ADD_FAILURE() << "the clipboard is held open by a window";
    pump();
}

void Driver::drag(HWND from, POINT from_point, HWND to, POINT to_point) {
    POINT end = to_point;
    if (!ClientToScreen(to, &end)) {
        ADD_FAILURE() << "drag: no window to drag to";
        return;
    }
    mouse_move(from, from_point.x, from_point.y);
    mouse_down();
    // Past the threshold first, then on in steps to the end.
    mouse_move(from, from_point.x + 8, from_point.y + 8);
    POINT start = from_point;
    ClientToScreen(from, &start);
    for (int step = 1; step <= 4; ++step)
        mouse_move(nullptr, start.x + (end.x - start.x) * step / 4, start.y + (end.y - start.y) * step / 4);
    mouse_up();
    pump();
}

DWORD Driver::drop_from_outside(HWND window, POINT point, IDataObject* data, DWORD effects) {
    POINT screen = point;
    if (!ClientToScreen(window, &screen)) {
        ADD_FAILURE() << "drop_from_outside: no such window";
        return DROPEFFECT_NONE;
    }
    const DWORD done = ui::drop_from_outside(screen, data, effects);
    pump();
    return done;
}

acc::node Driver::accessible_tree(HWND window) {
    pump();
    if (!IsWindow(window)) ADD_FAILURE() << "accessible_tree: no such window";
    return acc::read_tree(window);
}

std::vector<acc::win_event> Driver::win_events() {
    return acc::take_events();
}

} // namespace ui::test
