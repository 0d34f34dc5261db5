// The GTK backend's start and its loop: the choice of backend, GTK's start on
// the main thread and the display's loss, the backend's making and ending,
// and GTK's main context run inside the thread's message loop (its
// descriptors watched by the loop, its next time-out on a timer descriptor).
// The backend's other concerns are defined beside it (gtk_backend_class.h
// names the files).
#include "platform/ui/backend/gtk/gtk_backend.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/accessibility/atk_bridge.h"
#include "platform/ui/backend/gtk/desktop_flag.h"
#include "platform/ui/backend/gtk/gtk_backend_class.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/state.h"

namespace ui {
// The painting library's early start of the fonts, when that library is in
// the program (gdi/text.cpp).
[[gnu::weak]] void start_font_library();
} // namespace ui

namespace ui::gtk::desktop {

TAM_GTK_BACKEND_STATE std::atomic<gtk_backend*> g_main_backend{nullptr};
TAM_GTK_BACKEND_STATE std::mutex g_desktop_mutex;
TAM_GTK_BACKEND_STATE std::shared_ptr<thread_tasks> g_desktop_tasks;
TAM_GTK_BACKEND_STATE std::vector<monitor> g_desktop_monitors;
TAM_GTK_BACKEND_STATE bool g_desktop_managed = false;
TAM_GTK_BACKEND_STATE RECT g_desktop_sizable{0, 0, 0, 0};
TAM_GTK_BACKEND_STATE RECT g_desktop_fixed{0, 0, 0, 0};

gtk_backend::gtk_backend(GdkDisplay* display) : display_(display) {
    g_main_backend = this;
    detail::desktop_flag() = true;
    // The windows of other threads are shown through this one.
    if (platform::message_loop::current()) {
        std::shared_ptr<thread_tasks> tasks = thread_tasks::for_this_thread();
        std::lock_guard<std::mutex> lock(g_desktop_mutex);
        g_desktop_tasks = std::move(tasks);
    }
    ui::detail::set_default_backend_maker(detail::make_worker_backend);
    monitors(); // read once for the other threads
    watch_manager();
    // The frames the manager will give the first windows, asked now and
    // read when the first of each kind is placed.
    if (window_manager()) {
        send_frame_request(true);
        send_frame_request(false);
    }
    clipboard_ = gt().gtk_clipboard_get_for_display(display_, GDK_SELECTION_CLIPBOARD);
    owner_change_ = connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
    clipboard_seen_ = clipboard_change_count();
    read_theme();
    GtkSettings* settings = gt().gtk_settings_get_for_screen(gt().gdk_display_get_default_screen(display_));
    theme_changes_[0] = connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
    theme_changes_[1] =
        connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), this);
    // A RandR change of the screen's size comes as "size-changed", one of its
    // monitors' as "monitors-changed", after GDK has read the new layout.
    told_shape_ = read_screen_shape();
    GdkScreen* screen = gt().gdk_display_get_default_screen(display_);
    screen_changes_[0] = connect(screen, "size-changed", G_CALLBACK(on_screen_change), this);
    screen_changes_[1] = connect(screen, "monitors-changed", G_CALLBACK(on_screen_change), this);
    // Screen readers see the windows only when the desktop asks for it;
    // otherwise nothing of the bridge is bound.
    if (a11y::wanted(std::getenv("NO_AT_BRIDGE"), std::getenv("GTK_A11Y")))
        accessible_ =
            a11y::start(this, [this](std::function<void()> fn) { deferred_.push_back(std::move(fn)); });
}

