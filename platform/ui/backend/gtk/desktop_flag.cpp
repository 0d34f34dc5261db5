/*
 * Keeps one process-wide flag, false until stored to through its reference.
 */
#include "platform/ui/backend/gtk/desktop_flag.h"

#include "platform/ui/backend/gtk/gtk_backend.h"

namespace ui::gtk {

std::atomic<bool>& detail::desktop_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

// Acquire makes writes before a matching release store visible.
bool desktop_in_use() {
    return detail::desktop_flag().load(std::memory_order_acquire);
}

} // namespace ui::gtk
