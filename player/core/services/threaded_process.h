// The core's runner of long jobs (the threaded_process service) and the
// state of its progress window: its texts, percentages, buttons and whether
// it is shown. The window (player/core/ui/progress_window.h) shows that state
// and presses the buttons through progress_dialog, as the tests do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/threads/threaded_process.h"

namespace tlyn_core {

// What the progress window would show. Main thread.
struct progress_window_state {
    std::string title;
    std::string item; // the item line as shown (a path in display form)
    bool item_is_path = false;
    unsigned percent = 0;   // primary bar, 0 to 100
    unsigned secondary = 0; // second bar, 0 to 100
    bool marquee = false;   // the primary bar runs without percent
    bool visible = false;
    bool show_pending = false; // showing deferred by delayed_show
    bool has_focus = false;
    bool modal = false;
    bool timer_running = false;
    bool abort_enabled = false;
    bool pause_shown = false;
    bool minimize_shown = false;
    bool item_line_enabled = false;
    bool secondary_enabled = false;
    bool paused = false;
    uint32_t flags = 0; // after normalising
};

// One run's progress window. Owned by the run; main thread except where
// noted.
class progress_dialog {
public:
    virtual ~progress_dialog() = default;
    virtual progress_window_state state() const = 0;
    // The buttons. Each does nothing when its flag is missing.
    virtual void press_abort() = 0;
    virtual void press_pause(bool down) = 0;
    virtual void press_minimize() = 0;
    // Refreshes now, as the timer would.
    virtual void refresh() = 0;
    // Ends the window as its owner going away would: a job still running is
    // aborted and waited for, and on_finish is not called.
    virtual void close() = 0;
};

// The windows of the runs in progress, oldest first. Main thread.
std::vector<progress_dialog*> progress_dialogs();

// The millisecond clock that deferred showing measures with (tests inject
// one); an empty function restores the monotonic clock. Main thread.
void set_threaded_process_clock(std::function<uint64_t()> milliseconds);

// The advanced setting "core.preventStandby".
inline constexpr GUID advconfig_prevent_standby_guid = {
    0x7AAFEFFB, 0x5F11, 0x483F, {0xAC, 0x65, 0x61, 0xEC, 0x9C, 0x70, 0x37, 0x4E}};

} // namespace tlyn_core
