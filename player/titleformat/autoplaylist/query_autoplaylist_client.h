// The built-in autoplaylist provider: the library tracks that match a query,
// ordered by a sort pattern or else by the query's own SORT BY clause, then
// by the incoming-files pattern. Its factory rebuilds it from a stored
// binding. filter_ex, sort_ex and search_items run on any thread; the rest
// on the main thread, where the provider is also destroyed.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/core/types.h"
#include "player/titleformat/autoplaylist/ui/ap_edit_dialog.h"
#include "sdk/metadb/autoplaylist.h"
#include "sdk/metadb/search_index.h"
#include "sdk/titleformat/titleformat.h"

namespace autoplaylist {

inline constexpr GUID query_provider_guid = {
    0x51B653F4, 0xA2D7, 0x4810, {0x99, 0xBD, 0x06, 0x72, 0x47, 0x12, 0x17, 0x5A}};

// What other components may ask the query provider for.
class query_client_settings : public autoplaylist_client_v3 {
    TAM_SERVICE_INTERFACE(query_client_settings, autoplaylist_client_v3,
                          {0x651E8498, 0x5C8A, 0x4030, {0xA3, 0x67, 0x12, 0xA5, 0xAE, 0x1F, 0x43, 0xEF}})
public:
    // Position 16. Both texts, copied under the provider's guard.
    virtual void get_query_and_sort(zcl::string_base& query, zcl::string_base& sort) = 0;
};

class query_autoplaylist_client : public query_client_settings {
public:
    // Takes the library's search index. Main thread.
    query_autoplaylist_client();
    ~query_autoplaylist_client();

    // Sets both texts and compiles them. Throws the query language's parse
    // errors (the previous filter stays) and exception_service_extension_not_found
    // when the filter manager lacks create_ex. Main thread.
    void configure(const std::string& query, const std::string& sort);

    GUID provider_guid() override;
    void filter(const metadb_handle_list_t& items, bool* out) override;
    bool sort(const metadb_handle_list_t& items, std::size_t* order) override;
    void write_config(tamberlyne_io::stream_writer& writer, tamberlyne_io::abort_callback& abort) override;
    // Opens the properties dialog, or brings the open one to the front.
    void show_editor(std::size_t) override;
    void set_refresh_notify(const completion_notify::ptr& notify) override;
    bool reserved_9() override { return true; }
    void display_name(zcl::string_base& out) override;
    bool supports_async() override { return true; }
    void filter_ex(const metadb_handle_list_t& items, metadb_io_callback_v2_data* data, bool* out,
                   tamberlyne_io::abort_callback& abort) override;
    bool sort_ex(const metadb_handle_list_t& items, std::size_t* order,
                 tamberlyne_io::abort_callback& abort) override;
    bool supplies_items() override { return true; }
    void search_items(metadb_handle_list_t& out, tamberlyne_io::abort_callback& abort) override;
    void get_query_and_sort(zcl::string_base& query, zcl::string_base& sort) override;

private:
    struct receiver;

    void compile();
    // The editor ended with code (1: OK, 0: anything else).
    void editor_ended(uint32_t code);

    // Guards what the worker reads: the texts, the filter, the sort.
    std::mutex m_guard;
    std::string m_query;
    std::string m_sort;
    search_filter::ptr m_filter;
    service_ptr_t<titleformat_object> m_sort_script;
    int m_direction = 1;

    search_index::ptr m_library_index;
    completion_notify::ptr m_refresh; // main thread
    // The filter's refresh notification reaches the provider through it
    // until the provider goes or the filter is replaced.
    std::shared_ptr<receiver> m_receiver;
    // While the editor is open (main thread): what it edits, its window, and
    // the link its end reaches the provider through.
    std::shared_ptr<query_editor_state> m_editor_state;
    ui::HWND m_editor = nullptr;
    std::shared_ptr<receiver> m_editor_receiver;
};

// A configured provider, ready to bind. Throws what configure throws.
service_ptr_t<query_autoplaylist_client> make_query_client(const std::string& query, const std::string& sort);

} // namespace autoplaylist
