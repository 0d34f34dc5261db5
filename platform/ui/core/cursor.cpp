// Shared cursors are their identifiers in handle form; the backend is told
// the identifier of the shape to show.
#include "platform/ui/core/cursor.h"

#include "platform/ui/core/state.h"

namespace ui {

namespace {

thread_local HCURSOR t_cursor = nullptr;

bool known(uintptr_t id) {
    for (const char* name :
         {IDC_ARROW, IDC_HAND, IDC_SIZEALL, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS})
        if (id == reinterpret_cast<uintptr_t>(name)) return true;
    return false;
}

} // namespace

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
    const auto id = reinterpret_cast<uintptr_t>(name);
    if (instance || !known(id)) return nullptr;
    return reinterpret_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor) {
    const auto id = reinterpret_cast<uintptr_t>(cursor);
    if (cursor && !known(id)) return t_cursor;
    const HCURSOR before = t_cursor;
    t_cursor = cursor;
    detail::state().backend().set_cursor_shape(static_cast<UINT>(id));
    return before;
}

HCURSOR GetCursor() {
    return t_cursor;
}

} // namespace ui
