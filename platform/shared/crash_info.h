// The crash log: event lines recorded while the program runs, read back when a
// crash report is made, and the per-thread call-stack labels that name the
// operation each thread is in.
//
// Where the log lives: one process-wide file. Until a path is set, lines go to
// standard error. Start-up points it into the profile with
// uPrintCrashInfo_SetDumpPath, which uses "<profile>/crash reports/crash.log";
// uPrintCrashInfo_SetLogPath sets any other file. The file is appended to, one
// write per line (or per batch of deferred lines), so lines of concurrent
// writers never interleave and a line written just before the process ends is
// on disk.
#pragma once

#include <cstddef>
#include <string>

// Appends one event line to the crash log. length is the text's length in
// bytes, or -1 when the text is zero-terminated. A line break is added unless
// the text ends with one. Thread-safe; never throws; returns normally.
void uPrintCrashInfo_OnEvent(const char* text, std::ptrdiff_t length);

// The same for a line recorded on a hot path, where a write per line costs
// more than the work it describes (the configuration store's setters): the
// line waits in memory, in order, and is written together with the lines
// that came before it: before the next line of uPrintCrashInfo_OnEvent, when
// the destination changes, when 64 KiB wait, at the latest a few milliseconds
// later by a writer thread of the log's own, at exit, and by the crash handler
// (uPrintCrashInfo_WritePendingOnCrash). Thread-safe; never throws.
void uPrintCrashInfo_OnEventDeferred(const char* text, std::ptrdiff_t length);

// Writes the deferred lines that still wait. Only for the crash handler:
// async-signal-safe, takes no lock, and a line being added at that moment may
// be missing or written twice.
void uPrintCrashInfo_WritePendingOnCrash() noexcept;

// Sends further lines to the file at path (created with mode 0600 when
// missing, appended to). A null or empty path goes back to standard error.
// Returns false, and keeps the previous destination, when the file cannot be
// opened. Thread-safe.
bool uPrintCrashInfo_SetLogPath(const char* path);

// Sends further lines to "crash.log" in the folder "crash reports" of the
// profile folder, creating that folder. Returns false as SetLogPath does.
bool uPrintCrashInfo_SetDumpPath(const char* profile_folder);

// The path lines currently go to; empty for standard error.
std::string uPrintCrashInfo_GetLogPath();

// Also writes every further event line to the file at path (created with mode
// 0600, appended to): the log of one run, kept beside the crash log. Returns
// false, and logs nothing more there, when the file cannot be opened; a null
// or empty path stops this logging. Thread-safe.
bool uPrintCrashInfo_StartLogging(const char* path);

// The list of loaded components that a crash report ends with, one line per
// component (copied). Thread-safe.
void uPrintCrashInfo_SetComponentList(const char* text);
// The text last set, empty when none. The crash handler reads it without
// allocating; the pointer stays valid until the next SetComponentList.
const char* uPrintCrashInfo_GetComponentList();

// Adds one line (copied) to the environment lines of crash reports: what
// the program runs with, such as the user-interface module. Thread-safe.
void uPrintCrashInfo_AddEnvironmentInfo(const char* text);
// The lines added so far, each ended by a line break; empty when none. The
// crash handler reads it without allocating; the pointer stays valid until
// the next AddEnvironmentInfo.
const char* uPrintCrashInfo_GetEnvironmentInfo();

// Scope object that labels what the calling thread is doing, for crash
// reports: the label is pushed on the thread's call stack on construction and
// popped on destruction. Labels are not copied: the text must outlive the
// object (string literals, as callers use). Owned by the constructing thread.
class uCallStackTracker {
public:
    explicit uCallStackTracker(const char* label) noexcept;
    ~uCallStackTracker();
    uCallStackTracker(const uCallStackTracker&) = delete;
    uCallStackTracker& operator=(const uCallStackTracker&) = delete;

    // The calling thread's labels, outermost first, joined by " > "; empty
    // when the thread is inside no tracked operation.
    static std::string current_stack();
};
