// An outside reader walking the accessible tree over AT-SPI: the layer's
// dialog of the common controls (through the accessibility bridge), and one
// row of a 100,000-row report list, beside the same reads of the desktop
// toolkit's own dialog and list of the same shape, built by a python3 peer.
// The walker (python3, pyatspi) times each read itself; the times are the
// benchmark's. Run under dbus-run-session and xvfb-run; skipped without a
// display or the accessibility bus.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/accessibility/tests/support/demo_windows.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

namespace {

using namespace ui;

constexpr const char* python = "/usr/bin/python3";

// A python3 program talking in lines, the window loop kept going while it
// works.
class peer {
public:
    explicit peer(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            args.insert(args.begin(), python);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(python, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        // The loop waits for the program's answers together with the
        // desktop's events, as a program's loop waits: the bridge answers
        // a reader at once, not at the next poll.
        if (platform::message_loop* loop = platform::message_loop::current()) {
            loop->watch_descriptor(from_, EPOLLIN | EPOLLHUP, [this](uint32_t) {
                char buf[4096];
                const ssize_t n = ::read(from_, buf, sizeof buf);
                if (n > 0)
                    buffer_.append(buf, static_cast<size_t>(n));
                else
                    ended_ = true;
                PostMessage(nullptr, WM_NULL, 0, 0);
            });
            watched_ = true;
        }
    }
    ~peer() {
        if (watched_) platform::message_loop::current()->unwatch_descriptor(from_);
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        [[maybe_unused]] ssize_t n = ::write(to_, l.data(), l.size());
    }
    // The next line; empty when the program ended.
    std::string line() {
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            if (ended_) return {};
            if (watched_) {
                MSG m;
                GetMessage(&m, nullptr, 0, 0);
                TranslateMessage(&m);
                DispatchMessage(&m);
                continue;
            }
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(from_, buf, sizeof buf);
            if (n <= 0) return {};
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool watched_ = false;
    bool ended_ = false;
    std::string buffer_;
};

// The layer's windows on the desktop, made once.
struct session {
    platform::message_loop loop;
    bool ok = false;
    std::string error;
    HWND dialog = nullptr, big = nullptr;

    session() {
        std::unique_ptr<backend> b = gtk::open_backend(error);
        if (!b) return;
        detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
        register_controls();
        ok = true;
    }
};

session& desktop() {
    static session s;
    return s;
}

// Times the walker's command over the process's tree.
void read_tree(benchmark::State& state, pid_t pid, const char* command) {
    peer walker({TAM_ATSPI_WALKER, std::to_string(pid)});
    if (walker.line() != "ready") {
        state.SkipWithError("the walker found no application (run under dbus-run-session)");
        return;
    }
    for (auto _ : state) {
        walker.send(command);
        const std::string seconds = walker.line();
        if (seconds.empty()) {
            state.SkipWithError("the walker ended");
            return;
        }
        state.SetIterationTime(std::stod(seconds));
    }
}

void BM_WalkLayerDialog(benchmark::State& state) {
    session& s = desktop();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (!s.dialog) s.dialog = demo::controls_dialog(nullptr);
    read_tree(state, ::getpid(), "walk");
}

void BM_WalkGtkPeerDialog(benchmark::State& state) {
    peer dialog({TAM_ATSPI_PEER});
    if (dialog.line() != "ready") {
        state.SkipWithError("the peer did not start (no display?)");
        return;
    }
    read_tree(state, dialog.pid(), "walk");
}

void BM_ReadRowOfLayerList(benchmark::State& state) {
    session& s = desktop();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (s.dialog) {
        DestroyWindow(s.dialog);
        s.dialog = nullptr;
    }
    if (!s.big) {
        s.big = CreateWindowEx(0, "Static", "Big", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 400, 400,
                               nullptr, nullptr, nullptr, nullptr);
        HWND list = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 400, 400,
                                   s.big, nullptr, nullptr, nullptr);
        demo::fill_rows(list, 100000);
    }
    read_tree(state, ::getpid(), "row");
}

void BM_ReadRowOfGtkPeerList(benchmark::State& state) {
    peer list({TAM_ATSPI_PEER, "big"});
    if (list.line() != "ready") {
        state.SkipWithError("the peer did not start (no display?)");
        return;
    }
    read_tree(state, list.pid(), "row");
}

} // namespace

BENCHMARK(BM_WalkLayerDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WalkGtkPeerDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadRowOfLayerList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadRowOfGtkPeerList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
