// The desktop toolkit's own list beside the list control's paging benchmark:
// a GtkTreeView holding the same 100,000 rows in a 400 × 600 scrolled window,
// paged down to the end one page at a time, every page painted into an image
// surface. Linked into uilib_list_bench, so both run in one program; it needs
// a display (xvfb-run) and is skipped without one.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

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
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    for (int i = 0; i < peer_rows; ++i) {
        const std::string text = "Row " + std::to_string(i);
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, text.c_str(), -1);
    }
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    // Rows of one height, as in the list control and the layer's list view.
    GtkTreeViewColumn* column =
        gtk_tree_view_column_new_with_attributes("Row", gtk_cell_renderer_text_new(), "text", 0, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, 360);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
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

} // namespace
