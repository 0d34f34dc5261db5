// What the accessibility bridge calls of GLib's type system and ATK, reached
// through the same handle on GTK as the backend's (GTK is linked with
// both), so that a start without accessibility binds none of it.
#pragma once

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "platform/system/shared_library.h"

namespace ui::gtk::a11y {

struct atk_api {
    platform::shared_library library{"libgtk-3.so.0", "Accessibility"};
    TAM_LIBRARY_ENTRY(g_free)
    TAM_LIBRARY_ENTRY(g_strdup)
    TAM_LIBRARY_ENTRY(g_malloc0)
    TAM_LIBRARY_ENTRY(g_slist_prepend)
    TAM_LIBRARY_ENTRY(g_strndup)
    TAM_LIBRARY_ENTRY(g_ptr_array_new_full)
    TAM_LIBRARY_ENTRY(g_ptr_array_add)
    TAM_LIBRARY_ENTRY(g_object_ref)
    TAM_LIBRARY_ENTRY(g_object_unref)
    TAM_LIBRARY_ENTRY(g_object_new)
    TAM_LIBRARY_ENTRY(g_object_get_data)
    TAM_LIBRARY_ENTRY(g_object_set_data_full)
    TAM_LIBRARY_ENTRY(g_object_notify)
    TAM_LIBRARY_ENTRY(g_signal_emit_by_name)
    TAM_LIBRARY_ENTRY(g_signal_connect_data)
    TAM_LIBRARY_ENTRY(g_type_register_static)
    TAM_LIBRARY_ENTRY(g_type_add_interface_static)
    TAM_LIBRARY_ENTRY(g_type_class_peek_parent)
    TAM_LIBRARY_ENTRY(g_type_query)
    TAM_LIBRARY_ENTRY(g_type_is_a)
    TAM_LIBRARY_ENTRY(g_value_init)
    TAM_LIBRARY_ENTRY(g_value_set_double)
    TAM_LIBRARY_ENTRY(g_value_get_double)
    TAM_LIBRARY_ENTRY(g_value_get_int)
    TAM_LIBRARY_ENTRY(g_utf8_strlen)
    TAM_LIBRARY_ENTRY(g_utf8_offset_to_pointer)
    TAM_LIBRARY_ENTRY(g_utf8_pointer_to_offset)
    TAM_LIBRARY_ENTRY(g_utf8_get_char)
    TAM_LIBRARY_ENTRY(atk_object_get_type)
    TAM_LIBRARY_ENTRY(atk_component_get_type)
    TAM_LIBRARY_ENTRY(atk_action_get_type)
    TAM_LIBRARY_ENTRY(atk_text_get_type)
    TAM_LIBRARY_ENTRY(atk_editable_text_get_type)
    TAM_LIBRARY_ENTRY(atk_value_get_type)
    TAM_LIBRARY_ENTRY(atk_selection_get_type)
    TAM_LIBRARY_ENTRY(atk_table_get_type)
    TAM_LIBRARY_ENTRY(atk_table_cell_get_type)
    TAM_LIBRARY_ENTRY(atk_object_notify_state_change)
    TAM_LIBRARY_ENTRY(atk_object_ref_accessible_child)
    TAM_LIBRARY_ENTRY(atk_object_set_parent)
    TAM_LIBRARY_ENTRY(atk_get_root)
    TAM_LIBRARY_ENTRY(atk_state_set_new)
    TAM_LIBRARY_ENTRY(atk_state_set_add_state)
    TAM_LIBRARY_ENTRY(atk_state_set_contains_state)
    TAM_LIBRARY_ENTRY(atk_range_new)
    // Deprecated in ATK but still what its bridge turns into focus events.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    TAM_LIBRARY_ENTRY(atk_focus_tracker_notify)
    G_GNUC_END_IGNORE_DEPRECATIONS
    TAM_LIBRARY_ENTRY(gtk_window_get_type)
    TAM_LIBRARY_ENTRY(gtk_window_accessible_get_type)
    TAM_LIBRARY_ENTRY(gtk_widget_class_set_accessible_type)
    TAM_LIBRARY_ENTRY(gtk_widget_get_accessible)
    TAM_LIBRARY_ENTRY(gtk_accessible_get_widget)
    TAM_LIBRARY_ENTRY(gtk_window_get_position)
};

// Bound on the first call; any thread (the bridge itself is the GTK thread's).
const atk_api& at();

} // namespace ui::gtk::a11y
