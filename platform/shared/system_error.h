// The operating system's text for an error number.
#pragma once

#include <string>

// Writes the system's message for the error number `code` (an errno value) to
// `out` and returns true; returns false, leaving `out` untouched, when the
// system has no message for it. Thread-safe; does not change errno.
bool uFormatSystemErrorMessage(std::string& out, int code);

// The same for a Windows error code, the numbering the program's error
// codes use throughout (ERROR_ACCESS_DENIED is 5, ERROR_INVALID_DATA 13):
// the text of the code's meaning, not of the errno value that happens to
// have the same number. A code with bit 29 set and an errno value in the
// low twelve bits (what uWin32ErrorFromErrno gives for an errno value with
// no Windows code) has that errno value's text. False for a code with no
// text. Thread-safe; does not change errno.
bool uFormatWin32ErrorMessage(std::string& out, int code);

// The Windows error code for an errno value: the code of the same meaning
// where there is one (ENOENT 2, EACCES 5, ENOMEM 8, EEXIST 183, the socket
// errors as below), else the number itself where no code of another
// meaning has it, else the number with bit 29 set.
int uWin32ErrorFromErrno(int error);

// The Windows socket error number that the network code's texts and retries
// compare (10035 would block, 10022 invalid argument, 10061 refused, ...) for
// an errno value. A number without a socket meaning comes back unchanged.
int uWinsockErrorFromErrno(int error);

// The same for a getaddrinfo result code (EAI_AGAIN gives 11002, the
// temporary failure that name resolution retries). EAI_SYSTEM takes the
// errno value that came with it.
int uWinsockErrorFromLookup(int lookupCode, int savedErrno);
