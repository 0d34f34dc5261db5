// Whole-file reads and writes, the plug-in's folder in the profile, path
// variables, and the small text forms of durations and versions. Free
// functions without state; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// Status codes: 0 for success, else 0x80070000 with a Windows error's low 16
// bits. These are the ones the file functions make themselves.
inline constexpr int32_t kStatusInvalidUserBuffer = int32_t(0x800706F8);
inline constexpr int32_t kStatusInvalidData = int32_t(0x8007000D);

// The status of a system error number (errno), as its Windows counterpart.
int32_t StatusFromErrno(int error);

// Fills out with the whole file. A file larger than max_size gives
// kStatusInvalidUserBuffer without being read. Never throws.
int32_t ReadWholeFile(std::string& out, const std::string& path, uint32_t max_size);

// How WriteWholeFile opens: as CreateFileW's creation dispositions.
enum class Disposition { create_new = 1, create_always = 2, open_existing = 3, open_always = 4, truncate_existing = 5 };
int32_t WriteWholeFile(const std::string& data, const std::string& path, Disposition disposition);

// The profile folder without a leading "file://".
std::string ProfilePath();
// <profile>/tam_deridod, created (one level) when missing; a failure is
// logged and the path returned all the same.
std::string GetProfileSubfolder();
// A leading "%profile_dir%", "%binary_dir%" or "%component_dir%" replaced;
// a relative path placed under the profile folder; anything else unchanged.
std::string ExpandPathVariables(const std::string& path);
// Removes a file or an empty folder; a failure is logged at debug level.
void RemovePath(const std::string& path);

// "mm:ss", or "hh:mm:ss" from one hour on; at least two digits each.
std::string FormatDuration(int64_t seconds);

struct Version {
    uint32_t major = 0, minor = 0, build = 0, revision = 0, beta = 0;
    // "1.2", "1.2.0.4", "1.2.0.4 beta 3"; beta_separator null means " beta ".
    std::string ToString(const char* beta_separator = nullptr) const;
};

// The plug-in's own version.
inline constexpr Version kPluginVersion{3, 9, 6, 0, 0};

// The operating system's name and release, then " x64", " x86" or " arm64".
std::string OsDescription();

} // namespace util
