// The fatal check: the end of the process for a state that must never happen.
#pragma once

// Ends the process with a crash report: the calling thread's call-stack labels
// and a backtrace go to standard error, then the process aborts (SIGABRT).
// Callers that have a reason record it in the crash log first. Never returns;
// callable from any thread.
[[noreturn]] void uBugCheck();

// Writes "TLYN_BugCheck: " followed by the message as the crash log's last
// line, then ends the process as uBugCheck() does.
[[noreturn]] void uBugCheck(const char* message);
