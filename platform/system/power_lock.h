// Keeping the machine awake while something plays, and the display on when
// asked: a logind "idle" inhibitor lock in "block" mode on the system bus,
// and an inhibit of the desktop's screen saver (org.freedesktop.ScreenSaver)
// on the session bus. An idle lock, not a sleep lock: the user's own suspend
// must still work (and be heard by whoever pauses at it). A missing bus makes
// its part a no-op, said once per process through the report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// One request, held from construction to destruction. Owned by one thread;
// the buses are the process's, opened at the first request and shared.
class power_lock {
public:
    // reason is what the system's lists of inhibitors show. With
    // keep_display the screen saver is held off too. Never throws; blocks for
    // the bus calls. report (may be empty) gets each failure's text.
    power_lock(const std::string& reason, bool keep_display,
               std::function<void(const std::string&)> report = {});
    ~power_lock();
    power_lock(const power_lock&) = delete;
    power_lock& operator=(const power_lock&) = delete;

    bool system_held() const { return m_fd >= 0; }
    bool display_held() const { return m_cookie != 0; }

private:
    int m_fd = -1;         // the logind lock while held
    uint32_t m_cookie = 0; // the screen saver's cookie while held (never 0 when given)
};

// The screen saver's part alone, on the same session bus: an inhibit for
// application with reason, whose cookie (never 0) is returned; 0 after
// report (may be empty) got the failure's text, which for a missing bus
// comes once per process. Never throws; blocks for the call.
uint32_t inhibit_screen_saver(const std::string& application, const std::string& reason,
                              const std::function<void(const std::string&)>& report = {});
// Ends the inhibit of cookie; 0 does nothing. Never throws; blocks for the
// call.
void uninhibit_screen_saver(uint32_t cookie);

// True only when a power supply of type "Mains" under root/class/power_supply
// reports online 1; an unreadable tree, batteries alone or an offline line
// give false.
bool is_on_ac_power(const std::string& sysfs_root = "/sys");

} // namespace platform
