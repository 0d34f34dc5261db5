// What several benchmarks share: running a program quietly, the facts of a
// program that has started and is not shutting down, and a core over the
// benchmark's own services. Header only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/services/service_registry.h"

extern char** environ;

namespace bench {

// Runs a program with its standard output (and, with quiet, its errors)
// thrown away, in cwd when given; its exit code, -1 when it did not start or
// did not end normally.
inline int run_program(const std::vector<std::string>& args, const std::string& cwd = {}, bool quiet = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of its own in /tmp for one run's files, removed with the object.
class temp_folder {
public:
    explicit temp_folder(const std::string& stem) {
        std::string pattern = "/tmp/" + stem + "-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~temp_folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    std::string path;
};

class running_program_state final : public core_program_state {
public:
    core_window_handle main_window() const override { return {}; }
    bool shutting_down() const override { return false; }
    const char* profile_path() const override { return ""; }
    bool initializing() const override { return false; }
    bool portable_mode() const override { return false; }
    bool quiet_mode() const override { return false; }
};

// Makes this program's service factories the core's, with the calling thread
// as the main thread and running_program_state's facts. Once per process;
// later calls do nothing.
inline void install_core() {
    static const bool installed = [] {
        static service_class_index index;
        index.build(service_factory_base::list_head(), 1);
        static running_program_state state;
        static core_api_impl api(index, main_thread_record::program(), state);
        g_core_api = &api;
        return true;
    }();
    (void)installed;
}

} // namespace bench
