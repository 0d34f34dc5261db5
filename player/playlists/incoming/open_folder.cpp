// Grouping locations by folder and opening the folders in the file manager.
#include "player/playlists/incoming/open_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/shared/system_error.h"
#include "platform/system/desktop_open.h"
#include "platform/system/file_manager.h"
#include "sdk/service/console.h"
#include "sdk/ui/data_object.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/threads/main_thread_calls.h"

namespace tamberlyne_playlists {

namespace {

// The context command's limit.
constexpr std::size_t command_track_limit = 1000;

// Splits a local path into its folder and item. The root keeps its slash.
void split_path(const std::string& path, std::string& folder, std::string& item) {
    // The last slash divides the path: "/music/a.tone" gives folder "/music" and item "a.tone". A
    // path that ends in a slash gives an empty item.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        item = path;
        return;
    }
    folder = path.substr(0, slash);
    // Repeated slashes before the item are trimmed, so "/music//a.tone" and "/music/a.tone" group
    // under the same key. The size test keeps a lone "/" from being emptied.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // For "/a.tone" the slash is at 0 and the cut leaves nothing, so the root is put back here.
    if (folder.empty()) folder = "/";
    item = path.substr(slash + 1);
}

// Puts together what split_path took apart. The root already ends in a slash, so adding another
// would give "//a.tone".
std::string join(const std::string& folder, const std::string& item) {
    return folder == "/" ? "/" + item : folder + "/" + item;
}

} // namespace

bool local_file_path(const std::string& location, std::string& out) {
    zcl::stringLite archive, member;
    // Calls itself on the archive's path, so a member of an archive inside an archive ends at the
    // outermost file, the one that exists on disk.
    if (tamberlyne_io::archive_impl::parse_unpack_path(location.c_str(), archive, member))
        return local_file_path(archive.c_str(), out);
    zcl::stringLite native;
    if (!tamberlyne_io::filesystem::g_get_native_path(location.c_str(), native) || native.is_empty())
        return false;
    // The output is written before the last test, so it may hold a relative or foreign path when
    // the result is false. Callers may use it only on true.
    out = native.c_str();
    return !out.empty() && out[0] == '/';
}

folder_grouping shell_group_paths_by_folder(const std::vector<std::string>& locations, uint32_t flags) {
    folder_grouping grouping;
    for (const std::string& location : locations) {
        std::string path;
        if (!local_file_path(location, path)) {
            if (flags & group_need_local_path)
                throw tamberlyne_io::exception_io_no_handler_for_path("Not a local file: " + location);
            continue;
        }
        std::string folder, item;
        split_path(path, folder, item);
        // The set drops duplicates: two tracks in one file, or two members of one archive, select
        // a single item.
        grouping[folder].insert(item);
        // Checked after each insertion, so the second distinct folder throws at once and the
        // remaining locations are not looked at.
        if ((flags & group_single_folder) && grouping.size() > 1)
            throw tamberlyne_io::exception_io("The items lie in more than one folder");
    }
    return grouping;
}

folder_grouping shell_group_tracks_by_folder(const metadb_handle_list_t& tracks) {
    std::vector<std::string> locations;
    // Only the path is taken. The subsong plays no part, since tracks of one file share the item
    // to select.
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        locations.emplace_back(tracks[i]->get_location().get_path());
    return shell_group_paths_by_folder(locations, group_need_local_path | group_single_folder);
}

void shell_report_open_folder_error(int error, const std::string& path) {
    std::string message;
    if (!uFormatSystemErrorMessage(message, error)) message = "Unknown error code";
    char code[16];
    // The code is padded to eight hex digits: error 2 reads 00000002. With its terminator that
    // takes 9 of the 16 characters.
    std::snprintf(code, sizeof(code), "%08X", static_cast<unsigned>(error));
    const std::string text = "Could not open the folder: " + message + " (0x" + code + ")\nPath: " + path;
    popup_message_show(text.c_str(), "Information", 1);
}

void shell_open_folders_select_items(const folder_grouping& grouping) {
    // Folders are handled in the map's byte order. When a later one fails, those before it have
    // already been opened.
    for (const auto& [folder, items] : grouping) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            shell_report_open_folder_error(errno ? errno : ENOTDIR, folder);
            return;
        }
        std::vector<std::string> uris;
        for (const std::string& item : items) {
            struct stat item_info {};
            // lstat looks at the entry itself and not at what a link points to, so a symbolic link
            // with a missing target still counts as present and can be selected.
            if (::lstat(join(folder, item).c_str(), &item_info) != 0) {
                shell_report_open_folder_error(errno, item);
                return;
            }
            uris.push_back(file_uri_from_path(join(folder, item)));
        }
        std::string error;
        // By now each item of this folder has been found, so a missing item ends the operation
        // before the file manager is asked to show a part of them.
        if (platform::file_manager_show_items(uris, error) == platform::show_items_result::shown) continue;
        // Without a file manager that selects, the folder is opened plainly.
        console_broadcast(
            ("Showing items in the file manager failed (" + error + "); opening the folder").c_str());
        if (const int spawn_error = platform::open_in_desktop(folder); spawn_error != 0) {
            shell_report_open_folder_error(spawn_error, folder);
            return;
        }
    }
}

bool open_containing_folder_available(const metadb_handle_list_t& tracks) {
    const std::size_t n = tracks.get_count();
    // The count is tested before any grouping, so an oversized selection costs no path lookups.
    if (n < 1 || n > command_track_limit) return false;
    try {
        // With both grouping flags a track either throws or lands in the one folder, so for a list
        // that isn't empty the size here is 1.
        return shell_group_tracks_by_folder(tracks).size() == 1;
    } catch (const tamberlyne_io::exception_io&) {
        return false;
    }
}

void open_containing_folder(const metadb_handle_list_t& tracks) {
    folder_grouping grouping;
    try {
        // Groups the tracks afresh instead of relying on an earlier availability check. The
        // opening stays outside the try, as it reports its own failures.
        grouping = shell_group_tracks_by_folder(tracks);
    } catch (const tamberlyne_io::exception_io&) {
        return;
    }
    shell_open_folders_select_items(grouping);
}

} // namespace tamberlyne_playlists
