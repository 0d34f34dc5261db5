// The start a person feels on a desktop: from the launch of the program to
// its main window mapped on the X server, and its resident memory (VmRSS,
// VmHWM) 5 s after the launch, window open, of `tamberlyne /add song.wav`
// beside `audacious -G -e song.wav` (a GTK player from Debian in its GTK
// mode), an empty GTK window (the floor any GTK program pays) and a GTK
// window with a menu bar and a list of one row (the toolkit's own widgets for
// what a player's first window shows, bench/gtk_list_window.c), and the
// player floor: that window in a C++ program that also holds what any such
// player has open by then, a connection to the sound server made the way our
// output makes it and an SQLite track database opened and its schema read
// (bench/player_floor_window.cpp). Ours above the player floor is our own.
// Like with like: both players are started the same way on the same private
// desktop (Xvfb, openbox, a session bus with the accessibility bus, a
// private sound server: bench/private_desktop.sh, the desktop suite's
// setup), each with one song added to its playlist and none playing, each
// from a copy of a profile its own earlier start made (the profile a user
// has), in turn in every round so that all three see the same machine; the
// map is read from the X server's own MapNotify for the first top-level
// window whose _NET_WM_PID is the started process. Medians of 7 rounds.
// Run by hand after a Release build; it starts its private desktop itself.
// TAM_DESKTOP_START_BASELINE=BUILD_FOLDER adds that build's program (an
// earlier commit's, say) to every round, started the same way ("baseline").
#include <benchmark/benchmark.h>

#include "spawn_program.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Away from a private desktop, the benchmark starts one and runs itself
// again on it, with the same arguments.
[[maybe_unused]] const bool on_private_desktop = [] {
    if (std::getenv("TAM_DESKTOP_START_BENCH")) return true;
    std::ifstream cmdline("/proc/self/cmdline");
    std::vector<std::string> args{"/bin/bash", TAM_PRIVATE_DESKTOP, fs::read_symlink("/proc/self/exe").string()};
    std::string arg;
    bool first = true;
    while (std::getline(cmdline, arg, '\0')) {
        if (!first) args.push_back(arg);
        first = false;
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("TAM_DESKTOP_START_BENCH", "1", 1);
    ::execv(argv[0], argv.data());
    return false;
}();

struct temp_folder {
    temp_folder() {
        std::string pattern = "/tmp/tam-desktop-start-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~temp_folder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
};

// The environment of the desktop with a home of its own under ROOT.
std::vector<std::string> home_environment(const std::string& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
            entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("XDG_CACHE_HOME=", 0) != 0 &&
            entry.rfind("XDG_STATE_HOME=", 0) != 0 && entry.rfind("TAMBERLYNE_SOUNDIO_BACKEND=", 0) != 0)
            env.push_back(entry);
    }
    for (const char* d : {"/home", "/home/.config", "/home/.local/share", "/home/.local/state", "/home/.cache"})
        fs::create_directories(root + d);
    env.push_back("HOME=" + root + "/home");
    env.push_back("XDG_CONFIG_HOME=" + root + "/home/.config");
    env.push_back("XDG_DATA_HOME=" + root + "/home/.local/share");
    env.push_back("XDG_STATE_HOME=" + root + "/home/.local/state");
    env.push_back("XDG_CACHE_HOME=" + root + "/home/.cache");
    env.push_back("TAMBERLYNE_SOUNDIO_BACKEND=pulseaudio");
    return env;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
    return bench::spawn_program(args, env, log);
}

