// The program's taskbar progress indicator: the live items of running tasks,
// combined into one progress value and state that a sink shows (on this
// system the launcher-entry signal on the session bus). Everything here
// belongs to the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/ui/taskbar_progress.h"

namespace tlyn_shell {

enum class taskbar_state { none, normal, paused };

// The combined view: value of total (1024) is the average progress of the
// live items; none while there is no item, paused while every item is.
struct taskbar_view {
    taskbar_state state = taskbar_state::none;
    uint32_t value = 0;
    uint32_t total = 1024;
};

// Shows the view. show throws when the desktop cannot be driven; the
// indicator then stays disabled for the rest of the process. Main thread.
class taskbar_sink {
public:
    virtual ~taskbar_sink() = default;
    virtual void show(const taskbar_view& view) = 0;
};

// The one indicator service. Main thread.
taskbar_progress& taskbar_progress_instance();

// The view the live items give now. Main thread.
taskbar_view taskbar_current_view();

// True once a sink has failed; no refresh is queued after that. Main thread.
bool taskbar_disabled();

// Replaces the sink (null: the launcher-entry sender, opened on the next
// refresh) and enables the indicator again. For tests; main thread.
void set_taskbar_sink(std::unique_ptr<taskbar_sink> sink);

} // namespace tlyn_shell
