// The library callbacks: the registry of services and run-time callbacks in
// priority order, the four notifications, and the track database listener
// that turns changes of library tracks into library notifications.
//
// Main thread: the registry takes no lock.
#pragma once

#include "sdk/metadb/library_manager.h"

namespace tlyn_library {

// Registration (the library manager's slots 22 to 25 and 28).
void callbacks_register(library_callback_dynamic* callback);
void callbacks_unregister(library_callback_dynamic* callback);
void callbacks_register_v2(library_callback_dynamic_v2* callback);
void callbacks_unregister_v2(library_callback_dynamic_v2* callback);
void callbacks_set_priority(library_callback_dynamic_v2* callback, double priority);
// Builds the registry from the library_callback services unless it was built
// this run.
void callbacks_ensure_built();

// Dispatch. Added and removed send nothing for an empty list.
void callbacks_items_added(const metadb_handle_list_t& items);
void callbacks_items_removed(const metadb_handle_list_t& items);
void callbacks_items_modified(const metadb_handle_list_t& items, metadb_io_callback_v2_data& data);
void callbacks_library_initialized();

// Forgets the registry so that the next use builds it again from the
// services then present. For tests that replace the registry's services.
void callbacks_reset_for_tests();

} // namespace tlyn_library
