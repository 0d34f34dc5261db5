// Other processes a desktop test runs beside its own loop: a shell command
// that talks to the test over X, and a disabled test of the same program
// (a peer window of another program) in a process of its own.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/ui/backend/gtk/tests/peer_output.h"

namespace desktop_test {

// Runs a command that talks to this process over X while the test pumps
// the loop; its output.
inline std::string run_beside(const std::string& command,
                              const std::function<bool(const std::function<bool()>&)>& pump) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread t([&] {
        out = desktop_test::output_of(command);
        done = true;
    });
    pump([&] { return done.load(); });
    t.join();
    return out;
}

// Runs one disabled test of this program in a process of its own (after
// the environment assignments given) and waits for it to say "shown"; its
// output, or null when it ended first. stderr goes to err.
inline FILE* start_child(const std::string& env, const std::string& test, const std::string& err) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return nullptr;
    self[n] = 0;
    const std::string command =
        env + " '" + self + "' --gtest_also_run_disabled_tests --gtest_filter=" + test + " 2>" + err;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return nullptr;
    char line[256];
    while (std::fgets(line, sizeof line, child)) {
        if (std::string(line) == "shown\n") return child;
    }
    ::pclose(child);
    return nullptr;
}

} // namespace desktop_test
