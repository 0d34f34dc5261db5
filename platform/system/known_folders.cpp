#include "platform/system/known_folders.h"

#include <array>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? trimmed(home) : std::string{};
}

std::string xdg_music_folder() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char arg0[] = "xdg-user-dir";
    char arg1[] = "MUSIC";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, arg0, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (spawned == 0) {
        std::array<char, 512> buffer;
        ssize_t n;
        while ((n = read(fds[0], buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) out.append(buffer.data(), static_cast<std::size_t>(n));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
    }
    close(fds[0]);
    return trimmed(out);
}

std::string music_folder_from(const std::string& xdg_answer, const std::string& home) {
    std::string answer = xdg_answer;
    while (answer.size() > 1 && answer.back() == '/') answer.pop_back();
    if (!answer.empty() && answer[0] == '/' && answer != home) return answer;
    return home.empty() ? std::string{} : (home == "/" ? "/Music" : home + "/Music");
}

const std::vector<std::string>& music_folders() {
    static const std::vector<std::string> folders = [] {
        const std::string music = music_folder_from(xdg_music_folder(), home_folder());
        return music.empty() ? std::vector<std::string>{} : std::vector<std::string>{music};
    }();
    return folders;
}

} // namespace platform
