// The window table, each thread's window state, and the call chain through
// which every message reaches a window: subclasses newest first, then the
// window procedure, with a bound on how deep calls may nest.
#include "platform/ui/core/state.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include "platform/ui/core/window.h"

namespace ui::detail {

namespace {

struct table_entry {
    std::shared_ptr<window> w;
    std::thread::id owner;
    const thread_state* state;
};

// Every window of the layer in the process, so that a handle used on the
// wrong thread is told apart from a handle that names nothing.
struct window_table {
    std::mutex mutex; // guards entries
    std::unordered_map<uintptr_t, table_entry> entries;
};

window_table& table() {
    static window_table instance;
    return instance;
}

// Deeper sends than this on one thread return 0 instead of running out of
// stack (a procedure that sends to itself without end, looping chains).
constexpr int max_depth = 128;
thread_local int t_depth = 0;

class depth_guard {
public:
    depth_guard() : ok_(t_depth < max_depth) {
        if (ok_) ++t_depth;
    }
    ~depth_guard() {
        if (ok_) --t_depth;
    }
    depth_guard(const depth_guard&) = delete;
    depth_guard& operator=(const depth_guard&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// One message on its way down one window's chain. current is the subclass
// running now, null while the window procedure runs.
struct frame {
    window* w;
    subclass_entry* current;
};
thread_local std::vector<frame*> t_frames;

class frame_scope {
public:
    frame_scope(frame& f) : f_(f) {
        ++f_.w->calls;
        t_frames.push_back(&f_);
    }
    ~frame_scope() {
        t_frames.pop_back();
        if (--f_.w->calls == 0) {
            // Removed subclasses stay in place while calls may still walk
            // past them; freed once the last call has left.
            std::erase_if(f_.w->subclasses, [](const auto& e) { return e->removed; });
        }
    }
    frame_scope(const frame_scope&) = delete;
    frame_scope& operator=(const frame_scope&) = delete;

private:
    frame& f_;
};

class current_scope {
public:
    current_scope(frame& f, subclass_entry* e) : f_(f), saved_(f.current) { f.current = e; }
    ~current_scope() { f_.current = saved_; }
    current_scope(const current_scope&) = delete;
    current_scope& operator=(const current_scope&) = delete;

private:
    frame& f_;
    subclass_entry* saved_;
};

// Calls the first subclass below position upper that is still installed, or
// the window procedure when none is left.
LRESULT run_below(frame& f, size_t upper, UINT msg, WPARAM wparam, LPARAM lparam) {
    const HWND hwnd = f.w->hwnd;
    for (size_t i = upper; i-- > 0;) {
        subclass_entry* e = f.w->subclasses[i].get();
        if (e->removed) continue;
        current_scope at(f, e);
        return e->proc(hwnd, msg, wparam, lparam, e->id, e->ref_data);
    }
    current_scope at(f, nullptr);
    WNDPROC proc = f.w->proc;
    return proc ? proc(hwnd, msg, wparam, lparam) : DefWindowProc(hwnd, msg, wparam, lparam);
}

} // namespace

thread_state::thread_state(std::unique_ptr<ui::backend> back, std::unique_ptr<ui::clock> clk)
    : backend_(std::move(back)), clock_(std::move(clk)) {
    message_pos = backend_->cursor_pos();
    backend_->on_monitors_changed([this] {
        const std::vector<monitor> ms = backend_->monitors();
        const RECT primary = ms.empty() ? RECT{0, 0, 0, 0} : ms.front().area;
        const LPARAM size = MAKELPARAM(primary.right - primary.left, primary.bottom - primary.top);
        // Handles first: a window may destroy others as it hears of it.
        std::vector<HWND> tops;
        for (const window* w : top_levels)
            tops.push_back(w->hwnd);
        for (HWND hwnd : tops) {
            if (live(hwnd)) send(hwnd, WM_DISPLAYCHANGE, 32, size);
        }
    });
}

thread_state::~thread_state() {
    {
        // Out of the table first: the host windows going below find nothing
        // to deliver to, so no procedure sees a message.
        window_table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        std::erase_if(t.entries, [&](const auto& e) { return e.second.state == this; });
    }
    top_levels.clear();
    for (auto& w : windows)
        w->gone = true;
    windows.clear();
    dead.clear();
    if (timer_fd_ >= 0) {
        if (platform::message_loop* loop = platform::message_loop::current())
            loop->unwatch_descriptor(timer_fd_);
        ::close(timer_fd_);
    }
}

bool thread_state::next(platform::message& out, bool remove) {
    bury();
    backend_->pump();
    if (take_input(out, remove) || take_paint(out, remove)) return true;
    backend_->paints_done();
    return take_timer(out, remove);
}

void thread_state::bury() {
    if (t_depth == 0) dead.clear();
}

void thread_state::timers_changed() {
    if (!clock_->runs_by_itself()) return;
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) return;
    if (timer_fd_ < 0) {
        if (timers.empty()) return;
        timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (timer_fd_ < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
        const int fd = timer_fd_;
        // The loop looks for due timers after every wake-up; the handler
        // only empties the descriptor.
        loop->watch_descriptor(fd, EPOLLIN, [fd](uint32_t) {
            uint64_t expirations;
            [[maybe_unused]] ssize_t n = ::read(fd, &expirations, sizeof expirations);
        });
    }
    itimerspec when{};
    if (!timers.empty()) {
        uint64_t earliest = timers.front().due;
        for (const timer& t : timers)
            earliest = std::min(earliest, t.due);
        // An absolute time of zero would disarm the descriptor.
        earliest = std::max<uint64_t>(earliest, 1);
        when.it_value.tv_sec = static_cast<time_t>(earliest / 1000);
        when.it_value.tv_nsec = static_cast<long>((earliest % 1000) * 1000000);
    }
    ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

thread_state* state_if_any() {
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) return nullptr;
    return dynamic_cast<thread_state*>(loop->source());
}

thread_state& state() {
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) throw std::logic_error("windows are used on the thread of their message loop");
    if (auto* st = dynamic_cast<thread_state*>(loop->source())) return *st;
    if (loop->source()) throw std::logic_error("the thread's loop generates messages of its own");
    loop->set_source(
        std::make_unique<thread_state>(make_default_backend(), std::make_unique<monotonic_clock>()));
    return *static_cast<thread_state*>(loop->source());
}

void install_state(std::unique_ptr<backend> back, std::unique_ptr<clock> clk) {
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) throw std::logic_error("windows are used on the thread of their message loop");
    loop->set_source(std::make_unique<thread_state>(std::move(back), std::move(clk)));
}

HWND to_hwnd(platform::window_handle h) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(h.value));
}

