// A media library for the statistics tests: its tracks are the list the
// test sets, and test_state answers the modifying state while the test says
// so. Header only.
#pragma once

#include "sdk/metadb/library_manager.h"

namespace playcount_test {

// A media library of the tracks in items, whose test_state answers
// modifying.
class list_library : public library_manager {
public:
    bool is_item_in_library(const metadb_handle_ptr&) override { return true; }
    bool is_item_addable(const metadb_handle_ptr&) override { return true; }
    bool is_path_addable(const char*) override { return true; }
    bool get_relative_path(const metadb_handle_ptr&, zcl::string_base&) override { return false; }
    void enum_items(enum_callback& callback) override {
        for (std::size_t i = 0; i < items.get_count(); ++i)
            callback.on_item(items[i]);
    }
    void reserved_8(const metadb_handle_list_t&) override {}
    void reserved_9(const metadb_handle_list_t&) override {}
    void reserved_10(const metadb_handle_list_t&) override {}
    void reserved_11(const metadb_handle_list_t&) override {}
    void get_all_items(metadb_handle_list_t& out) override { out = items; }
    bool is_library_enabled() override { return enabled; }
    void show_preferences() override {}
    void rescan() override {}
    void reserved_16() override {}
    bool reserved_17() override { return false; }
    void rescan_async(const core_window_handle&, completion_notify::ptr) override {}
    void check_dead_items_async(const core_window_handle&, completion_notify::ptr) override {}
    bool reserved_20() override { return false; }
    bool reserved_21() override { return false; }
    void register_callback(library_callback_dynamic*) override {}
    void unregister_callback(library_callback_dynamic*) override {}
    void register_callback_v2(library_callback_dynamic_v2*) override {}
    void unregister_callback_v2(library_callback_dynamic_v2*) override {}
    bool is_initialized() override { return true; }
    bool test_state(const GUID& state) override { return modifying && state == library_state_modifying; }
    void set_callback_priority(library_callback_dynamic_v2*, double) override {}

    metadb_handle_list_t items;
    bool modifying = false;
    bool enabled = true;
};

} // namespace playcount_test
