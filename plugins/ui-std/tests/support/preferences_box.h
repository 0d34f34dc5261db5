// The real program in a sandbox with the standard user-interface module as
// the only one in its components folder, and beside it the probe component
// that reads and drives the Preferences dialog through the program's window
// layer. Header only.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "player/core/tests/support/startup_test_support.h"

namespace startup_test {

// Every sandbox carries the standard module, as an installation does.
using ui_std_box = sandbox;

// A text setting of a configuration file; empty when it is not stored.
inline std::string stored_text(const std::string& database, const char* name) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM configStrings WHERE name = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            if (const unsigned char* text = sqlite3_column_text(st, 0))
                value = reinterpret_cast<const char*>(text);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// The standard module beside the probe component that reads and drives the
// Preferences dialog; with_test_module adds the shell tests' "UI B".
class preferences_box : public ui_std_box {
public:
    explicit preferences_box(bool with_test_module = false) {
        add_component("tam_preferences_probe");
        if (with_test_module)
            fs::copy_file(std::string(TAM_TEST_BINARY_DIR) + "/tests/ui_plugins/tam_uitest_b.so",
                          program_folder + "/components/tam_uitest_b.so");
    }
    ~preferences_box() {
        // A restarted instance is no child of the test: it is ended here
        // when a failed check left it running.
        for (pid_t pid : probe_pids()) {
            std::error_code ec;
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            if (!ec && exe == program && running(pid)) ::kill(pid, SIGKILL);
        }
    }

    // The text after "prefsprobe <what>: " on the first such line at or
    // after line from; "(absent)" when there is none.
    std::string probe_said(const std::string& what, std::size_t from = 0) const {
        const std::vector<std::string> lines = log_lines();
        const std::string key = "prefsprobe " + what + ": ";
        for (std::size_t i = from; i < lines.size(); ++i)
            if (const auto at = lines[i].find(key); at != std::string::npos)
                return lines[i].substr(at + key.size());
        return "(absent)";
    }
    // Hands the switch to the running instance and waits for the probe's
    // line about what.
    std::string ask_probe(const std::string& token, const std::string& what) {
        const std::size_t before = log_lines().size();
        EXPECT_EQ(start({token}).exit_code(), 0) << token;
        std::string answer;
        EXPECT_TRUE(wait_until([&] { return (answer = probe_said(what, before)) != "(absent)"; }, 120))
            << token << "\n"
            << log();
        return answer;
    }
    // The page the open Preferences dialog shows. A hand-over made just
    // before may still be on its way, so an answer of none is asked again.
    std::string shown_page() {
        std::string page;
        for (int attempt = 0; attempt < 20; ++attempt) {
            page = ask_probe("/prefsprobe-page", "page");
            if (page != "none") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return page;
    }
    std::size_t startups() const {
        const std::vector<std::string> lines = log_lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("Startup time") != std::string::npos;
            }));
    }
    // The process of every start the probe saw, in order.
    std::vector<pid_t> probe_pids() const {
        std::vector<pid_t> pids;
        for (const std::string& line : log_lines())
            if (const auto at = line.find("\" pid ");
                at != std::string::npos && line.find("prefsprobe main window") != std::string::npos)
                pids.push_back(static_cast<pid_t>(std::atol(line.c_str() + at + 6)));
        return pids;
    }
    static bool running(pid_t pid) {
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const auto state = stat.rfind(')');
        return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
    }
    // The first start beside a second module asks on the terminal which one
    // to run; the standard one is taken ("Standard UI" sorts before "UI B").
    child start_choosing_the_standard_module() {
        const std::size_t before = log_lines().size();
        child c = start();
        EXPECT_TRUE(wait_until([&] { return c.output().find("Your choice") != std::string::npos; }, 180))
            << c.output();
        c.send_stdin("1\n");
        EXPECT_TRUE(wait_until(
            [&] {
                const std::vector<std::string> lines = log_lines();
                for (std::size_t i = before; i < lines.size(); ++i)
                    if (lines[i].find("Startup time") != std::string::npos) return true;
                return false;
            },
            180))
            << c.output() << log();
        return c;
    }
    std::string stored_last_page() const {
        return stored_text(profile() + "/config.sqlite", "preferences.lastOpenPage");
    }
};

// Answers the restart question that Apply asks on the desktop of display:
// the question is a window of its own, and Enter takes its default, OK. The
// exit status of xdotool; its limit guards against a hang and is no speed
// goal.
// xdotool presses the key through the server's test extension while the box
// has the focus, and sends the release to the box itself. The box closes on
// the press, so the release may find it gone (BadWindow), and the key would
// stay down in the server, repeating into whatever window gets the focus
// next: the restarted program's Preferences, which Enter closes. So the key
// is always let go, and a box that is gone after the press was answered
// (the caller's next checks, the instance ending and starting again, tell
// whether it was).
inline int answer_the_restart_question(const std::string& display) {
    const std::string x = "DISPLAY=" + display + " ";
    const std::string search = x + "xdotool search --onlyvisible --name '^tamberlyne Preferences$'";
    int status = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        status = std::system((x + "timeout 40 xdotool search --sync --onlyvisible --name "
                                  "'^tamberlyne Preferences$' windowfocus --sync key Return")
                                 .c_str());
        std::system((x + "xdotool keyup Return >/dev/null 2>&1").c_str());
        if (status == 0) return 0;
        const bool no_box_in_time = WIFEXITED(status) && WEXITSTATUS(status) == 124;
        if (!no_box_in_time && std::system((search + " >/dev/null 2>&1").c_str()) != 0) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return status;
}

} // namespace startup_test
