// The program-wide state that start-up decides and every other part reads,
// and the exit-callback list through which shut-down undoes start-up.
//
// Written on the main thread during start-up (and by the exit request);
// the flags are single words that any thread may read without a lock.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace tlyn_core {

struct startup_state {
    std::atomic<bool> quiet_mode{false};
    std::atomic<bool> no_gui{false};
    std::atomic<bool> safe_mode{false};
    std::atomic<bool> install_mode{false};
    std::atomic<bool> portable_mode{false};
    // Portable mode whose profile is the program folder itself.
    std::atomic<bool> legacy_portable_layout{false};
    std::atomic<bool> initializing{true};
    // The lock file was found left behind: the previous run did not end.
    std::atomic<bool> previous_run_unclean{false};
    std::atomic<bool> profile_seek_penalty{false};
    std::atomic<bool> troubleshooter_requested{false};
    // This start copied an older profile into the new one.
    std::atomic<bool> profile_imported{false};
    // 0 none, 1 plain restart, 2 hard reset keeping components, 3 hard reset.
    std::atomic<int> restart_mode{0};
    // Set by the exit-callback runner when the run ends without a failure in
    // flight and outside quiet mode; gates the relaunch and the final save.
    std::atomic<bool> clean_exit{false};
    // A first start whose command line only asked for "/garbage-collect"
    // (and perhaps help or unknown switches) ends with this status once the
    // collection is done; -1 otherwise.
    std::atomic<int> exit_after_garbage_collection{-1};
    // Playback control's first start-up level ran and is not undone yet.
    std::atomic<bool> playback_level1_active{false};

    // Absolute POSIX paths without a trailing "/". Set once, early in
    // start-up, before any other thread reads them.
    std::string profile_path;
    std::string program_path;
    std::string program_folder;
};

// The program's one record.
startup_state& g_startup_state();

// Appends to the exit-callback list. Main thread.
void add_exit_callback(std::function<void()> callback);
// Runs the exit callbacks once, last added first, then empties the list:
// marks the program as shutting down and, outside quiet mode, records a
// clean exit when no exception is in flight. An empty callback is the fatal
// check. Main thread.
void run_exit_callbacks();
// Entries waiting in the list.
std::size_t exit_callback_count();

// Tells the user something before (or after) the user interface exists:
// without a display the terminal is where the user reads it, so the caption
// and the text go to standard error.
void show_startup_message(const std::string& caption, const std::string& text);
// Whether the main thread's windows are shown on a desktop; without one,
// whatever a window would say must reach standard error too.
bool display_available();

// Takes start-up scopes: `g_cleanup += new some_scope(...)` appends an exit
// callback that destroys the scope, so that the scope's end runs at exit in
// reverse order of the starts.
class cleanup_holder {
public:
    template <typename T> cleanup_holder& operator+=(T* scope) {
        add_exit_callback([scope] { delete scope; });
        return *this;
    }
};
inline cleanup_holder tlyn_cleanup_;

} // namespace tlyn_core
