// GTK 3 and what it stands on (GDK, GLib, cairo, Xlib), opened when the
// desktop is first wanted: a start without a display maps none of them. One
// handle on GTK reaches them all, since a library's handle also finds what
// it was linked with.
#pragma once

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/system/shared_library.h"

namespace ui::gtk {

struct gtk_api {
    platform::shared_library library{"libgtk-3.so.0", "The desktop"};
    TAM_LIBRARY_ENTRY(XResourceManagerString)
    TAM_LIBRARY_ENTRY(XSetIOErrorHandler)
    TAM_LIBRARY_ENTRY(cairo_image_surface_create_for_data)
    TAM_LIBRARY_ENTRY(cairo_paint)
    TAM_LIBRARY_ENTRY(cairo_set_operator)
    TAM_LIBRARY_ENTRY(cairo_set_source_surface)
    TAM_LIBRARY_ENTRY(cairo_surface_destroy)
    TAM_LIBRARY_ENTRY(g_filename_to_uri)
    TAM_LIBRARY_ENTRY(g_free)
    TAM_LIBRARY_ENTRY(g_main_context_acquire)
    TAM_LIBRARY_ENTRY(g_main_context_check)
    TAM_LIBRARY_ENTRY(g_main_context_default)
    TAM_LIBRARY_ENTRY(g_main_context_dispatch)
    TAM_LIBRARY_ENTRY(g_main_context_prepare)
    TAM_LIBRARY_ENTRY(g_main_context_query)
    TAM_LIBRARY_ENTRY(g_main_context_release)
    TAM_LIBRARY_ENTRY(g_object_get)
    TAM_LIBRARY_ENTRY(g_object_new)
    TAM_LIBRARY_ENTRY(g_object_set_data_full)
    TAM_LIBRARY_ENTRY(g_object_unref)
    TAM_LIBRARY_ENTRY(g_signal_connect_data)
    TAM_LIBRARY_ENTRY(g_signal_handler_disconnect)
    TAM_LIBRARY_ENTRY(gdk_atom_intern)
    TAM_LIBRARY_ENTRY(gdk_cursor_new_for_display)
    TAM_LIBRARY_ENTRY(gdk_cursor_new_from_name)
    TAM_LIBRARY_ENTRY(gdk_display_get_default)
    TAM_LIBRARY_ENTRY(gdk_display_get_default_screen)
    TAM_LIBRARY_ENTRY(gdk_display_get_default_seat)
    TAM_LIBRARY_ENTRY(gdk_display_get_monitor)
    TAM_LIBRARY_ENTRY(gdk_display_get_n_monitors)
    TAM_LIBRARY_ENTRY(gdk_display_get_primary_monitor)
    TAM_LIBRARY_ENTRY(gdk_keymap_get_for_display)
    TAM_LIBRARY_ENTRY(gdk_keymap_translate_keyboard_state)
    TAM_LIBRARY_ENTRY(gdk_keyval_to_unicode)
    TAM_LIBRARY_ENTRY(gdk_monitor_get_geometry)
    TAM_LIBRARY_ENTRY(gdk_monitor_get_workarea)
    TAM_LIBRARY_ENTRY(gdk_seat_grab)
    TAM_LIBRARY_ENTRY(gdk_seat_ungrab)
    TAM_LIBRARY_ENTRY(gdk_set_allowed_backends)
    TAM_LIBRARY_ENTRY(gdk_window_set_cursor)
    TAM_LIBRARY_ENTRY(gdk_x11_display_get_xdisplay)
    TAM_LIBRARY_ENTRY(gdk_x11_window_get_xid)
    TAM_LIBRARY_ENTRY(gtk_clipboard_clear)
    TAM_LIBRARY_ENTRY(gtk_clipboard_get_for_display)
    TAM_LIBRARY_ENTRY(gtk_clipboard_get_owner)
    TAM_LIBRARY_ENTRY(gtk_clipboard_request_text)
    TAM_LIBRARY_ENTRY(gtk_clipboard_set_with_owner)
    TAM_LIBRARY_ENTRY(gtk_disable_setlocale)
    TAM_LIBRARY_ENTRY(gtk_im_context_filter_keypress)
    TAM_LIBRARY_ENTRY(gtk_im_context_focus_in)
    TAM_LIBRARY_ENTRY(gtk_im_context_focus_out)
    TAM_LIBRARY_ENTRY(gtk_im_context_set_client_window)
    TAM_LIBRARY_ENTRY(gtk_im_multicontext_new)
    TAM_LIBRARY_ENTRY(gtk_init_check)
    TAM_LIBRARY_ENTRY(gtk_selection_data_get_target)
    TAM_LIBRARY_ENTRY(gtk_selection_data_set)
    TAM_LIBRARY_ENTRY(gtk_selection_data_set_text)
    TAM_LIBRARY_ENTRY(gtk_selection_data_set_uris)
    TAM_LIBRARY_ENTRY(gtk_settings_get_for_screen)
    TAM_LIBRARY_ENTRY(gtk_target_list_add)
    TAM_LIBRARY_ENTRY(gtk_target_list_add_text_targets)
    TAM_LIBRARY_ENTRY(gtk_target_list_add_uri_targets)
    TAM_LIBRARY_ENTRY(gtk_target_list_new)
    TAM_LIBRARY_ENTRY(gtk_target_list_unref)
    TAM_LIBRARY_ENTRY(gtk_target_table_free)
    TAM_LIBRARY_ENTRY(gtk_target_table_new_from_list)
    TAM_LIBRARY_ENTRY(gtk_widget_add_events)
    TAM_LIBRARY_ENTRY(gtk_widget_destroy)
    TAM_LIBRARY_ENTRY(gtk_widget_get_visible)
    TAM_LIBRARY_ENTRY(gtk_widget_get_window)
    TAM_LIBRARY_ENTRY(gtk_widget_hide)
    TAM_LIBRARY_ENTRY(gtk_widget_queue_draw)
    TAM_LIBRARY_ENTRY(gtk_widget_queue_draw_area)
    TAM_LIBRARY_ENTRY(gtk_widget_set_app_paintable)
    TAM_LIBRARY_ENTRY(gtk_widget_set_size_request)
    TAM_LIBRARY_ENTRY(gtk_widget_show)
    TAM_LIBRARY_ENTRY(gtk_window_move)
    TAM_LIBRARY_ENTRY(gtk_window_new)
    TAM_LIBRARY_ENTRY(gtk_window_resize)
    TAM_LIBRARY_ENTRY(gtk_window_set_accept_focus)
    TAM_LIBRARY_ENTRY(gtk_window_set_decorated)
    TAM_LIBRARY_ENTRY(gtk_window_set_resizable)
    TAM_LIBRARY_ENTRY(gtk_window_set_title)
    TAM_LIBRARY_ENTRY(gtk_window_set_type_hint)
};

// The libraries, opened on the first call; library.loaded() tells whether
// they are there. Any thread (GTK itself is the main thread's alone).
const gtk_api& gt();

} // namespace ui::gtk
