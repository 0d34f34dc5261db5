// The GTK backend made the thread's window system for a desktop test, with
// the layer's controls registered.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/state.h"

namespace desktop_test {

// Empty once the backend is installed; else why it could not open.
inline std::string install_gtk_state() {
    std::string error;
    std::unique_ptr<ui::backend> desktop = ui::gtk::open_backend(error);
    if (!desktop) return error.empty() ? std::string("the GTK backend did not open") : error;
    ui::detail::install_state(std::move(desktop), std::make_unique<ui::monotonic_clock>());
    ui::register_controls();
    return {};
}

} // namespace desktop_test
