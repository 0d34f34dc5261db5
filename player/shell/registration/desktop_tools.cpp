// Finding and running the desktop's database tools; the XDG data folders.
#include "player/shell/registration/desktop_tools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts command-line tools and works out the XDG data folders from the environment. Both the
// search for a tool and the system folder list go through split_fields, so empty entries in PATH
// or XDG_DATA_DIRS vanish. A variable that is unset or empty counts as missing and gives way to a
// built-in default.
extern char** environ;

namespace tlyn_shell {

std::vector<std::string> split_fields(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator))
        if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

bool run_installed_tool(const char* name, const std::vector<std::string>& arguments) {
    std::string found;
    const char* path = std::getenv("PATH");
    for (const std::string& folder : split_fields(path && *path ? path : "/usr/bin:/bin", ':')) {
        const std::string candidate = folder + "/" + name;
        // The first executable match in PATH order wins. The full path found here is what gets
        // spawned, so PATH is not searched a second time.
        if (::access(candidate.c_str(), X_OK) == 0) {
            found = candidate;
            break;
        }
    }
    if (found.empty()) {
        std::fprintf(stderr, "%s is not installed: skipped\n", name);
        return false;
    }
    std::vector<std::string> words{found};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv holds pointers into the strings of words, so words must not grow or change between here
    // and the spawn.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, found.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // A signal can interrupt the wait; only that case is retried.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> system_data_folders() {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    return split_fields(dirs && *dirs ? dirs : "/usr/local/share:/usr/share", ':');
}

std::string user_data_folder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share";
}

} // namespace tlyn_shell
