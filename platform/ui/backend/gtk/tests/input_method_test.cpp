// A real input method on the desktop: the test starts its own input method
// daemon (on a private address, its files in the test's folder) and a small
// composing engine (composing_engine.py) that records what the daemon tells
// it. The engine hears where the caret of the focused edit stands on the
// screen (where its candidate window opens), its composition arrives in the
// edit once, keys it leaves alone arrive once, and a window destroyed while
// it composes leaves no grab behind. Peers: the daemon, its panel (which
// shows the candidate window), the engine, xdotool.
// The program runs with GTK_IM_MODULE=ibus under a private session bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/caret.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"

using namespace ui;

namespace {

constexpr const char* python = "/usr/bin/python3";
// The input method's panel, which shows the candidate window (package ibus).
constexpr const char* panel = "/usr/libexec/ibus-ui-gtk3";
// The engine's two candidates for "ni".
const std::string first_candidate = "\xE4\xBD\xA0";

int g_clicks = 0; // WM_LBUTTONDOWN reaching the test's windows
HWND g_clicked = nullptr;

LRESULT plain_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_LBUTTONDOWN) {
        ++g_clicks;
        g_clicked = hwnd;
    }
    if (msg == WM_PAINT) {
        desktop_test::paint_face(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

using desktop_test::text_of;
using desktop_test::xdotool;

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts a peer that ends with this process, however this process ends;
// its output and errors go to err.
pid_t spawn(const std::vector<std::string>& args, const std::string& err) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Whether a peer has ended; one that has is forgotten.
bool ended(pid_t& pid) {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
    return pid <= 0;
}

// Waits, without a loop of windows, until done says so; false after a
// generous wait.
template <class Done> bool wait_for(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void end(pid_t& pid) {
    if (pid <= 0 || ended(pid)) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Whether the daemon's panel has joined the daemon's bus. A panel that joins
// while an engine composes leaves that composition without its candidates
// (no candidate window, and the key that chooses one commits nothing), and on
// a loaded machine the panel can come up seconds after the daemon.
bool panel_on_bus(const std::string& address) {
    return desktop_test::output_of("dbus-send --bus=" + address +
                                   " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus"
                                   " org.freedesktop.DBus.NameHasOwner string:org.freedesktop.IBus.Panel 2>/dev/null")
               .find("boolean true") != std::string::npos;
}

// Whether the daemon has a global engine. The panel, once on the bus, goes on
// starting: it looks up its settings and makes their first engine the
// global one. An engine that takes the place in the meantime cancels that
// switch, and the panel of the system's input method (1.5.27) then dies of
// a segmentation fault as the composition reaches it (under load, about one
// start in ten): no candidate window opens. The engine starts once the panel
// has made its own choice, and takes the place from it.
bool global_engine_set(const std::string& address) {
    return desktop_test::output_of("dbus-send --bus=" + address +
                                   " --print-reply --dest=org.freedesktop.IBus /org/freedesktop/IBus"
                                   " org.freedesktop.DBus.Properties.Get string:org.freedesktop.IBus"
                                   " string:GlobalEngine 2>/dev/null")
               .find("IBusEngineDesc") != std::string::npos;
}

// The daemon and the engine, shared by the cases: the toolkit's input
// method module connects once per process, to the address it first finds.
struct input_method {
    std::string dir;
    std::string log; // the engine's record
    pid_t daemon = -1;
    pid_t engine = -1;
    std::string failure; // why it could not start

    void start() {
        char tmpl[] = "/tmp/tam-input-method-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            failure = "no folder";
            return;
        }
        dir = tmpl;
        log = dir + "/engine.log";
        const std::string socket = dir + "/bus";
        const std::string address = "unix:path=" + socket;
        // Its configuration and cache stay in the folder and it keeps no
        // settings; its own panel shows the candidates.
        daemon = spawn({"env", "XDG_CONFIG_HOME=" + dir + "/config", "XDG_CACHE_HOME=" + dir + "/cache",
                        "ibus-daemon", "--panel=" + std::string(panel), "--config=disable", "--cache=none",
                        "--address=" + address},
                       dir + "/daemon.err");
        struct stat st;
        if (!wait_for([&] { return ::stat(socket.c_str(), &st) == 0 || ended(daemon); }) ||
            ::stat(socket.c_str(), &st) != 0) {
            failure = "ibus-daemon (package ibus) made no bus: " + file_text(dir + "/daemon.err");
            return;
        }
        if (!wait_for([&] { return panel_on_bus(address) || ended(daemon); }) || !panel_on_bus(address)) {
            failure = "the input method's panel (" + std::string(panel) + ") did not join the daemon's bus: " +
                      file_text(dir + "/daemon.err");
            return;
        }
        if (!wait_for([&] { return global_engine_set(address) || ended(daemon); }) ||
            !global_engine_set(address)) {
            failure = "the input method's panel chose no engine of its own: " + file_text(dir + "/daemon.err");
            return;
        }
        ::setenv("IBUS_ADDRESS", address.c_str(), 1);
        engine = spawn({python, TAM_COMPOSING_ENGINE, log}, dir + "/engine.err");
        if (!wait_for([&] {
                const std::string l = file_text(log);
                return l.find("ready\n") != std::string::npos || l.find("error") != std::string::npos ||
                       ended(engine);
            }) ||
            file_text(log).find("ready\n") == std::string::npos) {
            failure = "the engine did not start (packages python3-gi, gir1.2-ibus-1.0): " + file_text(log) +
                      file_text(dir + "/engine.err");
        }
    }

    void stop() {
        end(engine);
        end(daemon);
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }

    // The engine's record from offset on.
    std::string since(size_t offset) const {
        const std::string l = file_text(log);
        return offset < l.size() ? l.substr(offset) : std::string();
    }
    size_t size() const { return file_text(log).size(); }
};

input_method* g_im = nullptr;

class InputMethod : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_im = new input_method;
        g_im->start();
    }

    static void TearDownTestSuite() {
        g_im->stop();
        delete g_im;
        g_im = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(g_im->failure, "");
        const char* module = std::getenv("GTK_IM_MODULE");
        ASSERT_EQ(std::string(module ? module : ""), "ibus")
            << "the program runs with the input method's module";
        desktop_test::start(plain_proc, "InputMethodTestWindow");
        register_controls();
        g_clicks = 0;
        g_clicked = nullptr;
    }

    // A top-level window at x, y with an edit at 20, 30 in it.
    HWND window_with_edit(int x, int y, HWND* edit) {
        HWND top = CreateWindowEx(0, "InputMethodTestWindow", "input method", WS_POPUP | WS_VISIBLE, x, y,
                                  300, 100, nullptr, nullptr, nullptr, nullptr);
        *edit = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 20, 30, 200, 24, top,
                               nullptr, nullptr, nullptr);
        return top;
    }

    // Clicks into an edit of a window at x, y once it shows, until the
    // layer gives the edit the caret and the engine hears that caret from
    // the input context that has the focus.
    void focus(HWND edit, int x, int y) {
        ASSERT_TRUE(desktop_test::pump_until(
            [&] { return desktop_test::screen_pixel(x + 5, y + 5) == GetSysColor(COLOR_BTNFACE); }));
        xdotool("mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 42) + " click 1");
        ASSERT_TRUE(desktop_test::pump_until([&] { return detail::caret().window == edit; }));
        ASSERT_TRUE(desktop_test::pump_until([&] { return focused_hears(caret_on_screen()); }))
            << "the engine was not told " << caret_on_screen()
            << "by a focused context (does the toolkit load its ibus module, package ibus-gtk3?):\n"
            << g_im->since(0);
    }

    // The engine has the focus of a context, which told it line after it
    // took the focus.
    static bool focused_hears(const std::string& line) {
        const std::string l = g_im->since(0);
        const size_t in = l.rfind("focus-in\n");
        const size_t out = l.rfind("focus-out\n");
        return in != std::string::npos && (out == std::string::npos || out < in) &&
               l.find(line, in) != std::string::npos;
    }

    // The caret on the screen, as the engine records a cursor location.
    static std::string caret_on_screen() {
        const detail::caret_info c = detail::caret();
        POINT p{c.rect.left, c.rect.top};
        ClientToScreen(c.window, &p);
        return "cursor " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
               std::to_string(c.rect.right - c.rect.left) + " " + std::to_string(c.rect.bottom - c.rect.top) +
               "\n";
    }

    // The panel's shown windows, as the X server places them.
    static std::vector<RECT> panel_windows() {
        std::vector<RECT> out;
        std::istringstream lines(desktop_test::output_of(
            "xdotool search --onlyvisible --name '^ibus-ui-gtk3$' getwindowgeometry --shell %@ 2>/dev/null"));
        std::string line;
        RECT r{};
        while (std::getline(lines, line)) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const long v = std::strtol(line.c_str() + eq + 1, nullptr, 10);
            if (key == "X") r.left = v;
            else if (key == "Y") r.top = v;
            else if (key == "WIDTH") r.right = r.left + v;
            else if (key == "HEIGHT") {
                r.bottom = r.top + v;
                out.push_back(r);
            }
        }
        return out;
    }

    void compose(size_t from) {
        xdotool("type --delay 40 ni");
        ASSERT_TRUE(desktop_test::pump_until([&] {
            return g_im->since(from).find("table " + first_candidate) != std::string::npos;
        })) << g_im->since(0);
    }

    platform::message_loop loop;
};