// Ends PID: SIGTERM, then SIGKILL after 5 s.
void end_process(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Runs ARGS to its end (at most 20 s).
void run_to_end(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
    const pid_t pid = spawn(args, env, log);
    for (int i = 0; pid > 0 && i < 2000; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end_process(pid);
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Watches the display for top-level windows being mapped.
class map_watch {
public:
    map_watch() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XSetErrorHandler(ignore_x_errors);
        wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~map_watch() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // Drops what the display said before a launch.
    void drain() {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent ev;
            XNextEvent(display_, &ev);
        }
        watched_.clear();
    }

    // The time PID's first top-level window was mapped; false after LIMIT.
    bool wait_for_map(pid_t pid, clock_type::time_point limit, clock_type::time_point& mapped) {
        const int fd = ConnectionNumber(display_);
        while (clock_type::now() < limit) {
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
                Window w = 0;
                if (ev.type == CreateNotify && !ev.xcreatewindow.override_redirect) {
                    w = ev.xcreatewindow.window;
                    XSelectInput(display_, w, StructureNotifyMask);
                    watched_.insert(w);
                    // It may have been mapped before the selection took.
                    XWindowAttributes attributes;
                    if (XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable &&
                        window_pid(w) == pid) {
                        mapped = clock_type::now();
                        return true;
                    }
                } else if (ev.type == MapNotify && watched_.count(ev.xmap.window) && ev.xmap.event == ev.xmap.window) {
                    if (window_pid(ev.xmap.window) == pid) {
                        mapped = clock_type::now();
                        return true;
                    }
                }
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        return false;
    }

private:
    long window_pid(Window w) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display_, w, wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 1 && format == 32)
            pid = *reinterpret_cast<long*>(data);
        if (data) XFree(data);
        return pid;
    }

    Display* display_;
    Atom wm_pid_ = 0;
    std::set<Window> watched_;
};

long status_kb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One of the programs started: how it is launched with the song, how a
// start that makes its profile ends.
struct contender {
    std::string name;
    std::vector<std::string> launch;  // the song is appended
    std::vector<std::string> quit;    // ends a running copy cleanly; empty: SIGTERM
    std::string profile;              // the template home its first start made
    std::vector<double> map_ms, rss_mb, hwm_mb;
};

struct start_result {
    bool mapped = false;
    double map_ms = 0, rss_mb = 0, hwm_mb = 0;
};

start_result start_once(map_watch& watch, const contender& c, const std::vector<std::string>& args,
                        const std::string& home_root, const std::string& log) {
    const std::vector<std::string> env = home_environment(home_root);
    watch.drain();
    start_result result;
    const auto launched = clock_type::now();
    const pid_t pid = spawn(args, env, log);
    clock_type::time_point mapped;
    result.mapped = pid > 0 && watch.wait_for_map(pid, launched + std::chrono::seconds(20), mapped);
    if (result.mapped) {
        result.map_ms = std::chrono::duration<double, std::milli>(mapped - launched).count();
        std::this_thread::sleep_until(launched + std::chrono::seconds(5));
        result.rss_mb = status_kb(pid, "VmRSS") / 1024.0;
        result.hwm_mb = status_kb(pid, "VmHWM") / 1024.0;
    }
    if (!c.quit.empty() && result.mapped) {
        run_to_end(c.quit, env, log);
        for (int i = 0; i < 1000 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end_process(pid);
    return result;
}

void copy_home(const std::string& from, const std::string& to) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ignored);
}

void LaunchToMappedWindowBesideAudacious(benchmark::State& state) {
    temp_folder folder;
    map_watch watch;
    if (folder.path.empty() || !watch.ok()) {
        state.SkipWithError("no temporary folder or no display");
        return;
    }
    const std::string song = folder.path + "/song.wav";
    const std::string log = folder.path + "/programs.log";
    run_to_end({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "--comment", "TITLE=Tone", song, "synth", "180",
                "sine", "440", "vol", "0.5"},
               home_environment(folder.path + "/sox"), log);
    const std::string program = std::string(TAM_BINARY_DIR) + "/bin/tamberlyne";
    std::vector<contender> contenders = {
        {"ours", {program, "/add"}, {program, "/exit"}, "", {}, {}, {}},
        {"audacious", {"audacious", "-G", "-e"}, {"audtool", "shutdown"}, "", {}, {}, {}},
        {"empty_gtk", {std::string(TAM_BINARY_DIR) + "/bench/empty_gtk_window"}, {}, "", {}, {}, {}},
        {"gtk_list", {std::string(TAM_BINARY_DIR) + "/bench/gtk_list_window"}, {}, "", {}, {}, {}},
        {"player_floor", {std::string(TAM_BINARY_DIR) + "/bench/player_floor_window"}, {}, "", {}, {}, {}},
    };
    if (const char* baseline = std::getenv("TAM_DESKTOP_START_BASELINE")) {
        const std::string other = std::string(baseline) + "/bin/tamberlyne";
        contenders.push_back({"baseline", {other, "/add"}, {other, "/exit"}, "", {}, {}, {}});
    }
    // Each player's first start makes the profile every measured start copies.
    for (auto& c : contenders) {
        c.profile = folder.path + "/profile-" + c.name;
        std::vector<std::string> args = c.launch;
        if (!c.quit.empty()) args.push_back(song);
        if (!start_once(watch, c, args, c.profile, log).mapped) {
            state.SkipWithError((c.name + " showed no window; see " + log).c_str());
            return;
        }
    }
    const std::string run_root = folder.path + "/run";
    for (auto _ : state) {
        for (auto& c : contenders) {
            copy_home(c.profile, run_root);
            std::vector<std::string> args = c.launch;
            if (!c.quit.empty()) args.push_back(song);
            const start_result r = start_once(watch, c, args, run_root, log);
            if (!r.mapped) {
                state.SkipWithError((c.name + " showed no window; see " + log).c_str());
                return;
            }
            c.map_ms.push_back(r.map_ms);
            c.rss_mb.push_back(r.rss_mb);
            c.hwm_mb.push_back(r.hwm_mb);
        }
    }
    for (const auto& c : contenders) {
        state.counters[c.name + "_map_ms"] = median(c.map_ms);
        state.counters[c.name + "_rss_MB"] = median(c.rss_mb);
        state.counters[c.name + "_hwm_MB"] = median(c.hwm_mb);
    }
    const contender& ours = contenders[0];
    const contender& peer = contenders[1];
    state.counters["map_ratio"] = median(ours.map_ms) / median(peer.map_ms);
    state.counters["rss_ratio"] = median(ours.rss_mb) / median(peer.rss_mb);
    state.counters["hwm_ratio"] = median(ours.hwm_mb) / median(peer.hwm_mb);
    // The floors beside the same peer: what the toolkit alone costs, and what
    // a player holds at the least.
    for (const auto& c : contenders) {
        if (c.name != "empty_gtk" && c.name != "gtk_list" && c.name != "player_floor") continue;
        state.counters[c.name + "_map_ratio"] = median(c.map_ms) / median(peer.map_ms);
        state.counters[c.name + "_rss_ratio"] = median(c.rss_mb) / median(peer.rss_mb);
    }
    if (contenders.back().name == "baseline") {
        const contender& before = contenders.back();
        state.counters["map_to_baseline"] = median(ours.map_ms) / median(before.map_ms);
        state.counters["rss_to_baseline"] = median(ours.rss_mb) / median(before.rss_mb);
    }
    std::ifstream loadavg("/proc/loadavg");
    double load = 0;
    loadavg >> load;
    state.counters["load_1min"] = load;
}
BENCHMARK(LaunchToMappedWindowBesideAudacious)->Unit(benchmark::kSecond)->Iterations(7);

} // namespace
