// The operating system's text for an error number.
#pragma once

#include <string>

// Writes the system's message for the error number `code` (an errno value) to
// `out` and returns true; returns false, leaving `out` untouched, when the
// system has no message for it. Thread-safe; does not change errno.
bool uFormatSystemErrorMessage(std::string& out, int code);
