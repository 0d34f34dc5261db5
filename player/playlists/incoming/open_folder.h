// Showing tracks and files in the desktop's file manager: locations grouped
// by the local folder that holds them, and each folder opened with its items
// selected. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sdk/metadb/metadb.h"

namespace tamberlyne_playlists {

// Folder path -> the names of the items to select in it, both in byte order.
using folder_grouping = std::map<std::string, std::set<std::string>>;

// A location without a local file path throws
// tamberlyne_io::exception_io_no_handler_for_path (else it is skipped).
inline constexpr uint32_t group_need_local_path = 1;
// A second folder throws tamberlyne_io::exception_io (else any number).
inline constexpr uint32_t group_single_folder = 2;

// The local file path of a location: a file:// location's path; for a member
// of an archive, the archive file's own path. False when there is none
// (streams, other schemes).
bool local_file_path(const std::string& location, std::string& out);

folder_grouping shell_group_paths_by_folder(const std::vector<std::string>& locations, uint32_t flags);
// The tracks' locations with both flags.
folder_grouping shell_group_tracks_by_folder(const metadb_handle_list_t& tracks);

// Opens each folder of the grouping in the file manager with its items
// selected; without a file manager on the session bus, the folder alone
// through the desktop's opener. The first folder or item that no longer
// exists is reported (shell_report_open_folder_error) and ends the whole
// operation. Reports its own failures.
void shell_open_folders_select_items(const folder_grouping& grouping);
// Tells the user that a folder could not be opened: the system's message for
// the error number and the path or item that failed.
void shell_report_open_folder_error(int error, const std::string& path);

// The context command: offered for 1 to 1000 tracks that lie in exactly one
// local folder; running it opens that folder, doing nothing when the tracks
// no longer qualify.
bool open_containing_folder_available(const metadb_handle_list_t& tracks);
void open_containing_folder(const metadb_handle_list_t& tracks);

} // namespace tamberlyne_playlists
