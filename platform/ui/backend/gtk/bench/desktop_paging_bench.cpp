// Paging a 10,000-row report list view shown on the desktop (the GTK
// backend) beside a GtkTreeView with the same rows in a window of the same
// size, both shown side by side and paged in turn, one page each, in the
// same run: from the first row to the last, one page at a time. Two sweeps:
// the Page Down key on both sides (the key put into each side's own input
// queue, as a user's key arrives: the layer's device input, the toolkit's
// event queue), and a click on the list's scroll bar track beside the
// toolkit's adjustment moved by its page (the toolkit side has no input
// there, so only the key sweep compares input with input). The toolkit's
// scrolling animation is off: the list view does not animate, and an
// animated Page Down would show its page over several frames.
//
// Each page is timed the same way on both sides: from the input to the
// first frame of the side's window (its frame clock's paint; the layer's
// windows draw through the toolkit's too) after which the screen, read back
// once per such frame after a server round trip, shows the new page (on the
// layer's side equal to its backing store, on the toolkit's side differing
// from the page before). Both draw a change at their next frame, and a frame
// clock paints at most once a frame interval: before each input both sides
// rest, untimed, past an interval since their last page showed, so a page is
// its input's own way to the screen, never the other side's frame pacing
// this one (paged back to back, each page would wait out the interval, and
// both sides would measure the frame rate). While waiting both sides block in the main
// context, so the thread's CPU time per page is the work each side did for
// the page (the input, its paint, the frame, the read back).
//
// Counters: milliseconds per page, wall and CPU, on each side, their ratios
// (layer / toolkit; the goal is at most 1.0), and the pages. Linked into
// ui_views_bench; skipped without a display or on a screen too small for
// the two windows: run under
//   xvfb-run -a -s "-screen 0 1280x1024x24" ui_views_bench --benchmark_filter=PageDown
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/bench/tree_view_peer.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

using ui::HWND;
using ui::LRESULT;

constexpr int rows = 10000;
constexpr int width = 400, height = 600;
constexpr int top = 100;
constexpr int layer_left = 100, toolkit_left = layer_left + width + 50;

using clock_type = std::chrono::steady_clock;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Everything due on the thread, the layer's messages and the main context's
// sources (the toolkit's events and frames) alike.
void pump() {
    ui::MSG m;
    while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
    }
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

// Frames a window's frame clock has painted.
struct frame_count {
    GdkFrameClock* clock = nullptr;
    unsigned long painted = 0;
    gulong watch = 0;
    explicit frame_count(GdkFrameClock* c) : clock(c) {
        watch = g_signal_connect(
            clock, "after-paint",
            G_CALLBACK(+[](GdkFrameClock*, gpointer n) { ++*static_cast<unsigned long*>(n); }), &painted);
    }
    ~frame_count() { g_signal_handler_disconnect(clock, watch); }
    frame_count(const frame_count&) = delete;
    frame_count& operator=(const frame_count&) = delete;
};

// When a page was on the screen: the time and the thread's CPU time at the
// end of the read back that showed it.
struct seen_at {
    clock_type::time_point wall;
    double cpu_ms = 0;
};

