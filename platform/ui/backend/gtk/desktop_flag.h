// Whether the desktop backend is installed on the main thread, kept apart
// from the backend so that asking for it links no window system.
#pragma once

#include <atomic>

namespace ui::gtk::detail {
std::atomic<bool>& desktop_flag();
} // namespace ui::gtk::detail
