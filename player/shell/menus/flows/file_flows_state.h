// What the file flows remember between runs, and the pieces of the save flows
// that tests check on their own. Main thread.
#pragma once

#include <string>
#include <vector>

#include "sdk/config/cfg_var.h"
#include "sdk/metadb/metadb.h"

namespace tlyn_shell {

namespace file_flows {

// The folder of the last opened or added files.
inline constexpr GUID guid_last_files_folder = {
    0xFFDFDA96, 0x699C, 0x4617, {0xA9, 0x77, 0x22, 0xDC, 0x2F, 0x03, 0x9B, 0x00}};
// The folder of the last loaded or saved playlist.
inline constexpr GUID guid_last_playlist_folder = {
    0x915D3B21, 0x81CB, 0x4B96, {0x97, 0x62, 0x1C, 0x90, 0xFB, 0xF3, 0x71, 0xDF}};
// The extension of the last playlist format saved.
inline constexpr GUID guid_last_playlist_extension = {
    0xF46911F2, 0x9659, 0x4478, {0xB1, 0x1B, 0x1A, 0x85, 0x8F, 0xA3, 0xAC, 0x0C}};

// The file types of a save dialog over every playlist format that can
// write, and the entry of the preferred extension (letter case ignored; the
// first entry when none matches).
struct save_filter {
    std::string types;
    int default_index = -1;
};
save_filter writable_playlist_filter(const char* preferred_extension);

// The file names Save all gives the playlists, in order: each name made safe
// for a file name, with " (2)", " (3)" ... before the extension for a name
// already taken, so no playlist overwrites another's file.
std::vector<std::string> save_all_file_names(const std::vector<std::string>& playlist_names,
                                             const char* extension);

// The steps after the dialogs: write the tracks to path (remembering the
// format and, on success, the folder; an Error popup on failure), and write
// every playlist into folder.
void save_tracks_to(const std::string& path, const metadb_handle_list_t& tracks);
void save_all_to(const std::string& folder, const std::string& extension);

} // namespace file_flows

extern config_string_value cfg_last_files_folder;
extern config_string_value cfg_last_playlist_folder;
extern config_string_value cfg_last_playlist_extension;

} // namespace tlyn_shell
