// The one door for locations entering the player: files, folders, archives,
// playlist files and URLs become a filtered, sorted list of tracks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "sdk/ui/data_object.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

class titleformat_object;

// Hears the outcome of an asynchronous location job, on the main thread.
class process_locations_notify : public service_base {
    TAM_SERVICE_INTERFACE(process_locations_notify, service_base,
                          {0x7D7EDDAC, 0xF93E, 0x4707, {0x96, 0x9B, 0xCF, 0x44, 0xA9, 0xE1, 0xFB, 0x78}})
public:
    using ptr = service_ptr_t<process_locations_notify>;
    // Position 3.
    virtual void on_processed(const metadb_handle_list_t& items) = 0;
    // Position 4.
    virtual void on_cancelled() = 0;
};

// The data object a drop or the clipboard hands over.
using tracks_data_object = data_object;
class dropped_items_receiver;

// What command-line, shell and drag-and-drop input hands to the playlist
// layer: a list of locations or one text, whichever was taken last.
class incoming_locations {
public:
    void take_list(const std::vector<std::string>& list) {
        m_is_list = true;
        m_list.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            m_list[i] = list[i];
    }
    void take_text(const char* text) {
        m_is_list = false;
        m_text.clear();
        m_text = text ? text : "";
    }
    // What is handed on: the list, or the text alone.
    std::vector<std::string> locations() const {
        return m_is_list ? m_list : std::vector<std::string>{m_text};
    }

private:
    std::vector<std::string> m_list;
    std::string m_text;
    bool m_is_list = false;
};

class playlist_incoming_item_filter : public service_base {
    TAM_SERVICE_INTERFACE(playlist_incoming_item_filter, service_base,
                          {0xEB8FA333, 0xF365, 0x46AD, {0x86, 0x21, 0x34, 0x56, 0x71, 0x56, 0x7B, 0xAA}})
public:
    // Operation flags of the asynchronous forms.
    enum : uint32_t {
        op_flag_no_filter = 1, // keep the order: no de-duplication, no sorting
        op_flag_background = 2, // the progress window takes no focus
        op_flag_delay_ui = 4,   // the progress window shows only after a delay
    };

    // Position 3. Works on a copy of in: with more than one track, drops
    // repeated handles and sorts by the incoming sort pattern. False (out
    // untouched) when in is empty.
    virtual bool sort_incoming(const metadb_handle_list_t& in, metadb_handle_list_t& out) = 0;
    // Position 4. Modal. restrict_mask / exclude_mask null: the settings.
    virtual bool process_locations(const zcl::list_base_const_t<const char*>& locations,
                                   metadb_handle_list_t& out, bool filter, const char* restrict_mask,
                                   const char* exclude_mask, platform::window_handle parent) = 0;
    // Positions 5 to 10: dropped data.
    virtual bool process_dropped_files(tracks_data_object* data, metadb_handle_list_t& out, bool filter,
                                       platform::window_handle parent) = 0;
    virtual bool check_dropped_data(tracks_data_object* data) = 0;
    virtual bool dropped_data_is_native(tracks_data_object* data) = 0;
    virtual data_object::ptr make_tracks_dataobject(const metadb_handle_list_t& tracks) = 0;
    virtual bool check_dropped_data_effect(tracks_data_object* data, uint32_t& effect) = 0;
    virtual bool read_dropped_data(dropped_items_receiver& receiver, tracks_data_object* data) = 0;

    static service_ptr_t<playlist_incoming_item_filter> get() {
        return service_get_checked<playlist_incoming_item_filter>();
    }
};

class playlist_incoming_item_filter_v2 : public playlist_incoming_item_filter {
    TAM_SERVICE_INTERFACE(playlist_incoming_item_filter_v2, playlist_incoming_item_filter,
                          {0xF335802B, 0xA522, 0x434D, {0xBE, 0x89, 0xE8, 0x6D, 0x59, 0x56, 0x16, 0x48}})
public:
    // Position 11. Returns at once; notify hears the outcome.
    virtual void process_locations_async(const zcl::list_base_const_t<const char*>& locations,
                                         uint32_t op_flags, const char* restrict_mask,
                                         const char* exclude_mask, platform::window_handle parent,
                                         process_locations_notify::ptr notify) = 0;
    // Position 12.
    virtual void process_dropped_files_async(tracks_data_object* data, uint32_t op_flags,
                                             platform::window_handle parent,
                                             process_locations_notify::ptr notify) = 0;

    static service_ptr_t<playlist_incoming_item_filter_v2> get() {
        service_ptr_t<playlist_incoming_item_filter_v2> out;
        service_query_forced(out, playlist_incoming_item_filter::get());
        return out;
    }
};

class playlist_incoming_item_filter_v3 : public playlist_incoming_item_filter_v2 {
    TAM_SERVICE_INTERFACE(playlist_incoming_item_filter_v3, playlist_incoming_item_filter_v2,
                          {0xD3332054, 0xBCCD, 0x45CB, {0xBC, 0x02, 0x00, 0xA1, 0x3A, 0x80, 0x25, 0x9F}})
public:
    // Position 13. A name shared by all the tracks, or false.
    virtual bool guess_playlist_name(const metadb_handle_list_t& tracks, zcl::string_base& out) = 0;
};

class playlist_incoming_item_filter_v4 : public playlist_incoming_item_filter_v3 {
    TAM_SERVICE_INTERFACE(playlist_incoming_item_filter_v4, playlist_incoming_item_filter_v3,
                          {0x9BD438F5, 0x91E9, 0x463F, {0xBD, 0xCC, 0x36, 0x30, 0xF6, 0x8E, 0xF0, 0x05}})
public:
    // Position 14.
    virtual void get_incoming_sort_pattern(zcl::string_base& out) = 0;
    // Position 15. Falls back to "%path_sort%" when the pattern does not
    // compile.
    virtual service_ptr_t<titleformat_object> get_incoming_sort_script() = 0;

    static service_ptr_t<playlist_incoming_item_filter_v4> get() {
        service_ptr_t<playlist_incoming_item_filter_v4> out;
        service_query_forced(out, playlist_incoming_item_filter::get());
        return out;
    }
};

// Makes location absolute against base (a folder path, with or without
// "file://", or a URL): locations starting with "/" or holding "://" stay;
// against an http, https or ftp base a relative reference is resolved as in a
// web page; otherwise '\' becomes '/' and it is joined to base with one '/'.
void process_locations_canonicalize_path(zcl::string_base& out, const char* location, const char* base);