// One page's wait, the same on both sides: the thread blocks in the main
// context (woken at least every 20 ms) until a frame of the window has been
// painted since the input (frames_before: the count before it); then the
// server is synced and the screen read back once; shown() decides, untimed
// (its comparison differs between the sides), whether it shows the page,
// else the next frame is waited for. False after a long wait.
template <typename Shown>
bool presented(frame_count& frames, unsigned long frames_before, int left, Shown shown, seen_at& at) {
    const auto end = clock_type::now() + std::chrono::seconds(10);
    const guint wake = g_timeout_add(
        20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    unsigned long seen_frames = frames_before;
    bool done = false;
    std::vector<uint32_t> screen;
    while (!done && clock_type::now() < end) {
        pump();
        if (frames.painted == seen_frames) {
            g_main_context_iteration(nullptr, TRUE);
            continue;
        }
        seen_frames = frames.painted;
        gdk_display_sync(gdk_display_get_default());
        const bool read = screen_pixels_read(left, top, width, height, screen);
        at = {clock_type::now(), thread_cpu_ms()};
        done = read && shown(screen);
    }
    g_source_remove(wake);
    return done;
}

// How a page down is asked for: a click on the list's scroll bar track
// (the toolkit's adjustment moved by its page), or the Page Down key with
// the list focused.
enum class paging { track, key };

struct side_time {
    double wall_ms = 0, cpu_ms = 0;
    int pages = 0;
    double wall_per_page() const { return pages ? wall_ms / pages : 0; }
    double cpu_per_page() const { return pages ? cpu_ms / pages : 0; }
};

// Before a page's input, untimed: the thread runs what is due until a frame
// interval and more has passed since the side's last page showed, so that
// neither side's frame clock is still pacing the frame before (each window
// paints at most once a frame interval) and each page is the input's own
// way to the screen, whatever the other side took in between.
void rest_after(clock_type::time_point shown) {
    while (clock_type::now() < shown + std::chrono::milliseconds(40)) {
        pump();
        g_usleep(1000);
    }
    pump();
}

// The layer's list view in its own top-level window.
class layer_side {
public:
    explicit layer_side(paging how) : how_(how) {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = ui::DefWindowProc;
        wc.lpszClassName = "DesktopPagingHost";
        ui::RegisterClass(&wc);
        host_ = ui::CreateWindowEx(0, "DesktopPagingHost", "Paging", ui::WS_POPUP | ui::WS_VISIBLE,
                                   layer_left, top, width, height, nullptr, nullptr, nullptr, nullptr);
        list_ = ui::CreateWindowEx(0, ui::WC_LISTVIEW, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT, 0,
                                   0, width, height, host_, nullptr, nullptr, nullptr);
        ui::LVCOLUMN col;
        col.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH;
        col.cx = 360;
        col.pszText = const_cast<char*>("Row");
        ui::SendMessage(list_, ui::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&col));
        ui::SendMessage(list_, ui::WM_SETREDRAW, FALSE, 0);
        for (int i = 0; i < rows; ++i) {
            const std::string text = "Row " + std::to_string(i);
            ui::LVITEM item;
            item.mask = ui::LVIF_TEXT;
            item.iItem = i;
            item.pszText = const_cast<char*>(text.c_str());
            ui::SendMessage(list_, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
        }
        ui::SendMessage(list_, ui::WM_SETREDRAW, TRUE, 0);
        if (how_ == paging::key) {
            ui::SetFocus(list_);
            ui::LVITEM first;
            first.state = first.stateMask = ui::LVIS_FOCUSED | ui::LVIS_SELECTED;
            ui::SendMessage(list_, ui::LVM_SETITEMSTATE, 0, reinterpret_cast<ui::LPARAM>(&first));
        }
        const auto end = clock_type::now() + std::chrono::seconds(10);
        while (!window() && clock_type::now() < end)
            pump();
        if (GdkWindow* w = window()) frames_.emplace(gdk_window_get_frame_clock(w));
        settle();
    }
    ~layer_side() {
        frames_.reset();
        ui::DestroyWindow(host_);
        pump();
    }
    layer_side(const layer_side&) = delete;
    layer_side& operator=(const layer_side&) = delete;

    bool ready() const { return frames_.has_value(); }
    bool done() const { return done_; }

    // One page, timed; false when it did not show.
    bool page(side_time& t) {
        rest_after(shown_);
        const LRESULT before = ui::SendMessage(list_, ui::LVM_GETTOPINDEX, 0, 0);
        const auto start = clock_type::now();
        const double cpu = thread_cpu_ms();
        const unsigned long frames_before = frames_->painted;
        if (how_ == paging::key) {
            ui::input_key(ui::VK_NEXT, true);
            ui::input_key(ui::VK_NEXT, false);
        } else {
            ui::input_mouse_move(ui::POINT{layer_left + width - 8, top + height - 24});
            ui::input_button(ui::VK_LBUTTON, true);
            ui::input_button(ui::VK_LBUTTON, false);
        }
        // The track pages until the thumb comes under the click, which then
        // changes nothing: no frame comes for it, and it is no page.
        pump();
        if (how_ == paging::track && ui::SendMessage(list_, ui::LVM_GETTOPINDEX, 0, 0) == before) {
            done_ = true;
            return true;
        }
        seen_at at;
        if (!presented(
                *frames_, frames_before, layer_left,
                [this](const std::vector<uint32_t>& seen) { return matches(seen); }, at))
            return false;
        t.cpu_ms += at.cpu_ms - cpu;
        shown_ = at.wall;
        t.wall_ms += std::chrono::duration<double, std::milli>(shown_ - start).count();
        ++t.pages;
        // The key moves the focus row a page on, until the last row.
        done_ = how_ == paging::key && focused() == rows - 1;
        return true;
    }

private:
    LRESULT focused() const {
        return ui::SendMessage(list_, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_FOCUSED);
    }
    GdkWindow* window() const {
        const unsigned long xid = ui::gtk::native_window(host_);
        return xid ? gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid) : nullptr;
    }
    bool matches(const std::vector<uint32_t>& seen) const {
        std::shared_ptr<ui::backing_store> store = ui::detail::state().backend().store(host_);
        if (!store || store->pixels.size() != seen.size()) return false;
        for (size_t i = 0; i < seen.size(); ++i)
            if ((seen[i] & 0xFFFFFF) != (store->pixels[i] & 0xFFFFFF)) return false;
        return true;
    }
    // Until the first page is on the screen.
    void settle() {
        const auto end = clock_type::now() + std::chrono::seconds(10);
        std::vector<uint32_t> seen;
        while (clock_type::now() < end) {
            pump();
            gdk_display_sync(gdk_display_get_default());
            if (screen_pixels_read(layer_left, top, width, height, seen) && matches(seen)) return;
        }
    }

    paging how_;
    HWND host_ = nullptr;
    HWND list_ = nullptr;
    std::optional<frame_count> frames_;
    bool done_ = false;
    clock_type::time_point shown_ = clock_type::now();
};

