// Paths stored relative to the program folder in a portable installation, so
// that the installation can be moved as a whole, and the case-insensitive
// CRC-32 that hashes names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/zcl/stringLite.h"

namespace tlyn_shell {

// What the conversions depend on. Paths are POSIX: "/" separates folders,
// and names compare case-sensitively.
struct relative_path_context {
    // Absolute, without a trailing "/" (except the root itself).
    std::string program_folder;
    bool portable = false;
    // The user's home folder; empty when unknown.
    std::string home;
    // Folders of the user's music library.
    std::vector<std::string> music_folders;
};

// The folder of the program from its location as the core keeps it: a scheme
// prefix up to "://" is dropped, as is a leading "scheme:" on a text that does
// not start with "/".
std::string program_folder_from_location(const char* location);

// The program's own context: the folder of /proc/self/exe, the core's portable
// flag, $HOME, and the music folder (xdg-user-dir MUSIC, else ~/Music, read
// once per process). Any thread.
relative_path_context program_relative_path_context();

// True when path equals folder or lies below it.
bool is_path_inside(const char* folder, const char* path);

// In portable mode, appends prefix and the form of path relative to the
// program folder ("./rest", or "../" once per level climbed, at most three)
// and returns true. False, out untouched, when not portable, for files in
// the home folder while the program lives outside it, for files of the music
// library, and for files farther away. A "file://" path counts as its
// plain path.
bool make_profile_relative_path(zcl::string_base& out, const char* path, const char* prefix,
                                const relative_path_context& context);
bool make_profile_relative_path(zcl::string_base& out, const char* path, const char* prefix);

// For a path starting with ".", writes the absolute path (with "file://" in
// front when as_url) and returns true: leading dot groups (a run of n dots
// followed by "/", "\" or the end) climb n - 1 levels from the program
// folder, stopping at the root; a "\" in the rest becomes "/". False, out
// untouched, for other paths. Works in portable mode or not.
bool resolve_profile_relative_path(const char* path, zcl::string_base& out, bool as_url,
                                   const relative_path_context& context);
bool resolve_profile_relative_path(const char* path, zcl::string_base& out, bool as_url);

// CRC-32 (zlib's) of text up to max_length bytes or its first NUL, with
// 'A'-'Z' hashed as 'a'-'z'; initial continues an earlier CRC (0 starts).
// Any thread.
uint32_t crc32_nocase(uint32_t initial, const char* text, std::size_t max_length = SIZE_MAX);

} // namespace tlyn_shell
