// The desktop toolkit's own list beside the list control's benchmarks, in
// the same program: a GtkTreeView holding the same rows in a 400 × 600
// scrolled window, every change painted into an image surface.
// - Paging: 100,000 rows paged down to the end one page at a time.
// - Selection: every row selected and then none (gtk_tree_selection_select_all
//   and unselect_all), over 100,000 and 1,000,000 rows.
// - Column sizing: three columns sized again to the content of 100,000 rows
//   (gtk_tree_view_columns_autosize), until the view has measured them all.
// Linked into uilib_list_bench; it needs a display (xvfb-run) and is skipped
// without one.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "platform/ui/backend/gtk/bench/tree_view_peer.h"

namespace {

constexpr int peer_rows = 100000;

void settle() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

void BM_PageDownToTheEndGtkTreeView(benchmark::State& state) {
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display to open (run under xvfb-run)");
        return;
    }
    GtkWidget* view = fixed_row_tree_view(peer_rows);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scrolled, 400, 600);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_show_all(window);
    settle();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 600);
    cairo_t* cr = cairo_create(surface);
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    int pages = 0;
    for (auto _ : state) {
        gtk_adjustment_set_value(adjustment, 0);
        settle();
        for (;;) {
            const double before = gtk_adjustment_get_value(adjustment);
            const double last =
                gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
            gtk_adjustment_set_value(adjustment,
                                     std::min(before + gtk_adjustment_get_page_increment(adjustment), last));
            settle();
            // Lays the view out for the new position before it paints.
            gtk_container_check_resize(GTK_CONTAINER(window));
            gtk_widget_draw(window, cr);
            ++pages;
            if (gtk_adjustment_get_value(adjustment) <= before) break;
        }
    }
    state.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgIterations);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    gtk_widget_destroy(window);
    settle();
}
BENCHMARK(BM_PageDownToTheEndGtkTreeView)->Unit(benchmark::kMillisecond);

// A three-column view of the table benchmark's rows ("Track n" or, last,
// "needle"; "Artist n % 977"; "3:45") in an offscreen window, drawn once.
// Measured columns (grow-only, the kind gtk_tree_view_columns_autosize
// sizes again) measure every row; otherwise the columns have the table
// benchmark's fixed widths and rows one height.
struct table_peer {
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    table_peer(int rows, bool measured) {
        GtkListStore* store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
        for (int i = 0; i < rows; ++i) {
            const std::string title = i + 1 == rows ? "needle" : "Track " + std::to_string(i);
            const std::string artist = "Artist " + std::to_string(i % 977);
            gtk_list_store_insert_with_values(store, nullptr, -1, 0, title.c_str(), 1, artist.c_str(), 2, "3:45", -1);
        }
        view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        g_object_unref(store);
        const char* titles[] = {"Title", "Artist", "Length"};
        const int widths[] = {200, 120, 60};
        for (int c = 0; c < 3; ++c) {
            GtkTreeViewColumn* column =
                gtk_tree_view_column_new_with_attributes(titles[c], gtk_cell_renderer_text_new(), "text", c, nullptr);
            if (measured) {
                gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_GROW_ONLY);
            } else {
                gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
                gtk_tree_view_column_set_fixed_width(column, widths[c]);
            }
            gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
        }
        if (!measured) gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
        gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), GTK_SELECTION_MULTIPLE);
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_widget_set_size_request(scrolled, 400, 600);
        gtk_container_add(GTK_CONTAINER(scrolled), view);
        window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window), scrolled);
        gtk_widget_show_all(window);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 600);
        cr = cairo_create(surface);
        paint();
    }
    ~table_peer() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        gtk_widget_destroy(window);
        settle();
    }
    // Runs what the view has queued (idle row measuring included), lays it
    // out and paints it.
    void paint() {
        settle();
        gtk_container_check_resize(GTK_CONTAINER(window));
        gtk_widget_draw(window, cr);
        settle();
    }
};

void BM_SelectAllGtkTreeView(benchmark::State& state) {
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display to open (run under xvfb-run)");
        return;
    }
    table_peer peer(static_cast<int>(state.range(0)), false);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(peer.view));
    for (auto _ : state) {
        gtk_tree_selection_select_all(selection);
        peer.paint();
        gtk_tree_selection_unselect_all(selection);
        peer.paint();
    }
    if (gtk_tree_selection_count_selected_rows(selection) != 0) state.SkipWithError("rows left selected");
}
BENCHMARK(BM_SelectAllGtkTreeView)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColumnsAutosizeGtkTreeView(benchmark::State& state) {
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display to open (run under xvfb-run)");
        return;
    }
    table_peer peer(100000, true);
    for (auto _ : state) {
        gtk_tree_view_columns_autosize(GTK_TREE_VIEW(peer.view));
        peer.paint();
    }
}
BENCHMARK(BM_ColumnsAutosizeGtkTreeView)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
