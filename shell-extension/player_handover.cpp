#include "shell-extension/player_handover.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/zcl/format.h"
#include "player/core/startup/instance_socket.h"
#include "shell-extension/shellop_payload.h"

extern char** environ;

namespace tlyn_shell_ext {

namespace {

constexpr const char* player_name = "tamberlyne";

uint64_t steady_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The instance sockets of the folder, in name order so that the search is
// the same on every pass.
std::vector<std::string> instance_sockets(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!tlyn_core::is_instance_name(name)) continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) out.push_back(path);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

// Starts the player program with the arguments; it goes on after this
// process ends.
void start_player(const std::string& player_path, const std::vector<std::string>& arguments) {
    std::vector<std::string> args{player_name};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, player_path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        throw exception_handover("Cannot start the player " + player_path + ": " + std::strerror(error));
}

// A connection to the player, started plainly when none runs.
int find_or_start_player(const std::string& socket_folder, const std::string& player_path, bool no_resume,
                         const std::function<uint64_t()>& tick_ms) {
    int fd = find_player(socket_folder, player_path);
    if (fd >= 0) return fd;
    std::vector<std::string> arguments;
    if (no_resume) arguments.push_back("/noresume");
    start_player(player_path, arguments);
    const uint64_t start = tick_ms();
    for (;;) {
        fd = find_player(socket_folder, player_path);
        if (fd >= 0) return fd;
        if (tick_ms() - start > player_start_timeout_ms)
            throw exception_handover("The player did not answer within " +
                                     std::to_string(player_start_timeout_ms) +
                                     " ms of its start: " + player_path);
        std::this_thread::sleep_for(std::chrono::milliseconds(player_search_interval_ms));
    }
}

} // namespace

std::string player_program_path(const std::string& program_folder) {
    const std::string path = program_folder + "/" + player_name;
    char* canonical = ::realpath(path.c_str(), nullptr);
    if (canonical == nullptr)
        throw exception_handover("The player program is missing: " + path + ": " + std::strerror(errno));
    std::string out = canonical;
    std::free(canonical);
    return out;
}

std::vector<std::string> shellop_arguments(const std::vector<uint8_t>& payload, bool enqueue) {
    std::vector<std::string> out;
    if (!enqueue) out.push_back("/noresume");
    zcl::stringLite text;
    zcl::base64_encode(text, payload.data(), payload.size());
    const uint32_t code = enqueue ? tlyn_core::copydata_shell_enqueue : tlyn_core::copydata_shell_play;
    out.push_back("/shellop:" + std::to_string(code) + "," + text.c_str());
    return out;
}

int find_player(const std::string& socket_folder, const std::string& player_path) {
    // The instance answers 1 when the path is exactly its own program file.
    const std::string question = utf16le_bytes(player_path);
    for (const std::string& socket : instance_sockets(socket_folder)) {
        const int fd = tlyn_core::instance_connect(socket);
        if (fd < 0) continue;
        uint32_t answer = 0;
        if (tlyn_core::instance_request(fd, tlyn_core::instance_request_copydata,
                                        tlyn_core::copydata_is_program, question, answer) &&
            answer != 0)
            return fd;
        ::close(fd);
    }
    return -1;
}

void send_to_player(const std::vector<uint8_t>& payload, bool enqueue, const handover_setup& setup) {
    const std::string socket_folder =
        setup.socket_folder.empty() ? tlyn_core::instance_socket_folder() : setup.socket_folder;
    const std::string player_path = player_program_path(setup.program_folder);
    int fd = find_player(socket_folder, player_path);
    if (fd < 0) {
        if (base64_length(payload.size()) < command_line_limit) {
            start_player(player_path, shellop_arguments(payload, enqueue));
            return;
        }
        fd = find_or_start_player(socket_folder, player_path, !enqueue,
                                  setup.tick_ms ? setup.tick_ms : steady_ms);
    }
    // The answer only says that the block arrived; what the player makes of
    // it is not reported back.
    uint32_t answer = 0;
    const uint32_t code = enqueue ? tlyn_core::copydata_shell_enqueue : tlyn_core::copydata_shell_play;
    const bool sent = tlyn_core::instance_request(fd, tlyn_core::instance_request_copydata, code,
                                                  std::string(payload.begin(), payload.end()), answer);
    ::close(fd);
    if (!sent) throw exception_handover("The player closed its socket before it took the selection");
}

} // namespace tlyn_shell_ext