TEST_F(InputMethod, TheEngineHearsTheCaretAndItsTextArrivesOnce) {
    HWND edit = nullptr;
    HWND top = window_with_edit(200, 200, &edit);
    ASSERT_NO_FATAL_FAILURE(focus(edit, 200, 200));
    // The caret of an empty edit stands at its margin: the window's place
    // on the screen, the edit's in it and the margin.
    const std::string at_margin = caret_on_screen();
    EXPECT_EQ(at_margin.rfind("cursor 221 230 ", 0), 0u) << at_margin;

    // The layer's edit draws no composition: the input method shows it.
    const std::string heard = g_im->since(0);
    const size_t shown_by = heard.rfind("preedit-shown-by ");
    ASSERT_NE(shown_by, std::string::npos) << heard;
    EXPECT_EQ(heard.substr(shown_by, heard.find('\n', shown_by) - shown_by), "preedit-shown-by input-method");

    const size_t composing = g_im->size();
    ASSERT_NO_FATAL_FAILURE(compose(composing));
    EXPECT_NE(g_im->since(composing).find("preedit ni\n"), std::string::npos);
    EXPECT_EQ(text_of(edit), "") << "the keys the engine composes with give no text of their own";
    // The panel opens its candidate window just below the caret, at its
    // left (give or take the window's border).
    const detail::caret_info c = detail::caret();
    POINT below{c.rect.left, c.rect.bottom};
    ClientToScreen(c.window, &below);
    EXPECT_TRUE(desktop_test::pump_until([&] {
        for (const RECT& w : panel_windows()) {
            if (w.top >= below.y && w.top <= below.y + 8 && std::abs(w.left - below.x) <= 16) return true;
        }
        return false;
    })) << "no candidate window below " << below.x << "," << below.y << ": "
        << desktop_test::output_of("xdotool search --onlyvisible --name '^ibus-ui-gtk3$' getwindowgeometry %@")
        << "\nthe panel's windows, shown or not:\n"
        << desktop_test::output_of("for w in $(xdotool search --name '^ibus-ui-gtk3$'); do xwininfo -id $w | "
                                   "grep -E 'Window id|Absolute|Width|Height|Map State'; done 2>&1")
        << "\nthe engine heard:\n"
        << g_im->since(0) << "the daemon and its panel said:\n"
        << file_text(g_im->dir + "/daemon.err");

    // Each step's keys, and the edit's text after them: the chosen
    // candidate, then keys the engine leaves to the program.
    const struct {
        const char* keys;
        std::string text;
    } steps[] = {
        {"key space", first_candidate},
        {"type --delay 40 ab", first_candidate + "ab"},
        {"key BackSpace", first_candidate + "a"},
        {"type --delay 40 c", first_candidate + "ac"},
        {"key Left BackSpace", first_candidate + "c"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        xdotool(s.keys);
        EXPECT_TRUE(desktop_test::pump_until([&] { return text_of(edit) == s.text; })) << text_of(edit);
    }
    EXPECT_NE(g_im->since(composing).find("commit " + first_candidate + "\n"), std::string::npos);

    // The caret moved past the text: the engine hears its new place.
    const std::string moved = caret_on_screen();
    EXPECT_NE(moved, at_margin);
    EXPECT_TRUE(desktop_test::pump_until([&] { return focused_hears(moved); }))
        << "wanted " << moved << "heard " << g_im->since(composing);
    DestroyWindow(top);
}

TEST_F(InputMethod, AWindowDestroyedWhileComposingLeavesNoGrab) {
    HWND edit = nullptr;
    HWND top = window_with_edit(200, 200, &edit);
    HWND other_edit = nullptr;
    HWND other = window_with_edit(700, 200, &other_edit);
    ASSERT_NO_FATAL_FAILURE(focus(edit, 200, 200));
    const size_t from = g_im->size();
    ASSERT_NO_FATAL_FAILURE(compose(from));

    ASSERT_TRUE(DestroyWindow(top));
    // Let the toolkit and the daemon take the window's end.
    const size_t gone = g_im->size();
    xdotool("mousemove 720 210 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return g_clicked == other; }))
        << "the click after the window's end reached no window";
    EXPECT_EQ(g_clicks, 1);

    // The other window's edit takes keys, and the input method composes
    // there afresh.
    ASSERT_NO_FATAL_FAILURE(focus(other_edit, 700, 200));
    ASSERT_NO_FATAL_FAILURE(compose(g_im->size()));
    xdotool("key 1");
    EXPECT_TRUE(desktop_test::pump_until([&] { return text_of(other_edit) == first_candidate; }))
        << text_of(other_edit) << "\n"
        << g_im->since(gone);
    DestroyWindow(other);
}

} // namespace