gtk_backend::~gtk_backend() {
    if (g_main_backend == this) {
        ui::detail::set_default_backend_maker(nullptr);
        std::shared_ptr<thread_tasks> tasks;
        {
            std::lock_guard<std::mutex> lock(g_desktop_mutex);
            tasks = std::move(g_desktop_tasks);
            g_desktop_monitors.clear();
        }
        if (tasks) tasks->close();
        g_main_backend = nullptr;
        detail::desktop_flag() = false;
    }
    gt().gdk_window_remove_filter(nullptr, on_x_event, this);
    gt().g_signal_handler_disconnect(clipboard_, owner_change_);
    GtkSettings* settings = gt().gtk_settings_get_for_screen(gt().gdk_display_get_default_screen(display_));
    for (gulong id : theme_changes_)
        gt().g_signal_handler_disconnect(settings, id);
    for (gulong id : screen_changes_)
        gt().g_signal_handler_disconnect(gt().gdk_display_get_default_screen(display_), id);
    if (gt().gtk_clipboard_get_owner(clipboard_) == reinterpret_cast<GObject*>(owner_token_)) gt().gtk_clipboard_clear(clipboard_);
    gt().g_object_unref(owner_token_);
    end_outgoing();
    for (auto& [hwnd, s] : shown_)
        destroy_widget(hwnd, s);
    shown_.clear();
    if (accessible_) a11y::stop(this);
    platform::message_loop* loop = platform::message_loop::current();
    for (const auto& [fd, events] : watched_) {
        if (loop) loop->unwatch_descriptor(fd);
    }
    if (timer_fd_ >= 0) {
        if (loop) loop->unwatch_descriptor(timer_fd_);
        ::close(timer_fd_);
    }
    if (pointer_shape_) gt().g_object_unref(pointer_shape_);
    if (theme_probe_) gt().gtk_widget_destroy(theme_probe_);
    if (drag_image_) gt().gtk_widget_destroy(drag_image_);
    drop_frame_probe(sizable_probe_);
    drop_frame_probe(fixed_probe_);
}

void gtk_backend::pump() {
    if (pumping_) return;
    // A window that keeps a paint due without ever painting holds back
    // no other window's pixels for long: after many rounds of the loop
    // that each had a paint to give, what is painted goes out anyway.
    if (painted_waiting_ && ++rounds_waiting_ > 256) paints_done();
    pumping_ = true;
    GMainContext* ctx = gt().g_main_context_default();
    if (!gt().g_main_context_acquire(ctx)) {
        pumping_ = false;
        return;
    }
    bool busy = true;
    int timeout = -1;
    // Dispatching can make new work ready at once (idle handlers, the
    // frame clock); a bounded number of rounds, then the timer wakes the
    // loop again for the rest.
    for (int round = 0; round < 32 && busy; ++round) {
        gint priority = 0;
        gt().g_main_context_prepare(ctx, &priority);
        gint n;
        while ((n = gt().g_main_context_query(ctx, priority, &timeout, fds_.data(),
                                         static_cast<gint>(fds_.size()))) > static_cast<gint>(fds_.size()))
            fds_.resize(static_cast<size_t>(n));
        ::poll(reinterpret_cast<pollfd*>(fds_.data()), static_cast<nfds_t>(n), 0);
        busy = gt().g_main_context_check(ctx, priority, fds_.data(), n);
        if (busy) {
            gt().g_main_context_dispatch(ctx);
        } else {
            watch(n);
        }
    }
    gt().g_main_context_release(ctx);
    arm(busy ? 0 : timeout);
    pumping_ = false;
    run_deferred();
    if (!busy || drawn_) register_drops();
    drawn_ = false;
    for (auto& [hwnd, s] : shown_) {
        if (s.foreign) {
            // Another thread's window: its thread sent the limits.
            if (s.hints_due && s.limits_known && s.widget) {
                s.hints_due = false;
                give_limits(s, s.min_track, s.max_track, s.foreign_frame);
            }
            continue;
        }
        if (s.layering_due) apply_layering(hwnd, s);
        follow_window_state(hwnd, s);
    }
    publish_clipboard();
    if (no_window_shown_ && !any_shown()) {
        auto fn = std::move(no_window_shown_);
        no_window_shown_ = nullptr;
        fn();
    }
}

bool gtk_backend::any_shown() const {
    return std::any_of(shown_.begin(), shown_.end(),
                       [](const auto& s) { return s.second.widget && gt().gtk_widget_get_visible(s.second.widget); });
}

