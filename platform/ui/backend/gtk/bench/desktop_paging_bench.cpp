// Paging a 10,000-row report list view shown on the desktop (the GTK
// backend, under xvfb-run), beside a GtkTreeView with the same rows in a
// window of the same size, in the same run: from the first row to the last,
// one page at a time (a click on the list's scroll bar track, and again the
// Page Down key; the toolkit's adjustment moved by its page), each page
// timed from the input to its pixels on the screen (on the layer's side the
// screen read back equal to what was painted; on the toolkit's side its
// frame clock's paint of the change, then the screen read back). Both draw
// a change at their next frame, so a page takes at least one frame on
// either side. Counters: milliseconds per page on each side
// and their ratios (layer / toolkit; the goal is at most 1.0). Linked into ui_views_bench; skipped
// without a display.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/bench/tree_view_peer.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

#include <gtk/gtk.h>

namespace {

using ui::HWND;
using ui::LRESULT;

constexpr int rows = 10000;
constexpr int width = 400, height = 600;
constexpr int left = 100, top = 100;

using clock_type = std::chrono::steady_clock;

void pump_layer() {
    ui::MSG m;
    while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
    }
}

// Until the screen shows the window's pixels; false after a long wait.
bool layer_presented(HWND window) {
    const auto end = clock_type::now() + std::chrono::seconds(10);
    while (clock_type::now() < end) {
        pump_layer();
        std::shared_ptr<ui::backing_store> store = ui::detail::state().backend().store(window);
        if (store && screen_pixels_differing(left, top, width, height, store->pixels.data()) == 0) return true;
    }
    return false;
}

// How a page down is asked for: a click on the list's scroll bar track, or
// the Page Down key with the list focused.
enum class paging { track, key };

// Milliseconds per page of the layer's list view, and the pages.
double layer_paging(paging how, int& pages) {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = ui::DefWindowProc;
    wc.lpszClassName = "DesktopPagingHost";
    ui::RegisterClass(&wc);
    HWND host = ui::CreateWindowEx(0, "DesktopPagingHost", "Paging", ui::WS_POPUP | ui::WS_VISIBLE, left, top, width,
                                   height, nullptr, nullptr, nullptr, nullptr);
    HWND list = ui::CreateWindowEx(0, ui::WC_LISTVIEW, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT, 0, 0, width,
                                   height, host, nullptr, nullptr, nullptr);
    ui::LVCOLUMN col;
    col.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH;
    col.cx = 360;
    col.pszText = const_cast<char*>("Row");
    ui::SendMessage(list, ui::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&col));
    ui::SendMessage(list, ui::WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < rows; ++i) {
        const std::string text = "Row " + std::to_string(i);
        ui::LVITEM item;
        item.mask = ui::LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<char*>(text.c_str());
        ui::SendMessage(list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    }
    ui::SendMessage(list, ui::WM_SETREDRAW, TRUE, 0);
    layer_presented(host);
    pages = 0;
    double total_ms = 0;
    // A click on the scroll bar's track above its lower arrow scrolls a
    // page down, until the thumb comes there; the key moves the focus row
    // a page on, the view with it, from the first row to the last.
    const ui::POINT track{left + width - 8, top + height - 24};
    if (how == paging::key) {
        ui::SetFocus(list);
        ui::LVITEM first;
        first.state = first.stateMask = ui::LVIS_FOCUSED | ui::LVIS_SELECTED;
        ui::SendMessage(list, ui::LVM_SETITEMSTATE, 0, reinterpret_cast<ui::LPARAM>(&first));
        layer_presented(host);
    }
    for (;;) {
        const LRESULT before = ui::SendMessage(list, ui::LVM_GETTOPINDEX, 0, 0);
        const auto start = clock_type::now();
        if (how == paging::key) {
            ui::input_key(ui::VK_NEXT, true);
            ui::input_key(ui::VK_NEXT, false);
        } else {
            ui::input_mouse_move(track);
            ui::input_button(ui::VK_LBUTTON, true);
            ui::input_button(ui::VK_LBUTTON, false);
        }
        if (!layer_presented(host)) break;
        total_ms += std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        ++pages;
        if (ui::SendMessage(list, ui::LVM_GETTOPINDEX, 0, 0) == before &&
            (how == paging::track ||
             ui::SendMessage(list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_FOCUSED) == rows - 1))
            break;
    }
    ui::DestroyWindow(host);
    pump_layer();
    return pages ? total_ms / pages : 0;
}

