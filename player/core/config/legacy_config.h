// The legacy per-component configuration files: every loaded component (the
// core included) keeps the data of its configuration variables in one file of
// its own in the profile's "configuration" folder.
//
// File layout (little-endian): 16-byte format signature, 16-byte MD5 digest of
// a fixed prefix followed by the data, 32-bit data length n, n data bytes;
// anything after the data is ignored.
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/core/components/component_records.h"

namespace legacy_config {

using digest = std::array<uint8_t, 16>;

inline constexpr uint8_t signature[16] = {0xd1, 0x3d, 0x22, 0xb2, 0xc4, 0x15, 0xf5, 0x46,
                                          0x80, 0x31, 0x96, 0xe6, 0x92, 0xbc, 0x1e, 0x20};

// "Core.cfg" for the core; "<name>.so.cfg" for a name starting with "tam_"
// (ASCII case ignored), "<name>.cfg" otherwise.
std::string file_name_of(const std::string& component_name);
// The digest stored in a file for data.
digest digest_of(const void* data, std::size_t size);

// The data of a file. Throws exception_io_data for a file shorter than 21
// bytes, a wrong signature, a length beyond the file, or a wrong digest (the
// text of the last says the file is bad); exception_io_not_found when it is
// missing; exception_io kinds for other failures.
std::vector<uint8_t> read_file(const std::string& path, digest* stored = nullptr);
// Writes a whole file through a temporary sibling that then replaces it.
void write_file(const std::string& path, const std::vector<uint8_t>& data);

// What a failed read of one component's file turns into, when not quiet:
// a question with the choices below. Empty: no question can be shown, and
// the file is ignored.
enum class read_error_choice { abort, retry, ignore };

struct options {
    std::string profile_folder;
    bool quiet_mode = false;
    std::function<void(const std::string&)> console;
    std::function<read_error_choice(const std::string& text)> read_error_question;
};

// Reads every loaded component's file into it (registry order), then files
// of former component names into their successors, deleting those files.
// Throws exception_configdamaged for a corrupted file, exception_shutdownrequest
// when the user chose Abort.
void read_all(loaded_components& components, const options& opt);
// Writes every component whose data changed since it was last read or
// written; a component with no data (or fewer than 5 bytes, all zero) has its
// file deleted.
void write_all(loaded_components& components, const options& opt);
// Deletes every "*.cfg" file in the profile folder and its "configuration"
// folder. The digests stay, so a later write rewrites only what differs.
void reset_all(const options& opt);

} // namespace legacy_config
