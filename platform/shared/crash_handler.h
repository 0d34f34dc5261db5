// What the process does with signals: a crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) writes a report to the crash log - the signal, the call
// stack as a backtrace and the thread's call-stack labels - and then ends the
// process by the same signal; a request to end (SIGTERM, SIGINT, SIGHUP) is
// only recorded and signalled through a descriptor, so that the main loop
// can shut the program down in order. No work happens inside the handlers.
#pragma once

// Installs the crash handlers. Call once, early, on the main thread.
void crash_handler_install();

// The file the crash report is appended to; null or empty means standard
// error. Opened here, so that the handler itself needs no allocation.
// Thread-safe.
void crash_handler_set_log_path(const char* path);

// Installs the handlers of the termination signals and returns a descriptor
// (an eventfd, non-blocking) that becomes readable when one arrives; the
// same descriptor on later calls. Throws std::system_error when it cannot be
// made.
int termination_signal_install();
// Reads the descriptor back to unreadable and returns the last termination
// signal received, 0 when none came.
int termination_signal_take();
