// Sending the launcher-entry signal through sd-bus: Update(s app_uri,
// a{sv} properties) with "progress" (a double, 0 to 1) and
// "progress-visible" (a boolean).
#include "player/shell/taskbar/launcher_entry_sender.h"

#include "platform/system/bus_library.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace tlyn_shell {

namespace {

[[noreturn]] void fail(const char* what, int error) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(-error));
}

} // namespace

launcher_entry_sender::launcher_entry_sender() {
    platform::bus_library().library.check();
    const int r = platform::bus_library().sd_bus_open_user(&m_bus);
    if (r < 0) {
        m_bus = nullptr;
        fail("cannot open the session bus", r);
    }
}

launcher_entry_sender::~launcher_entry_sender() {
    if (m_bus) platform::bus_library().sd_bus_flush_close_unref(m_bus);
}

void launcher_entry_sender::show(const taskbar_view& view) {
    int r;
    if (view.state == taskbar_state::none) {
        r = platform::bus_library().sd_bus_emit_signal(m_bus, launcher_entry_path, launcher_entry_interface,
                                                       "Update", "sa{sv}", launcher_entry_app_uri, 1,
                                                       "progress-visible", "b", 0);
    } else {
        const double progress = static_cast<double>(view.value) / static_cast<double>(view.total);
        r = platform::bus_library().sd_bus_emit_signal(m_bus, launcher_entry_path, launcher_entry_interface,
                                                       "Update", "sa{sv}", launcher_entry_app_uri, 2,
                                                       "progress", "d", progress, "progress-visible", "b", 1);
    }
    if (r < 0) fail("cannot send the launcher-entry signal", r);
    r = platform::bus_library().sd_bus_flush(m_bus);
    if (r < 0) fail("cannot send the launcher-entry signal", r);
}

} // namespace tlyn_shell