unsigned long gtk_backend::xid(HWND hwnd) const {
    auto it = shown_.find(hwnd);
    if (it == shown_.end() || !it->second.widget) return 0;
    GdkWindow* w = gt().gtk_widget_get_window(it->second.widget);
    return w ? gt().gdk_x11_window_get_xid(w) : 0;
}

bool gtk_backend::is_foreign(HWND hwnd) const {
    auto it = shown_.find(hwnd);
    return it != shown_.end() && it->second.foreign;
}

// Desktop input for a window: the layer's own windows take it at once;
// another thread's window gets it as a task on its thread.
void gtk_backend::deliver(HWND hwnd, std::function<void()> fn) {
    shown* s = find(hwnd);
    if (s && s->foreign) {
        if (s->owner) s->owner->post(std::move(fn));
        return;
    }
    fn();
}

gtk_backend::shown* gtk_backend::find(HWND hwnd) {
    auto it = shown_.find(hwnd);
    return it == shown_.end() ? nullptr : &it->second;
}

void gtk_backend::run_deferred() {
    while (!deferred_.empty()) {
        auto next = std::move(deferred_.front());
        deferred_.erase(deferred_.begin());
        next();
    }
}

// The loop waits for GTK's descriptors as GTK asked for them.
void gtk_backend::watch(gint n) {
    std::map<int, uint32_t> wanted;
    for (gint i = 0; i < n; ++i) {
        uint32_t ev = 0;
        if (fds_[i].events & G_IO_IN) ev |= EPOLLIN;
        if (fds_[i].events & G_IO_OUT) ev |= EPOLLOUT;
        if (fds_[i].events & G_IO_PRI) ev |= EPOLLPRI;
        wanted[fds_[i].fd] |= ev;
    }
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) return;
    for (auto it = watched_.begin(); it != watched_.end();) {
        auto w = wanted.find(it->first);
        if (w == wanted.end() || w->second != it->second) {
            loop->unwatch_descriptor(it->first);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [fd, ev] : wanted) {
        if (watched_.count(fd)) continue;
        // Ready descriptors are read by GTK's sources at the next pump.
        loop->watch_descriptor(fd, ev, [](uint32_t) {});
        watched_[fd] = ev;
    }
}

void gtk_backend::arm(int timeout_ms) {
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) return;
    if (timer_fd_ < 0) {
        timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (timer_fd_ < 0) return;
        const int fd = timer_fd_;
        loop->watch_descriptor(fd, EPOLLIN, [fd](uint32_t) {
            uint64_t expirations;
            [[maybe_unused]] ssize_t r = ::read(fd, &expirations, sizeof expirations);
        });
    }
    itimerspec when{};
    if (timeout_ms == 0) {
        when.it_value.tv_nsec = 1; // at once
    } else if (timeout_ms > 0) {
        when.it_value.tv_sec = timeout_ms / 1000;
        when.it_value.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000;
    }
    ::timerfd_settime(timer_fd_, 0, &when, nullptr);
}

} // namespace ui::gtk::desktop

