// The program's entry: puts the modules together and hands over to start-up.
#include <string>
#include <vector>

#include "player/core/startup/command_line.h"
#include "player/core/startup/instance.h"
#include "player/core/startup/startup.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/filesystems/relative_path_filesystem.h"
#include "player/playlists/shell_completion.h"
#include "player/shell/ui/relative_paths.h"

int main(int argc, char** argv) {
    // The file systems sit below the shell, which owns the rules of the
    // portable relative paths; the program is where the two meet.
    tamberlyne_io::profile_relative_path_conversions conversions;
    conversions.resolve = [](const char* path, zcl::string_base& out, bool as_url) {
        return tlyn_shell::resolve_profile_relative_path(path, out, as_url);
    };
    conversions.make = [](zcl::string_base& out, const char* path, const char* prefix) {
        return tlyn_shell::make_profile_relative_path(out, path, prefix);
    };
    tamberlyne_io::set_profile_relative_path_conversions(conversions);
    // Files from command lines become tracks of the active playlist.
    tlyn_core::set_default_location_handler(tamberlyne_playlists::process_locations_for_shell);
    // A password typed into a URL outlives the canonical path, which drops it.
    tlyn_core::set_command_line_url_hook(
        [](const std::string& url) { tlyn_net::net_credentials_save_from_url(url); });
    return tlyn_core::app_main(std::vector<std::string>(argv, argv + argc));
}
