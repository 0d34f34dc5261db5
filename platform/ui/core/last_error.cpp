// The per-thread last error and the system metrics the layer answers.
#include "platform/ui/core/last_error.h"

#include "platform/ui/core/backend.h"
#include "platform/ui/core/state.h"

namespace ui {

namespace {
thread_local DWORD t_last_error = 0;
} // namespace

DWORD GetLastError() {
    return t_last_error;
}

void SetLastError(DWORD code) {
    t_last_error = code;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXDRAG:
    case SM_CYDRAG:
        // The distance the layer's own controls (header, tree view) wait for
        // before they take a press for a drag: the desktop's, on a thread
        // whose windows it shows.
        if (detail::thread_state* st = detail::state_if_any()) return st->backend().gestures().drag_distance;
        return pointer_gestures{}.drag_distance;
    case SM_CYCAPTION:
        return 23;
    case SM_CYMENU:
        return 22; // as the popup menus lay their rows out

    default:
        return 0;
    }
}

} // namespace ui