platform::window_handle to_handle(HWND hwnd) {
    return platform::window_handle{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd))};
}

std::shared_ptr<window> find(HWND hwnd) {
    if (!hwnd) return nullptr;
    window_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == t.entries.end()) return nullptr;
    if (it->second.owner != std::this_thread::get_id())
        throw std::logic_error("a window is used only on its own thread");
    return it->second.w;
}

window* live(HWND hwnd) {
    std::shared_ptr<window> w = find(hwnd);
    return w && !w->gone ? w.get() : nullptr;
}

void add_window(thread_state& st, const std::shared_ptr<window>& w) {
    // The record outlives its host (the host is one of its members), and the
    // handle is known only once the host exists.
    window* record = w.get();
    w->host = std::make_unique<platform::window>(
        [record](platform::window&, uint32_t id, uintptr_t wparam, intptr_t lparam) -> intptr_t {
            return deliver(record->hwnd, id, wparam, lparam);
        },
        w->cls->name, std::string{}, w->parent ? to_handle(w->parent->hwnd) : platform::window_handle{});
    // The handle is the host's: unique for the life of the process.
    w->hwnd = to_hwnd(w->host->handle());
    window_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries.emplace(reinterpret_cast<uintptr_t>(w->hwnd), table_entry{w, std::this_thread::get_id(), &st});
    st.windows.push_back(w);
}

namespace {
struct gone_observers {
    std::mutex mutex; // guards fns
    std::vector<void (*)(HWND)> fns;
};
gone_observers& observers() {
    static gone_observers instance;
    return instance;
}
} // namespace

void on_window_gone(void (*fn)(HWND)) {
    gone_observers& o = observers();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.fns.push_back(fn);
}

void set_owner(HWND hwnd, HWND owner) {
    if (window* w = live(hwnd); w && !w->parent) w->owner = owner;
}

bool class_has_windows(const window_class* cls) {
    window_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [handle, entry] : t.entries)
        if (entry.w->cls.get() == cls) return true;
    return false;
}

void remove_window(thread_state& st, window& w) {
    drop_native_child(st, w);
    w.gone = true;
    for (auto& e : w.subclasses)
        e->removed = true;
    if (w.parent) {
        std::erase(w.parent->children, &w);
        w.parent = nullptr;
    }
    for (window* child : w.children)
        child->parent = nullptr;
    w.children.clear();
    if (std::erase(st.top_levels, &w) > 0) st.backend().top_level_gone(w.hwnd);
    std::erase_if(st.timers, [&](const timer& t) { return t.hwnd == w.hwnd; });
    for (HWND* h : {&st.focus, &st.active, &st.capture, &st.tracking, &st.key_target}) {
        if (*h == w.hwnd) *h = nullptr;
    }
    {
        window_table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        t.entries.erase(reinterpret_cast<uintptr_t>(w.hwnd));
    }
    std::vector<void (*)(HWND)> fns;
    {
        gone_observers& o = observers();
        std::lock_guard<std::mutex> lock(o.mutex);
        fns = o.fns;
    }
    for (auto fn : fns)
        fn(w.hwnd);
    // Posts to the handle fail from here on; the host itself goes with the
    // record, once no procedure of it is on the stack.
    w.host->destroy();
    auto it =
        std::find_if(st.windows.begin(), st.windows.end(), [&](const auto& p) { return p.get() == &w; });
    if (it != st.windows.end()) {
        st.dead.push_back(std::move(*it));
        st.windows.erase(it);
    }
    st.timers_changed();
}

LRESULT deliver(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    std::shared_ptr<window> w = find(hwnd);
    if (!w || w->gone) return 0;
    depth_guard depth;
    if (!depth.ok()) return 0;
    frame f{w.get(), nullptr};
    frame_scope on_stack(f);
    return run_below(f, w->subclasses.size(), msg, wparam, lparam);
}

LRESULT send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return deliver(hwnd, msg, wparam, lparam);
}

} // namespace ui::detail

namespace ui {

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!proc) return 0;
    detail::depth_guard depth;
    if (!depth.ok()) return 0;
    return proc(hwnd, msg, wparam, lparam);
}

LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The innermost call to this window is the one whose subclass asks.
    for (auto it = detail::t_frames.rbegin(); it != detail::t_frames.rend(); ++it) {
        detail::frame& f = **it;
        if (f.w->hwnd != hwnd) continue;
        if (!f.current) return 0; // asked by the window procedure itself
        auto& subs = f.w->subclasses;
        auto pos =
            std::find_if(subs.begin(), subs.end(), [&](const auto& e) { return e.get() == f.current; });
        return detail::run_below(f, static_cast<size_t>(pos - subs.begin()), msg, wparam, lparam);
    }
    return 0;
}

} // namespace ui
