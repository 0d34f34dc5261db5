/* The window of bench/gtk_list_window.c: a menu bar of three menus and a
 * scrolled tree view of one row (title, artist, length), shown. Shared with
 * the player floor (bench/player_floor_window.cpp), so that both show the
 * same widgets. */
#pragma once

#include <gtk/gtk.h>

static void list_window_add_menu(GtkWidget* bar, const char* title, const char* const* items) {
    GtkWidget* menu = gtk_menu_new();
    for (; *items; ++items)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_mnemonic(*items));
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(title);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
}

/* Shows the window titled TITLE with the row's three texts; closing it ends
 * the main loop. */
static void show_list_window(const char* title, const char* row_title, const char* row_artist,
                             const char* row_length) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 500);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* bar = gtk_menu_bar_new();
    static const char* const file_items[] = {"_Open...", "_Add files...", "E_xit", NULL};
    static const char* const edit_items[] = {"_Undo", "_Clear", "Select _all", NULL};
    static const char* const play_items[] = {"_Play", "_Pause", "_Stop", NULL};
    list_window_add_menu(bar, "_File", file_items);
    list_window_add_menu(bar, "_Edit", edit_items);
    list_window_add_menu(bar, "_Playback", play_items);

    GtkListStore* store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    GtkTreeIter row;
    gtk_list_store_append(store, &row);
    gtk_list_store_set(store, &row, 0, row_title, 1, row_artist, 2, row_length, -1);
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    static const char* const columns[] = {"Title", "Artist", "Length"};
    for (int i = 0; i < 3; ++i)
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), gtk_tree_view_column_new_with_attributes(
                                                             columns[i], gtk_cell_renderer_text_new(), "text", i, NULL));
    GtkWidget* scrolled = gtk_scrolled_window_new(NULL, NULL);
    gtk_container_add(GTK_CONTAINER(scrolled), view);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
}