// The toolkit's window, presented: its events handled until its frame clock
// has painted a frame since the call (the toolkit draws a change at its next
// frame, as the layer's window does), the server synced, then the screen
// read back (as the layer's side reads it once it matches). Without a frame
// clock (a window not shown) only the events.
void toolkit_presented(GtkWidget* window = nullptr) {
    GdkFrameClock* frames = window ? gtk_widget_get_frame_clock(window) : nullptr;
    bool painted = frames == nullptr;
    gulong watch = 0;
    if (frames) {
        watch = g_signal_connect(frames, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) {
                                     *static_cast<bool*>(flag) = true;
                                 }),
                                 &painted);
    }
    const auto end = clock_type::now() + std::chrono::seconds(10);
    while (gtk_events_pending() || (!painted && clock_type::now() < end))
        gtk_main_iteration_do(FALSE);
    if (watch) g_signal_handler_disconnect(frames, watch);
    gdk_display_sync(gdk_display_get_default());
    std::vector<uint32_t> seen;
    screen_pixels_read(left, top, width, height, seen);
}

double toolkit_paging(int& pages) {
    GtkWidget* view = fixed_row_tree_view(rows);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(window), left, top);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_show_all(window);
    toolkit_presented();
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    pages = 0;
    double total_ms = 0;
    for (;;) {
        const double before = gtk_adjustment_get_value(adjustment);
        const double last = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
        const auto start = clock_type::now();
        gtk_adjustment_set_value(adjustment, std::min(before + gtk_adjustment_get_page_increment(adjustment), last));
        toolkit_presented(window);
        total_ms += std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        ++pages;
        if (gtk_adjustment_get_value(adjustment) <= before) break;
    }
    gtk_widget_destroy(window);
    toolkit_presented();
    return pages ? total_ms / pages : 0;
}

void BM_PageDownTenThousandRowsOnTheDesktop(benchmark::State& state) {
    platform::message_loop loop;
    std::string error;
    std::unique_ptr<ui::backend> desktop = ui::gtk::open_backend(error);
    if (!desktop) {
        state.SkipWithError(("no display (run under xvfb-run): " + error).c_str());
        return;
    }
    ui::detail::install_state(std::move(desktop), std::make_unique<ui::monotonic_clock>());
    ui::register_controls();
    double layer_ms = 0, key_ms = 0, toolkit_ms = 0;
    int layer_pages = 0, key_pages = 0, toolkit_pages = 0;
    for (auto _ : state) {
        layer_ms = layer_paging(paging::track, layer_pages);
        key_ms = layer_paging(paging::key, key_pages);
        toolkit_ms = toolkit_paging(toolkit_pages);
    }
    state.counters["layer_ms_per_page"] = layer_ms;
    state.counters["layer_key_ms_per_page"] = key_ms;
    state.counters["layer_key_pages"] = key_pages;
    state.counters["key_ratio"] = toolkit_ms > 0 ? key_ms / toolkit_ms : 0;
    state.counters["gtk_ms_per_page"] = toolkit_ms;
    state.counters["layer_pages"] = layer_pages;
    state.counters["gtk_pages"] = toolkit_pages;
    state.counters["ratio"] = toolkit_ms > 0 ? layer_ms / toolkit_ms : 0;
}
BENCHMARK(BM_PageDownTenThousandRowsOnTheDesktop)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
