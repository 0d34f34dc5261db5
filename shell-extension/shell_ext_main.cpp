#include "shell-extension/shell_ext_main.h"

#include <exception>

#include "shell-extension/desktop_entries.h"
#include "shell-extension/player_handover.h"
#include "shell-extension/selection.h"
#include "shell-extension/shellop_payload.h"

namespace tlyn_shell_ext {

namespace {

constexpr const char* usage =
    "usage: TlynShellExt --verb <name> [<path or URI>...] | --install [--user] | --uninstall [--user]";

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int fail(std::ostream& errors, const std::string& message) {
    errors << "TlynShellExt: " << message << "\n";
    return 1;
}

} // namespace

int shell_ext_run(const std::vector<std::string>& arguments, const shell_ext_context& context,
                  std::ostream& errors) {
    const std::string program_folder = folder_of(context.program_path);
    try {
        if (arguments.size() >= 2 && arguments[0] == "--verb") {
            const std::vector<std::string> selection(arguments.begin() + 2, arguments.end());
            handover_setup setup{program_folder, context.socket_folder, context.tick_ms};
            send_to_player(shellop_payload(selection_items(selection, context.working_folder)),
                           verb_is_enqueue(arguments[1]), setup);
            return 0;
        }
        const bool install = !arguments.empty() && arguments[0] == "--install";
        const bool uninstall = !arguments.empty() && arguments[0] == "--uninstall";
        const bool per_user = arguments.size() == 2 && arguments[1] == "--user";
        if ((install || uninstall) && (arguments.size() == 1 || per_user)) {
            if (per_user && context.data_home.empty())
                return fail(errors, "neither XDG_DATA_HOME nor HOME names the user's data folder");
            const std::string folder = applications_folder(per_user, program_folder, context.data_home);
            if (install)
                install_desktop_entries(
                    folder, desktop_entries(context.program_path, program_folder + "/tamberlyne"));
            else
                uninstall_desktop_entries(folder);
            return 0;
        }
        return fail(errors, usage);
    } catch (const std::exception& e) {
        return fail(errors, e.what());
    }
}

} // namespace tlyn_shell_ext
