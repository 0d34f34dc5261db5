// The media library's configuration: the watched folders with their option
// bits and the two file-name filters, their files in the profile ("folders"
// and "filters" in the library-v2.0 folder), the defaults, and the scope,
// relative-path and filter questions answered from it.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tamberlyne_io {
class abort_callback;
class filesystem;
} // namespace tamberlyne_io

namespace zcl {
class string_base;
}

namespace tlyn_library {

// The folder of the profile that holds the configuration and the content
// stores, and the one an older profile used.
inline constexpr const char* library_folder_name = "library-v2.0";
inline constexpr const char* library_folder_name_old = "library";

// Option bits of a folder; the others are stored and loaded but not used.
inline constexpr uint32_t folder_flag_no_rescan_at_start = 2;
inline constexpr uint32_t folder_flag_no_monitoring = 4;

struct library_folder_setting {
    // Normally a canonical path ending in its file system's separator.
    std::string path;
    uint32_t flags = 0;

    friend bool operator==(const library_folder_setting&, const library_folder_setting&) = default;
};

struct t_ML_config {
    std::vector<library_folder_setting> folders;
    // ";"-separated wildcard patterns; empty restricts nothing.
    std::string restrict_text;
    // The same form; empty excludes nothing.
    std::string exclude_text;

    friend bool operator==(const t_ML_config&, const t_ML_config&) = default;

    // The restrict text, a line feed and the exclude text: what tells whether
    // the filters changed.
    std::string filter_text() const { return restrict_text + "\n" + exclude_text; }

    // Writes "folders" and then "filters" into folder, each through the file
    // system's safe rewrite. Throws the file system's I/O errors, and
    // zcl::exception_overflow for a text of 4 GiB or more.
    void to_profile(tamberlyne_io::filesystem& fs, const char* folder,
                    tamberlyne_io::abort_callback& abort) const;
};

// The program's current configuration and its lock: readers copy what they
// need under the shared side; the start-up load, the preferences' apply and
// the library reset replace it under the exclusive side.
t_ML_config& library_config();
std::shared_mutex& library_config_lock();
// A copy taken under the shared lock. Any thread.
t_ML_config library_config_copy();
// Replaces the current configuration under the exclusive lock. Any thread.
void library_config_install(t_ML_config config);

// The defaults: restrict "*", exclude "*.CUE", and the Music folder (in
// canonical form with its separator, flags 0) unless the program is portable.
t_ML_config library_config_defaults();

// Reads the two files of folder into config. False, with config emptied, when
// a file is missing or corrupt (cut short, or a count or length running past
// its end); other exceptions reach the caller.
bool library_config_read(t_ML_config& config, const char* folder);

// Start-up's load: the profile's library-v2.0 folder, else its library
// folder, else (when nothing was loaded before) the defaults. Installs the
// result and marks the configuration as loaded. Main thread.
bool library_config_load();
// Whether library_config_load succeeded this run.
bool library_config_loaded();
// Forgets that it did, for tests that start over.
void library_config_forget_loaded();

// Appends the separator of the file system that claims the path when it is
// missing; "/" when none claims it.
void library_folder_path_normalize(std::string& path);

// The filter test on a file name (the part of path after its last "/", "\",
// ":" or "|"): it must match a restrict pattern (unless the text is empty)
// and no exclude pattern.
bool library_path_filter(const char* path, const std::string& restrict_text, const std::string& exclude_text);
// The same on the current configuration.
bool library_path_filter(const char* path);

// Whether the canonical form of path lies in a configured folder (the first
// that matches decides) and passes the filters. Any thread.
bool library_path_in_scope(const char* path);

// The path relative to the first configured folder that holds it (an item
// inside an archive counts as its archive's path followed by its inner path);
// false, out untouched, when none does. Any thread.
bool library_relative_path(const char* path, zcl::string_base& out);
// The same against the given folders.
bool library_relative_path(const char* path, const std::vector<library_folder_setting>& folders,
                           zcl::string_base& out);

// The name of the content-store folder of a configured folder path (as
// configured, trailing separator included): MD5 of the text after a leading
// "file://", its two halves read little-endian and combined by exclusive or,
// in upper-case hexadecimal with at least 8 digits.
std::string library_content_store_name(const char* folder_path);

// The profile's library-v2.0 folder.
std::string library_profile_folder();

} // namespace tlyn_library