namespace ui::gtk {

namespace {

std::thread::id g_gtk_thread;
std::function<void()>& display_lost_handler() {
    static std::function<void()> fn;
    return fn;
}

// Replaces GDK's handler, which ends the process without a word to the
// program.
int display_lost(Display*) {
    static std::atomic<bool> once{false};
    if (!once.exchange(true)) {
        std::fprintf(stderr, "tamberlyne: the connection to the display was lost: exiting\n");
        std::fflush(stderr);
        if (display_lost_handler()) display_lost_handler()();
    }
    std::_Exit(1);
}
bool g_gtk_started = false;

// The desktop's start-up notice, taken out of the environment by
// settle_environment.
std::string& startup_notice() {
    static std::string id;
    return id;
}

bool nonempty(const char* s) {
    return s && *s;
}

} // namespace

using desktop::g_main_backend;
using desktop::gtk_backend;

backend_kind wanted_backend(const char* override_name, const char* display, const char* wayland_display) {
    if (nonempty(override_name)) {
        if (std::strcmp(override_name, "gtk") == 0) return backend_kind::gtk;
        if (std::strcmp(override_name, "headless") == 0) return backend_kind::headless;
    }
    return nonempty(display) || nonempty(wayland_display) ? backend_kind::gtk : backend_kind::headless;
}

void settle_environment() {
    const char* id = std::getenv("DESKTOP_STARTUP_ID");
    if (!id) return;
    startup_notice() = id;
    ::unsetenv("DESKTOP_STARTUP_ID");
}

std::unique_ptr<backend> open_backend(std::string& error, const std::function<void()>& while_starting) {
    if (g_gtk_started && g_gtk_thread != std::this_thread::get_id()) {
        error = "the desktop is used from the main thread only";
        return nullptr;
    }
    if (!g_gtk_started) {
        if (!gt().library.loaded()) {
            error = gt().library.error();
            return nullptr;
        }
        // The fonts start on a thread of their own while the toolkit starts
        // and reads its theme.
        if (&start_font_library != nullptr) start_font_library();
        if (while_starting) while_starting();
        // The X11 backend and a window scale of 1 are asked of GDK itself:
        // the environment stays as the program found it, since other threads
        // (the fonts, the preload, GLib's own) read it from here on.
        gt().gdk_set_allowed_backends("x11");
        // The program keeps the C locale of its numbers and texts.
        gt().gtk_disable_setlocale();
        if (!gt().gtk_init_check(nullptr, nullptr)) {
            const char* d = std::getenv("DISPLAY");
            error = std::string("cannot open the display \"") + (d ? d : "") + "\"";
            return nullptr;
        }
        // The layer scales by the dots per inch; GDK draws one pixel a pixel.
        if (GdkDisplay* opened = gt().gdk_display_get_default()) {
            gt().gdk_x11_display_set_window_scale(opened, 1);
            // The first window shown ends the notice, as it would have had
            // GTK read it from the environment.
            if (!startup_notice().empty())
                gt().gdk_x11_display_set_startup_notification_id(opened, startup_notice().c_str());
        }
        g_gtk_started = true;
        g_gtk_thread = std::this_thread::get_id();
        gt().XSetIOErrorHandler(display_lost);
    }
    GdkDisplay* display = gt().gdk_display_get_default();
    if (!display) {
        error = "no display";
        return nullptr;
    }
    return std::make_unique<gtk_backend>(display);
}

bool use_desktop_backend(const std::function<void()>& while_starting) {
    const char* override_name = std::getenv("TAMBERLYNE_UI_BACKEND");
    if (wanted_backend(override_name, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")) ==
        backend_kind::headless)
        return false;
    std::string error;
    std::unique_ptr<backend> b = open_backend(error, while_starting);
    if (!b) {
        std::fprintf(stderr, "tamberlyne: %s: windows are not shown\n", error.c_str());
        return false;
    }
    ui::detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
    return true;
}

void on_display_lost(std::function<void()> fn) {
    display_lost_handler() = std::move(fn);
}

bool when_no_window_shown(std::function<void()> fn) {
    if (!g_main_backend || std::this_thread::get_id() != g_gtk_thread) return false;
    g_main_backend.load()->when_no_window_shown(std::move(fn));
    return true;
}

unsigned long native_window(HWND window) {
    if (!g_main_backend || std::this_thread::get_id() != g_gtk_thread) return 0;
    return g_main_backend.load()->xid(window);
}

} // namespace ui::gtk

namespace ui::gtk::detail {

using desktop::g_desktop_mutex;
using desktop::g_desktop_tasks;

bool desktop_runs_elsewhere() {
    return g_main_backend && std::this_thread::get_id() != g_gtk_thread;
}

bool post_to_desktop(std::function<void()> fn) {
    std::shared_ptr<thread_tasks> tasks;
    {
        std::lock_guard<std::mutex> lock(g_desktop_mutex);
        tasks = g_desktop_tasks;
    }
    return tasks && tasks->post(std::move(fn));
}

} // namespace ui::gtk::detail
