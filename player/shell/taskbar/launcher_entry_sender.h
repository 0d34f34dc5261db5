// The taskbar sink of this system: the launcher-entry signal
// "com.canonical.Unity.LauncherEntry.Update" on the session bus for the
// program's desktop entry "tamberlyne.desktop". Desktops that do not listen
// ignore it. The signal has no paused state: a paused view sends its
// progress alone. Main thread.
#pragma once

#include "player/shell/taskbar/taskbar_progress_impl.h"

struct sd_bus;

namespace tlyn_shell {

inline constexpr const char* launcher_entry_app_uri = "application://tamberlyne.desktop";
inline constexpr const char* launcher_entry_interface = "com.canonical.Unity.LauncherEntry";
inline constexpr const char* launcher_entry_path = "/com/tamberlyne/LauncherEntry";

class launcher_entry_sender : public taskbar_sink {
public:
    // Opens the session bus; throws std::runtime_error when there is none.
    launcher_entry_sender();
    ~launcher_entry_sender() override;
    launcher_entry_sender(const launcher_entry_sender&) = delete;
    launcher_entry_sender& operator=(const launcher_entry_sender&) = delete;

    // Sends one signal and flushes it; throws std::runtime_error when the bus
    // refuses. Blocks only while the signal is written out.
    void show(const taskbar_view& view) override;

private:
    sd_bus* m_bus = nullptr;
};

} // namespace tlyn_shell
