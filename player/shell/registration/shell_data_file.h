// The shell data file: the registration data as the associations updater
// reads it. Little-endian, no gaps: a 16-byte signature, then strings (a
// 16-bit byte count and that many bytes of UTF-8) and lists (a 16-bit count
// and that many records):
//     signature, program path, file types, protocols
//     type:  key, verbs, default verb, icon path, description
//     verb:  name, menu text, switch, delegated (16-bit 1 or 0)
#pragma once

#include <string>

#include "player/shell/registration/registration_data.h"

// The file's bytes. A string over 65535 bytes or a list over 65535 entries
// throws zcl::exception_overflow; nothing else is done then.
std::string shell_data_file_build(const shell_registration_data& data);

// Reads the bytes back; throws exception_io_data for a file that is not one
// or ends early.
shell_registration_data shell_data_file_parse(const std::string& bytes);

// Writes the file of the current registration data to path (a native path or
// a file:// location): to a new file beside it first, renamed over it when
// complete. On failure the target stays as it was, the new file is removed
// and one console line tells why; nothing is thrown. Main thread.
void export_shell_data(const char* path);
