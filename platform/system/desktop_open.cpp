#include "platform/system/desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform {

int open_in_desktop(const std::string& target) {
    return open_in_desktop(target, {});
}

int open_in_desktop(const std::string& target, std::function<void(int exit_code)> finished) {
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) return error;
    // The opener hands the target over and ends; it is reaped here so that it
    // leaves no zombie behind.
    std::thread([pid, finished = std::move(finished)] {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) status = -1;
        if (finished) finished(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
    return 0;
}

} // namespace platform