// The toolkit's tree view in a window of its own, beside the layer's.
class toolkit_side {
public:
    explicit toolkit_side(paging how) : how_(how) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        view_ = fixed_row_tree_view(rows);
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scrolled), view_);
        window_ = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_move(GTK_WINDOW(window_), toolkit_left, top);
        gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
        gtk_container_add(GTK_CONTAINER(window_), scrolled);
        gtk_widget_show_all(window_);
        adjustment_ = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view_));
        if (how_ == paging::key) {
            // The view focused in a window that has the keyboard (a popup
            // window is given it here; the layer's focus is its own), its
            // cursor on the first row.
            gtk_widget_grab_focus(view_);
            GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
            focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
            focus->focus_change.in = TRUE;
            gtk_widget_send_focus_change(window_, focus);
            gdk_event_free(focus);
            GtkTreePath* first = gtk_tree_path_new_first();
            gtk_tree_view_set_cursor(GTK_TREE_VIEW(view_), first, nullptr, FALSE);
            gtk_tree_path_free(first);
        }
        frames_.emplace(gtk_widget_get_frame_clock(window_));
        const auto end = clock_type::now() + std::chrono::seconds(10);
        while (frames_->painted == 0 && clock_type::now() < end) {
            pump();
            g_usleep(1000);
        }
        pump();
        gdk_display_sync(gdk_display_get_default());
        screen_pixels_read(toolkit_left, top, width, height, last_);
    }
    ~toolkit_side() {
        frames_.reset();
        gtk_widget_destroy(window_);
        pump();
    }
    toolkit_side(const toolkit_side&) = delete;
    toolkit_side& operator=(const toolkit_side&) = delete;

    bool ready() const { return frames_->painted > 0; }
    bool done() const { return done_; }

    bool page(side_time& t) {
        rest_after(shown_);
        const double before = gtk_adjustment_get_value(adjustment_);
        const auto start = clock_type::now();
        const double cpu = thread_cpu_ms();
        const unsigned long frames_before = frames_->painted;
        if (how_ == paging::key) {
            put_key(GDK_KEY_PRESS);
            put_key(GDK_KEY_RELEASE);
        } else {
            const double last =
                gtk_adjustment_get_upper(adjustment_) - gtk_adjustment_get_page_size(adjustment_);
            gtk_adjustment_set_value(adjustment_,
                                     std::min(before + gtk_adjustment_get_page_increment(adjustment_), last));
        }
        std::vector<uint32_t> now;
        seen_at at;
        if (!presented(
                *frames_, frames_before, toolkit_left,
                [&](const std::vector<uint32_t>& seen) {
                    if (seen == last_) return false;
                    now = seen;
                    return true;
                },
                at))
            return false;
        t.cpu_ms += at.cpu_ms - cpu;
        shown_ = at.wall;
        t.wall_ms += std::chrono::duration<double, std::milli>(shown_ - start).count();
        ++t.pages;
        last_ = std::move(now);
        if (how_ == paging::track) {
            const double last =
                gtk_adjustment_get_upper(adjustment_) - gtk_adjustment_get_page_size(adjustment_);
            done_ = gtk_adjustment_get_value(adjustment_) >= last;
        } else {
            GtkTreePath* cursor = nullptr;
            gtk_tree_view_get_cursor(GTK_TREE_VIEW(view_), &cursor, nullptr);
            done_ = !cursor || gtk_tree_path_get_indices(cursor)[0] == rows - 1;
            if (cursor) gtk_tree_path_free(cursor);
        }
        return true;
    }

