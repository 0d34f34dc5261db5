// The library error log: files the media library could not read, that took
// too long or that crashed the program, one line each (path, TAB, reason,
// TAB, file time, LF) in "library-error-log.txt" in the profile folder,
// rotated at 512 KiB to "library-error-log-previous.txt". Each distinct path
// and reason is written once per run and echoed once to the console.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlyn {
namespace libraryLog {

// Writes one entry through the local file system. Any thread. reason null:
// "<null>". in_panic: from the crash handler only; no console, lock,
// rotation, counter or de-duplication. Failures to write (a log that another
// program holds is not waited for) lose the entry silently.
void logLibraryErrorInternal(const char* path, const char* reason, bool in_panic);
inline void logLibraryError(const char* path, const char* reason) {
    logLibraryErrorInternal(path, reason, false);
}

} // namespace libraryLog
} // namespace tlyn

namespace tlyn_library {

struct library_error_entry {
    uint64_t time = 0;
    std::string path;
    std::string reason;
};

// Whether the current log holds entries: the file is looked for once per run,
// later answers come from what logging and clearing recorded. Main thread.
bool library_error_log_has_entries();
// Removes both log files; tells the listeners when the log was known to hold
// entries. Errors are swallowed. Main thread.
void library_error_log_clear();
// The previous file's entries, then the current file's; run_counter gets the
// number of entries written in this run. Unreadable lines are skipped; a
// missing file adds nothing; other read failures are thrown (exception_io).
void library_error_log_load(std::vector<library_error_entry>& out, uint32_t& run_counter);
// Parses one log line; false when it has fewer than two TABs.
bool library_error_log_parse_line(const std::string& line, library_error_entry& out);

// Listeners told when the log goes from empty to holding entries and back.
// Main thread; a listener may unregister itself while being called.
uint32_t library_error_log_register(std::function<void()> listener);
void library_error_log_release(uint32_t id);

// Where each logged line goes on the main thread, with the run counter after
// it (0 when the entry could not be written): the open error log window.
// Empty: nowhere. Main thread.
void library_error_log_set_line_sink(std::function<void(const std::string& line, uint32_t counter)> sink);

// Forgets the run's state (de-duplication, counter, cached flags), for tests.
void library_error_log_reset_for_tests();

} // namespace tlyn_library
