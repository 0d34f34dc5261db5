// TlynShellExt: what file managers start for the player's play and enqueue
// entries. See shell-extension/shell_ext_main.h for its command line.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "shell-extension/shell_ext_main.h"

int main(int argc, char** argv) {
    tlyn_shell_ext::shell_ext_context context;
    // The kernel's own record of the program file: canonical, whatever
    // symbolic links it was started through.
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        std::cerr << "TlynShellExt: cannot find its own program file\n";
        return 1;
    }
    context.program_path.assign(buffer, static_cast<std::size_t>(n));
    if (char* folder = ::getcwd(nullptr, 0)) {
        context.working_folder = folder;
        std::free(folder);
    }
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data_home != nullptr && *data_home == '/')
        context.data_home = data_home;
    else if (home != nullptr && *home == '/')
        context.data_home = std::string(home) + "/.local/share";
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return tlyn_shell_ext::shell_ext_run(arguments, context, std::cerr);
}
