// The desktop toolkit's list that the benchmarks page beside the layer's:
// a GtkTreeView of "Row n" in one fixed 360-pixel column, rows of one
// height (as in the list control and the layer's list view). Header only.
#pragma once

#include <gtk/gtk.h>

#include <string>

inline GtkWidget* fixed_row_tree_view(int rows) {
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    for (int i = 0; i < rows; ++i) {
        const std::string text = "Row " + std::to_string(i);
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, text.c_str(), -1);
    }
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    GtkTreeViewColumn* column =
        gtk_tree_view_column_new_with_attributes("Row", gtk_cell_renderer_text_new(), "text", 0, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, 360);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
    return view;
}
