// Playback error reports: the texts of failed tracks and of runs that ended
// in an error, and what the two audio-device failures lead to (a restart
// after the device was lost, a message when it is missing). Reports are
// built on the engine's thread and shown on the main thread.
#pragma once

#include <functional>
#include <string>

#include "sdk/metadb/metadb_handle.h"

class audio_chunk;

namespace tlyn {

// Kinds of track errors the engine reports.
enum playback_error_kind : int {
    playback_error_open = 0,
    playback_error_seek = 1,
    playback_error_decode = 2,
    playback_error_continue_decoding = 3,
    playback_error_read_info = 4,
    playback_error_integrity_status = 6,
    playback_error_integrity_warning = 7,
    playback_error_integrity_error = 8,
};

// The text of a track error; track may be null. Any thread.
std::string playback_track_error_text(int kind, const metadb_handle_ptr& track, double position,
                                      const char* message);
// The text of a run that ended in an error. Any thread.
std::string playback_unrecoverable_error_text(const char* message);

// Shows a playback error: a console line, then the sink when one is set (the
// playback error window takes the reports there). Main thread.
void playback_error_report(const std::string& text);
// Installs the sink and returns the one it replaces. Main thread.
using playback_error_sink = std::function<void(const std::string& text)>;
playback_error_sink playback_error_report_set_sink(playback_error_sink sink);

// The line the terminal that started the program gets while no window of
// ours is shown on a desktop ("tamberlyne: " and the text, line breaks as
// blanks); nothing once one is. Any thread.
void playback_terminal_line(const std::string& text);

// Whether the terminal is where the user sees playback's one-line reports:
// true until a main window of ours is shown on a desktop.
bool playback_reports_on_terminal();

// The terminal's line for a stream's new title: "Now playing: " and
// "artist - title" (the title alone without an artist); "" when the info
// names no title. Any thread.
std::string playback_stream_title_text(const file_info& info);

// Set when the user dismissed an error popup: new popups wait. Every start of
// playback clears it. Any thread.
void playback_error_popup_suppress(bool suppress);
bool playback_error_popup_suppressed();

// Queues a track error report for the main thread. Any thread.
void show_track_error(int kind, const metadb_handle_ptr& track, double position, const char* message);
// Queues the report of a run that ended with message. Any thread.
void show_unrecoverable_error(const char* message);
// Queues a restart of playback at the same track and position, through
// playback control's playback_control_v3 interface. Any thread.
void restart_after_device_loss();
// Queues the action for a missing audio device. No preferences page exists to
// open, so it is always the message. Any thread.
void show_device_not_found();

// What the engine's notifications of audio reaching the output feed: the
// visualisation history and clock unless replaced. Empty members do nothing;
// each is called on the engine's thread. Set them while no engine runs.
struct visualisation_capture_hooks {
    std::function<void(const audio_chunk& chunk, double position)> data;
    std::function<void()> reset;
    std::function<void(bool paused)> paused;
    std::function<void(double position, double latency)> timing;
};
// Installs hooks and returns those they replace.
visualisation_capture_hooks visualisation_capture_set_hooks(visualisation_capture_hooks hooks);

} // namespace tlyn
