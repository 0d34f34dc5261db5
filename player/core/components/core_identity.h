// Who the core is: its entry on the list of components, the program's name
// and version, the version file in the profile, and the check that a
// rethrown exception keeps its text.
#pragma once

#include <functional>
#include <string>

namespace core_identity {

inline constexpr const char* program_name = "tamberlyne";
inline constexpr const char* version = "2.25.10";
inline constexpr const char* full_version = "tamberlyne v2.25.10";
inline constexpr unsigned version_numbers[4] = {2, 25, 10, 0};
// The core's file name and display name on the list of components.
inline constexpr const char* component_file_name = "Core";
inline constexpr const char* component_name = "tamberlyne core";

// Name of the version file in the profile folder.
inline constexpr const char* version_file_name = "version.txt";

// Rewrites "version.txt" in the profile with the full version text (no line
// end), through a temporary file that replaces the old one. Throws
// tamberlyne_io::exception_io kinds. Any thread.
void write_version_file(const std::string& profile_folder);
// Queues write_version_file on the shared serializer; failures are dropped,
// the file being only informative. Returns whether the task was queued.
bool queue_version_file(const std::string& profile_folder);

// Writes the three warning lines through print when rethrow_keeps_text()
// (platform/shared/runtime_check.h) is false; returns whether it warned.
bool warn_rethrow_bug(const std::function<void(const std::string&)>& print);

} // namespace core_identity
