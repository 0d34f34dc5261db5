// The operating system's text for an error number.
#pragma once

#include <string>

// Writes the system's message for the error number `code` (an errno value) to
// `out` and returns true; returns false, leaving `out` untouched, when the
// system has no message for it. Thread-safe; does not change errno.
bool uFormatSystemErrorMessage(std::string& out, int code);

// The Windows socket error number that the network code's texts and retries
// compare (10035 would block, 10022 invalid argument, 10061 refused, ...) for
// an errno value. A number without a socket meaning comes back unchanged.
int uWinsockErrorFromErrno(int error);

// The same for a getaddrinfo result code (EAI_AGAIN gives 11002, the
// temporary failure that name resolution retries). EAI_SYSTEM takes the
// errno value that came with it.
int uWinsockErrorFromLookup(int lookupCode, int savedErrno);