private:
    // Page Down into the toolkit's event queue, as the X server's key
    // would come.
    void put_key(GdkEventType type) {
        GdkDisplay* display = gdk_display_get_default();
        GdkEvent* e = gdk_event_new(type);
        e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
        e->key.time = GDK_CURRENT_TIME;
        e->key.keyval = GDK_KEY_Page_Down;
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Page_Down, &keys,
                                              &n) &&
            n > 0)
            e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gdk_event_put(e);
        gdk_event_free(e);
    }

    paging how_;
    GtkWidget* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    GtkAdjustment* adjustment_ = nullptr;
    std::optional<frame_count> frames_;
    std::vector<uint32_t> last_;
    bool done_ = false;
    clock_type::time_point shown_ = clock_type::now();
};

// Both sides shown, paged in turn until both are at their last page.
bool sweep(paging how, side_time& layer, side_time& toolkit) {
    layer_side ours(how);
    toolkit_side theirs(how);
    if (!ours.ready() || !theirs.ready()) return false;
    while (!ours.done() || !theirs.done()) {
        if (!ours.done() && !ours.page(layer)) return false;
        if (!theirs.done() && !theirs.page(toolkit)) return false;
    }
    return true;
}

void BM_PageDownTenThousandRowsOnTheDesktop(benchmark::State& state) {
    platform::message_loop loop;
    std::string error;
    std::unique_ptr<ui::backend> desktop = ui::gtk::open_backend(error);
    if (!desktop) {
        state.SkipWithError(("no display (run under xvfb-run): " + error).c_str());
        return;
    }
    GdkWindow* root = gdk_get_default_root_window();
    if (gdk_window_get_width(root) < toolkit_left + width || gdk_window_get_height(root) < top + height) {
        state.SkipWithError(
            "the screen is too small for both windows (xvfb-run -s \"-screen 0 1280x1024x24\")");
        return;
    }
    ui::detail::install_state(std::move(desktop), std::make_unique<ui::monotonic_clock>());
    ui::register_controls();
    side_time track, adjust, key, toolkit_key;
    for (auto _ : state) {
        track = adjust = key = toolkit_key = {};
        if (!sweep(paging::track, track, adjust) || !sweep(paging::key, key, toolkit_key)) {
            state.SkipWithError("a page did not reach the screen");
            return;
        }
    }
    const auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; };
    state.counters["layer_key_ms_per_page"] = key.wall_per_page();
    state.counters["gtk_key_ms_per_page"] = toolkit_key.wall_per_page();
    state.counters["key_ratio"] = ratio(key.wall_per_page(), toolkit_key.wall_per_page());
    state.counters["layer_key_cpu_ms_per_page"] = key.cpu_per_page();
    state.counters["gtk_key_cpu_ms_per_page"] = toolkit_key.cpu_per_page();
    state.counters["key_cpu_ratio"] = ratio(key.cpu_per_page(), toolkit_key.cpu_per_page());
    state.counters["layer_key_pages"] = key.pages;
    state.counters["gtk_key_pages"] = toolkit_key.pages;
    state.counters["layer_ms_per_page"] = track.wall_per_page();
    state.counters["gtk_ms_per_page"] = adjust.wall_per_page();
    state.counters["ratio"] = ratio(track.wall_per_page(), adjust.wall_per_page());
    state.counters["layer_cpu_ms_per_page"] = track.cpu_per_page();
    state.counters["gtk_cpu_ms_per_page"] = adjust.cpu_per_page();
    state.counters["cpu_ratio"] = ratio(track.cpu_per_page(), adjust.cpu_per_page());
    state.counters["layer_pages"] = track.pages;
    state.counters["gtk_pages"] = adjust.pages;
}
BENCHMARK(BM_PageDownTenThousandRowsOnTheDesktop)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
