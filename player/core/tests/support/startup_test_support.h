// Runs the real program as a child process in a sandbox of its own: a
// program folder holding a copy of the binary (and the probe component),
// and temporary HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace startup_test {

namespace fs = std::filesystem;

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Those of libraries (file names such as "libpulse.so") that process pid
// has mapped.
template <typename Names> std::vector<std::string> mapped_libraries(pid_t pid, const Names& libraries) {
    const std::string maps = read_file("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    for (const char* library : libraries)
        if (maps.find(std::string("/") + library) != std::string::npos) found.push_back(library);
    return found;
}

inline void write_file(const std::string& path, const std::string& text = {}) {
    std::ofstream(path, std::ios::binary) << text;
}

// Polls until done() holds; false after timeout_seconds.
inline bool wait_until(const std::function<bool()>& done, double timeout_seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// An integer setting of a configuration file; -1 when it is not stored.
inline int64_t stored_int(const std::string& database, const char* name) {
    sqlite3* db = nullptr;
    int64_t value = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM configInts WHERE name = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

struct child {
    pid_t pid = -1;
    int stdin_fd = -1;
    std::string output_path;
    int status = -1;

    // The exit status as waitpid gives it; -1 when the process did not end
    // within the time (it is killed then).
    int wait(double timeout_seconds = 60) {
        if (pid < 0) return status;
        bool ended = wait_until(
            [&] {
                int s = 0;
                const pid_t r = ::waitpid(pid, &s, WNOHANG);
                if (r == pid) status = s;
                return r == pid;
            },
            timeout_seconds);
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
        }
        pid = -1;
        close_stdin();
        return status;
    }
    // The exit code, or -1 when the process did not exit normally.
    int exit_code(double timeout_seconds = 60) {
        const int s = wait(timeout_seconds);
        return s >= 0 && WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    void send_stdin(const std::string& text) {
        ssize_t n = ::write(stdin_fd, text.data(), text.size());
        (void)n;
    }
    void close_stdin() {
        if (stdin_fd >= 0) ::close(stdin_fd);
        stdin_fd = -1;
    }
    std::string output() const { return read_file(output_path); }
    ~child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        close_stdin();
    }
};

class sandbox {
public:
    // The program folder gets the probe component and the plug-ins that
    // ship with the program: tam_input_std (without which the program does
    // not start) and its TagLib half unless with_input_std is false,
    // tam_ui_std (the element host, without which it does not start either)
    // unless with_ui_std is false, and tam_input_ffmpeg with its presets once
    // they are built.
    explicit sandbox(bool with_probe = true, bool with_input_std = true, bool with_ui_std = true) {
        char pattern[] = "/tmp/tam-startup-XXXXXX";
        root = ::mkdtemp(pattern);
        home = root + "/home";
        config = root + "/config";
        runtime = root + "/run";
        program_folder = root + "/prog";
        work = root + "/work";
        for (const std::string& d : {home, config, runtime, program_folder, work})
            fs::create_directories(d);
        ::chmod(runtime.c_str(), 0700);
        program = program_folder + "/tamberlyne";
        place(std::string(TAM_TEST_BINARY_DIR) + "/bin/tamberlyne", program);
        // The window layer the program (and a user-interface module) links.
        place(std::string(TAM_TEST_BINARY_DIR) + "/bin/libtamberlyne-ui.so",
              program_folder + "/libtamberlyne-ui.so");
        const std::string components = program_folder + "/components";
        const std::string built = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/";
        fs::create_directories(components);
        if (with_probe)
            place(std::string(TAM_TEST_BINARY_DIR) + "/bin/tam_startup_probe.so",
                  components + "/tam_startup_probe.so");
        if (with_input_std)
            for (const char* name : {"tam_input_std.so", "input_std_taglib.so"})
                place(built + name, components + "/" + name);
        if (with_ui_std) place(built + "tam_ui_std.so", components + "/tam_ui_std.so");
        for (const char* name : {"tam_input_ffmpeg.so", "tam_input_ffmpeg.presets.xml"})
            if (fs::exists(built + name)) place(built + name, components + "/" + name);
    }
    ~sandbox() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string profile() const {
        return profile_override.empty() ? config + "/tamberlyne-v2" : profile_override;
    }
    std::string crash_log() const { return profile() + "/crash reports/crash.log"; }
    std::string log() const { return read_file(crash_log()); }
    bool log_has(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // stdin is a pipe, or with terminal a pseudo-terminal, whose other end
    // is the child's stdin_fd either way.
    child start(const std::vector<std::string>& arguments = {}, const std::string& cwd = {},
                bool terminal = false) {
        child c;
        static int serial = 0;
        c.output_path = root + "/out-" + std::to_string(++serial) + ".txt";
        int in_pipe[2];
        if (terminal) {
            in_pipe[1] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (in_pipe[1] < 0 || ::grantpt(in_pipe[1]) != 0 || ::unlockpt(in_pipe[1]) != 0) return c;
            in_pipe[0] = ::open(::ptsname(in_pipe[1]), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (in_pipe[0] < 0) return c;
        } else if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
            return c;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, c.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, (cwd.empty() ? work : cwd).c_str());

        std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + config,
                                        "XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin"};
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
        // An extra entry replaces the default of the same name.
        for (const std::string& extra : extra_env) {
            const std::string name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(extra);
        }
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            c.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in_pipe[0]);
        c.stdin_fd = in_pipe[1];
        return c;
    }

    // Starts the instance and waits until it has finished starting.
    // The log is the profile's and keeps the lines of earlier runs, so a new
    // instance is up once one more start-up line has been written.
    child start_instance(const std::vector<std::string>& arguments = {}) {
        const auto startups = [&] {
            const std::vector<std::string> lines = log_lines();
            return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("Startup time") != std::string::npos;
            });
        };
        const auto before = startups();
        child c = start(arguments);
        // A loaded machine may take long to start the sanitizer build. Going
        // on before the start-up has ended would measure and steer a
        // half-started instance, and fail far from the cause.
        if (!wait_until([&] { return startups() > before; }, 180))
            throw std::runtime_error("the instance did not finish its start-up within 180 s");
        return c;
    }

    // Ends a running instance the way a user does: a second start with /exit.
    int stop_instance(child& instance) {
        child stopper = start({"/exit"});
        stopper.exit_code();
        return instance.exit_code();
    }

    std::string root, home, config, runtime, program_folder, program, work;

private:
    // A hard link where the file system allows one: the sanitizer build of
    // the program is large, and many sandboxes exist at once.
    static void place(const std::string& from, const std::string& to) {
        std::error_code ec;
        fs::create_hard_link(from, to, ec);
        if (ec) fs::copy_file(from, to);
    }

public:
    std::string profile_override;
    // "NAME=value" entries added to every start's environment.
    std::vector<std::string> extra_env;

    // Places a component the program ships with (name without ".so") beside
    // the program.
    void add_shipped_component(const std::string& name) {
        place(std::string(TAM_TEST_BINARY_DIR) + "/bin/components/" + name + ".so",
              program_folder + "/components/" + name + ".so");
    }

    // Places a test component of the build (name without ".so") beside the
    // program.
    void add_component(const std::string& name) {
        place(std::string(TAM_TEST_BINARY_DIR) + "/bin/" + name + ".so",
              program_folder + "/components/" + name + ".so");
    }
};

} // namespace startup_test
