// Change notifications: every metadb_io_callback service and every dynamic
// callback is told once, on the main thread, highest priority first, with
// the changed handles sorted by identity and free of repeats.
#pragma once

#include "sdk/metadb/metadb.h"

namespace metadb2 {

// Nothing at shut-down or for an empty list. Main thread.
void dispatch_changes(const metadb_handle_list_t& handles, bool refresh_only);

// Registries of dynamic callbacks; the owner removes its callback before
// destroying it. Main thread.
void add_callback(metadb_io_callback_dynamic* callback);
void remove_callback(metadb_io_callback_dynamic* callback);
void add_callback_v2(metadb_io_callback_v2_dynamic* callback);
void remove_callback_v2(metadb_io_callback_v2_dynamic* callback);

// Sorts by handle identity and removes repeats.
void sort_unique_by_identity(metadb_handle_list_t& handles);

} // namespace metadb2
