// The incoming-files sort pattern of a user who never changed it
// ("%path_sort%"), for tests and benchmarks that sort search results without
// the playlists module. Every other operation answers as a filter that
// accepts nothing. Header only.
#pragma once

#include "sdk/playlist/playlist_incoming.h"
#include "sdk/titleformat/titleformat.h"

namespace tam_testing {

// Offers one fixed sort pattern in two forms, as text and as a compiled script, so code that asks
// for either sorts by the same key. The object keeps no state, so calls may come in any order. The
// operations that return false leave their output arguments as the caller passed them.
class incoming_sort_pattern : public playlist_incoming_item_filter_v4 {
public:
    bool sort_incoming(const metadb_handle_list_t&, metadb_handle_list_t&) override { return false; }
    bool process_locations(const zcl::list_base_const_t<const char*>&, metadb_handle_list_t&, bool,
                           const char*, const char*, platform::window_handle) override {
        return false;
    }
    bool process_dropped_files(tracks_data_object*, metadb_handle_list_t&, bool,
                               platform::window_handle) override {
        return false;
    }
    bool check_dropped_data(tracks_data_object*) override { return false; }
    bool dropped_data_is_native(tracks_data_object*) override { return false; }
    // The result is an empty pointer, so a caller has to test it before use.
    data_object::ptr make_tracks_dataobject(const metadb_handle_list_t&) override { return {}; }
    bool check_dropped_data_effect(tracks_data_object*, uint32_t&) override { return false; }
    bool read_dropped_data(dropped_items_receiver&, tracks_data_object*) override { return false; }
    // Returns without calling the notify object, here and in process_dropped_files_async, so a
    // test must not wait for a completion.
    void process_locations_async(const zcl::list_base_const_t<const char*>&, uint32_t, const char*,
                                 const char*, platform::window_handle,
                                 process_locations_notify::ptr) override {}
    void process_dropped_files_async(tracks_data_object*, uint32_t, platform::window_handle,
                                     process_locations_notify::ptr) override {}
    bool guess_playlist_name(const metadb_handle_list_t&, zcl::string_base&) override { return false; }
    // The literal has to match the one compiled in get_incoming_sort_script, or the two forms
    // would sort differently.
    void get_incoming_sort_pattern(zcl::string_base& out) override { out.set_bounded("%path_sort%"); }
    service_ptr_t<titleformat_object> get_incoming_sort_script() override {
        service_ptr_t<titleformat_object> script;
        // Compiles afresh on each call and needs the compiler service to be reachable by then,
        // which the text form does not.
        titleformat_compiler::get()->compile(script, "%path_sort%");
        return script;
    }
};

} // namespace tam_testing
