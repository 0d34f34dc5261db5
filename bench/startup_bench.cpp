// The program's start from outside: `tamberlyne /dump-version FILE` beside
// `sqlite3 :memory: 'select 1'`, each run in turn so that both see the same
// machine, warm (files in the page cache) and cold (the page cache dropped
// before every start of either, as root only: the files' reading is then
// part of both starts, with the major page faults it took), and the peak
// resident memory of a player started in a new profile and left idle. The program is the one built beside this
// benchmark, with its components.
#include <benchmark/benchmark.h>

#include "spawn_program.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A folder of its own in /tmp, removed with the object.
struct temp_folder {
    temp_folder() {
        std::string pattern = "/tmp/tam-startup-bench-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~temp_folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string program = std::string(TAM_BINARY_DIR) + "/bin/tamberlyne";

// A home, configuration and runtime folder of their own for every start.
std::vector<std::string> sandbox_environment(const std::string& root) {
    for (const char* d : {"/home", "/config", "/run"})
        std::filesystem::create_directories(root + d);
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    return {"HOME=" + root + "/home", "XDG_CONFIG_HOME=" + root + "/config",
            "XDG_RUNTIME_DIR=" + root + "/run", "PATH=/usr/bin:/bin", "TAMBERLYNE_SOUNDIO_BACKEND=dummy"};
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return bench::spawn_program(args, env);
}

// Seconds from the start of the program to its end.
double timed_run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = spawn(args, env);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void DumpVersionBesideSqlite(benchmark::State& state) {
    temp_folder folder;
    const std::vector<std::string> env = sandbox_environment(folder.path);
    const std::vector<std::string> ours = {program, "/dump-version", folder.path + "/version.txt"};
    const std::vector<std::string> peer = {"sqlite3", ":memory:", "select 1"};
    // Once each first: the files are in the page cache for every measured run.
    timed_run(ours, env);
    timed_run(peer, env);
    std::vector<double> ours_s, peer_s;
    for (auto _ : state) {
        ours_s.push_back(timed_run(ours, env));
        peer_s.push_back(timed_run(peer, env));
    }
    const auto min_of = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    state.counters["ours_ms"] = median(ours_s) * 1000;
    state.counters["peer_ms"] = median(peer_s) * 1000;
    state.counters["ratio"] = median(ours_s) / median(peer_s);
    state.counters["ratio_min"] = min_of(ours_s) / min_of(peer_s);
}
BENCHMARK(DumpVersionBesideSqlite)->Unit(benchmark::kMillisecond)->Iterations(101);

// Empties the page cache (root only); false when it cannot.
bool drop_page_cache() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

struct cold_run {
    double seconds = 0;
    long major_faults = 0;
};

// A start after the page cache was dropped: its time and major faults.
cold_run cold_timed_run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    cold_run run;
    drop_page_cache();
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = spawn(args, env);
    rusage usage{};
    if (pid > 0) ::wait4(pid, nullptr, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.major_faults = usage.ru_majflt;
    return run;
}

void ColdDumpVersionBesideSqlite(benchmark::State& state) {
    if (!drop_page_cache()) {
        state.SkipWithError("the page cache can be dropped as root only");
        return;
    }
    temp_folder folder;
    const std::vector<std::string> env = sandbox_environment(folder.path);
    const std::vector<std::string> ours = {program, "/dump-version", folder.path + "/version.txt"};
    const std::vector<std::string> peer = {"sqlite3", ":memory:", "select 1"};
    std::vector<double> ours_s, peer_s, ours_faults, peer_faults;
    for (auto _ : state) {
        const cold_run o = cold_timed_run(ours, env);
        const cold_run p = cold_timed_run(peer, env);
        ours_s.push_back(o.seconds);
        peer_s.push_back(p.seconds);
        ours_faults.push_back(static_cast<double>(o.major_faults));
        peer_faults.push_back(static_cast<double>(p.major_faults));
    }
    state.counters["ours_ms"] = median(ours_s) * 1000;
    state.counters["peer_ms"] = median(peer_s) * 1000;
    state.counters["ratio"] = median(ours_s) / median(peer_s);
    state.counters["ours_major_faults"] = median(ours_faults);
    state.counters["peer_major_faults"] = median(peer_faults);
}
BENCHMARK(ColdDumpVersionBesideSqlite)->Unit(benchmark::kMillisecond)->Iterations(7);

// The peak resident set of the process, in kB; 0 when unknown.
long peak_resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void IdlePlayerPeakMemory(benchmark::State& state) {
    std::vector<double> peaks;
    for (auto _ : state) {
        temp_folder folder;
        const std::vector<std::string> env = sandbox_environment(folder.path);
        const pid_t pid = spawn({program}, env);
        const std::string log = folder.path + "/config/tamberlyne-v2/crash reports/crash.log";
        const auto started = [&] {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().find("Startup time") != std::string::npos;
        };
        for (int i = 0; i < 3000 && !started(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!started()) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            state.SkipWithError(("the player did not start; its log: " + log).c_str());
            return;
        }
        // Idle: the library's first look at the (empty) Music folder is over.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        peaks.push_back(static_cast<double>(peak_resident_kb(pid)));
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    state.counters["peak_MB"] = median(peaks) / 1024;
}
BENCHMARK(IdlePlayerPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
