// The track database as components see it: the database service with its
// list queries, the change notifications, display field providers, hint lists,
// index records and the standard track fields.
//
// The handle itself, its record and the info records are declared in
// sdk/metadb/metadb_handle.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/zcl/containers/list.h"
#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/file.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/titleformat/titleformat.h"

namespace zcl {
class string_base;
}

using metadb_handle_list_t = zcl::list_t<metadb_handle_ptr>;
using metadb_handle_list = metadb_handle_list_t;

// Receives the records of a list query, one call per position.
class metadb_query_multi_callback {
public:
    virtual void on_record(std::size_t index, const metadb_v2_rec_t& record) = 0;

protected:
    ~metadb_query_multi_callback() = default;
};

// Receives the records of a parallel list query. on_record is called from
// several threads at once, each with the context it made.
class metadb_query_multi_parallel_callback {
public:
    virtual void* prepare_context() = 0;
    virtual void on_record(std::size_t index, const metadb_v2_rec_t& record, void* context) = 0;
    virtual void release_context(void* context) = 0;

protected:
    ~metadb_query_multi_parallel_callback() = default;
};

// The track database service. One static instance; any thread.
class metadb : public service_base {
    TAM_SERVICE_INTERFACE(metadb, service_base,
                          {0x609D48C8, 0xC6A6, 0x4784, {0x8B, 0xBD, 0xFD, 0xD3, 0x2B, 0xF0, 0x74, 0x0E}})
public:
    // Position 3. Keeps records handed out by peek_info alive until the
    // matching unlock.
    virtual void lock_info_scope() = 0;
    // Position 4.
    virtual void unlock_info_scope() = 0;
    // Position 5. The one handle of the location (made when missing).
    virtual void handle_create(metadb_handle_ptr& out, const playable_location& location) = 0;
    // Position 6. The record of the location.
    virtual void query_location(metadb_v2_rec_t& out, const playable_location& location) = 0;

    metadb_handle_ptr handle_create(const playable_location& location) {
        metadb_handle_ptr out;
        handle_create(out, location);
        return out;
    }
    metadb_handle_ptr handle_create(const char* path, uint32_t subsong) {
        return handle_create(playable_location(path, subsong));
    }

    static service_ptr_t<metadb> get() { return service_get_checked<metadb>(); }
};

// The handle of new_path with the old handle's subsong, for tracks whose file
// has moved.
void handle_with_new_path(metadb* db, metadb_handle_ptr& out, const metadb_handle_ptr& old,
                          const char* new_path);
// Replaces handle by the handle of new_path with its subsong.
void replace_handle_path(metadb* db, metadb_handle_ptr& handle, const char* new_path);

// A new record holding an empty, read-only info (ReplayGain unset) and unknown
// file statistics, for a track that has no information yet.
metadb_info_container::ptr empty_info_container();

class metadb_v2 : public metadb {
    TAM_SERVICE_INTERFACE(metadb_v2, metadb,
                          {0x0CDBF434, 0x1457, 0x47BA, {0xA4, 0xC1, 0xD0, 0x10, 0xAD, 0x82, 0x13, 0x3F}})
public:
    // Position 7. Every position reported once: cached ones first, then the
    // others (one batch read), each group in ascending order. Blocks on the
    // database; exceptions of the callback reach the caller.
    virtual void queryMulti(const metadb_handle_list_t& list, metadb_query_multi_callback& callback) = 0;
    // Position 8. The same over min(hardware threads, 6, ceil(n / 1000))
    // workers; returns when all are done.
    virtual void queryMultiParallel(const metadb_handle_list_t& list,
                                    metadb_query_multi_parallel_callback& callback) = 0;
    // Position 9. The handle's format_title_record.
    virtual void format_title_record(const metadb_handle_ptr& handle, const metadb_v2_rec_t& record,
                                     titleformat_hook* hook, zcl::string_base& out,
                                     titleformat_object* script, titleformat_output_filter* filter) = 0;

    static service_ptr_t<metadb_v2> get();
};

// The records of the handles of one change notification.
class metadb_io_callback_v2_data {
public:
    // The record of the handle at position index of the sorted list. The
    // first call fetches all records at once; any thread.
    virtual metadb_v2_rec_t get(std::size_t index) = 0;

protected:
    ~metadb_io_callback_v2_data() = default;
};

// Told on the main thread when the info of tracks changed or was refreshed;
// the list is sorted by handle identity without repeats.
class metadb_io_callback : public service_base {
    TAM_SERVICE_INTERFACE(metadb_io_callback, service_base,
                          {0xD5286BB4, 0xFDED, 0x47EF, {0xA6, 0x23, 0x4C, 0x3F, 0xF0, 0x56, 0xDE, 0xC1}})
public:
    // Position 3.
    virtual void on_changed_sorted(const metadb_handle_list_t& handles, bool refresh_only) = 0;
};

class metadb_io_callback_v2 : public metadb_io_callback {
    TAM_SERVICE_INTERFACE(metadb_io_callback_v2, metadb_io_callback,
                          {0x7EE91836, 0x2DD0, 0x4103, {0xA7, 0xC6, 0x4A, 0x62, 0x6B, 0x5F, 0x6B, 0x29}})
public:
    // Position 4.
    virtual void on_changed_sorted_v2(const metadb_handle_list_t& handles, metadb_io_callback_v2_data& data,
                                      bool refresh_only) = 0;
    // Position 5. Higher runs first.
    virtual double get_callback_priority() = 0;
};

// A priority a service reports for itself (pre-update and edit services).
class metadb_service_priority : public service_base {
    TAM_SERVICE_INTERFACE(metadb_service_priority, service_base,
                          {0x27C64500, 0x5481, 0x477A, {0x9B, 0x22, 0x5D, 0x4C, 0x4D, 0xA6, 0x02, 0x88}})
public:
    // Position 3.
    virtual double get_priority() = 0;
};

// The priority of a service: metadb_service_priority, else the priority of
// metadb_io_callback_v2, else 0.
double metadb_get_service_priority(service_base& service);

// Run-time callbacks owned by the component that registers them. Main thread.
class metadb_io_callback_dynamic {
public:
    virtual void on_changed_sorted(const metadb_handle_list_t& handles, bool refresh_only) = 0;

protected:
    ~metadb_io_callback_dynamic() = default;
};

class metadb_io_callback_v2_dynamic {
public:
    virtual void on_changed_sorted_v2(const metadb_handle_list_t& handles, metadb_io_callback_v2_data& data,
                                      bool refresh_only) = 0;
    virtual double get_callback_priority() = 0;

protected:
    ~metadb_io_callback_v2_dynamic() = default;
};

// Title-formatting fields supplied by components. Any thread.
class metadb_display_field_provider : public service_base {
    TAM_SERVICE_INTERFACE(metadb_display_field_provider, service_base,
                          {0x5923FA2A, 0x504B, 0x4022, {0xB2, 0x86, 0x00, 0x22, 0x75, 0x38, 0x45, 0x5E}})
public:
    // Position 3.
    virtual uint32_t get_field_count() = 0;
    // Position 4.
    virtual void get_field_name(uint32_t index, zcl::string_base& out) = 0;
    // Position 5. Writes the value; false when the track has none.
    virtual bool process_field(uint32_t index, metadb_handle* handle, titleformat_text_out* out) = 0;
};

class metadb_display_field_provider_v2 : public metadb_display_field_provider {
    TAM_SERVICE_INTERFACE(metadb_display_field_provider_v2, metadb_display_field_provider,
                          {0xD8D7E90D, 0x7A88, 0x4624, {0xAF, 0x96, 0xEE, 0xB7, 0xB6, 0x30, 0x11, 0x8F}})
public:
    // Position 6. As process_field, from the given record.
    virtual bool process_field_v2(uint32_t index, metadb_handle* handle, const metadb_v2_rec_t& record,
                                  titleformat_text_out* out) = 0;
};

// Told, on the main thread, of the records about to be stored.
class metadb_pre_update_callback : public service_base {
    TAM_SERVICE_INTERFACE(metadb_pre_update_callback, service_base,
                          {0xC81865AF, 0x1DA2, 0x4361, {0x92, 0x88, 0xAC, 0xF7, 0x83, 0x89, 0xE1, 0x9C}})
public:
    // Records in the order of the sorted handle list.
    class records_view {
    public:
        virtual std::size_t count() = 0;
        virtual metadb_v2_rec_t get(std::size_t index) = 0;

    protected:
        ~records_view() = default;
    };
    // Position 3. handles sorted by identity.
    virtual void will_update(const metadb_handle_list_t& handles, records_view& records) = 0;
};

// Told, on the main thread, of tracks whose tags were edited: the info before
// the first edit since the last flush and after the latest one.
class metadb_edit_callback : public service_base {
    TAM_SERVICE_INTERFACE(metadb_edit_callback, service_base,
                          {0x2388A50F, 0x033D, 0x4B7C, {0x91, 0xF2, 0x51, 0x53, 0x69, 0x43, 0xE9, 0xED}})
public:
    // Position 3.
    virtual void on_edited(const metadb_handle_list_t& handles, const file_info* const* before,
                           const file_info* const* after) = 0;
};

class metadb_edit_callback_v2 : public metadb_edit_callback {
    TAM_SERVICE_INTERFACE(metadb_edit_callback_v2, metadb_edit_callback,
                          {0x08A4AC70, 0xAF77, 0x4A73, {0xA6, 0xE9, 0xD5, 0xBC, 0x06, 0x9E, 0x06, 0x15}})
public:
    // Position 4. Also the stored info from before the first edit.
    virtual void on_edited_v2(const metadb_handle_list_t& handles, const file_info* const* before,
                              const file_info* const* after, const file_info* const* stored_before) = 0;
};

class input_info_reader;

// Collects new info for tracks and commits it in one batch. Any thread may
// add; the commit runs on the main thread.
class metadb_hint_list : public service_base {
    TAM_SERVICE_INTERFACE(metadb_hint_list, service_base,
                          {0xE7908EC9, 0xA26A, 0x418E, {0xAC, 0x13, 0xB4, 0x17, 0x67, 0x8C, 0x0A, 0x04}})
public:
    // Position 3.
    virtual void add_hint(const metadb_handle_ptr& handle, const file_info& info,
                          const tamberlyne_io::t_filestats2& stats, bool fresh) = 0;
    // Position 4.
    virtual void add_hint_reader(const char* path, input_info_reader* reader,
                                 tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. Commits and empties the list.
    virtual void on_done() = 0;
};

class metadb_hint_list_v2 : public metadb_hint_list {
    TAM_SERVICE_INTERFACE(metadb_hint_list_v2, metadb_hint_list,
                          {0x3E7D9438, 0x7BE9, 0x437B, {0x8A, 0xC8, 0x2B, 0xC2, 0x88, 0xCE, 0x1E, 0x22}})
public:
    // Position 6.
    virtual void add_hint_browse(const metadb_handle_ptr& handle, const file_info& info,
                                 tamberlyne_io::t_filetimestamp time) = 0;
};

class metadb_hint_list_v3 : public metadb_hint_list_v2 {
    TAM_SERVICE_INTERFACE(metadb_hint_list_v3, metadb_hint_list_v2,
                          {0x983A971A, 0x596B, 0x478F, {0x9C, 0x38, 0x36, 0xB0, 0x2B, 0xD6, 0x39, 0xD9}})
public:
    // Position 7.
    virtual void add_hint_record(const metadb_handle_ptr& handle, const metadb_info_container::ptr& record,
                                 bool fresh) = 0;
    // Position 8. Keeps only the newest browse record per handle.
    virtual void add_hint_browse_record(const metadb_handle_ptr& handle,
                                        const metadb_info_container::ptr& record) = 0;
};

class metadb_hint_list_v4 : public metadb_hint_list_v3 {
    TAM_SERVICE_INTERFACE(metadb_hint_list_v4, metadb_hint_list_v3,
                          {0x719DC072, 0x8D4D, 0x4AA6, {0xA6, 0xF3, 0x90, 0x73, 0x07, 0xE5, 0xBC, 0xEE}})
public:
    // Position 9.
    virtual void add_hint_timed(const metadb_handle_ptr& handle, const file_info& info,
                                const tamberlyne_io::t_filestats2& stats, bool fresh) = 0;
    // Position 10. With the capture time set to now.
    virtual void add_hint_record_timed(const metadb_handle_ptr& handle,
                                       const metadb_info_container::ptr& record, bool fresh) = 0;
    // Position 11.
    virtual void add_hint_reader_forced(const char* path, input_info_reader* reader,
                                        tamberlyne_io::abort_callback& abort) = 0;
    // Position 12. Records the file's info before a tag edit.
    virtual void before_edit(const char* path, input_info_reader* reader,
                             tamberlyne_io::abort_callback& abort) = 0;
    // Position 13. Adds the edited file's info as forced hints.
    virtual void after_edit(const char* path, input_info_reader* reader,
                            tamberlyne_io::abort_callback& abort) = 0;
};

// Turns a track into the 64-bit key of an index. Any thread.
class metadb_index_client : public service_base {
    TAM_SERVICE_INTERFACE(metadb_index_client, service_base,
                          {0x52637E7D, 0x07F3, 0x49BF, {0x90, 0x19, 0x36, 0x20, 0x83, 0xCC, 0x7E, 0x59}})
public:
    // Position 3.
    virtual uint64_t hash_of_track(const file_info& info, const playable_location& location) = 0;
};

class metadb_index_transaction : public service_base {
    TAM_SERVICE_INTERFACE(metadb_index_transaction, service_base,
                          {0xE4B7E77E, 0xBEE3, 0x4D3D, {0xAE, 0x13, 0x3F, 0x79, 0x99, 0x2C, 0x0D, 0x94}})
public:
    // Position 3. Replaces an earlier pending record of the same id and hash.
    virtual void set_record(const GUID& index_id, uint64_t hash, const void* data, std::size_t size) = 0;
    // Position 4. Writes what is pending; throws the SQL error when an index's
    // tables are missing (nothing written then).
    virtual void commit() = 0;
};

// Per-track records of components, kept under keys of their index clients.
// Any thread except where noted.
class metadb_index_manager : public service_base {
    TAM_SERVICE_INTERFACE(metadb_index_manager, service_base,
                          {0xB9633863, 0x2683, 0x4163, {0xA5, 0x8D, 0x26, 0x47, 0x5D, 0xB0, 0xE7, 0x9B}})
public:
    // Position 3.
    virtual void add(const service_ptr_t<metadb_index_client>& client, const GUID& index_id,
                     uint64_t retention) = 0;
    // Position 4.
    virtual void remove(const GUID& index_id) = 0;
    // Position 5.
    virtual void set_record(const GUID& index_id, uint64_t hash, const void* data, std::size_t size) = 0;
    // Position 6. From memory only; an empty out for an unknown id or hash.
    virtual void get_record(const GUID& index_id, uint64_t hash, std::vector<uint8_t>& out) = 0;
    // Positions 7 to 9: main thread only.
    virtual void refresh_hashes(const GUID& index_id, const std::vector<uint64_t>& hashes) = 0;
    virtual void refresh_all() = 0;
    virtual void library_handles_by_hash(const GUID& index_id, uint64_t hash, metadb_handle_list_t& out) = 0;
    // Position 10.
    virtual void get_all_hashes(const GUID& index_id, std::vector<uint64_t>& out) = 0;
    // Position 11.
    virtual bool have_orphaned_data(const GUID& index_id) = 0;
    // Position 12.
    virtual void erase_orphaned_data(const GUID& index_id) = 0;
    // Position 13. Accepted and ignored.
    virtual void index_hint(const GUID& index_id) = 0;
};

class metadb_index_manager_v2 : public metadb_index_manager {
    TAM_SERVICE_INTERFACE(metadb_index_manager_v2, metadb_index_manager,
                          {0xFE0A0528, 0x5505, 0x4744, {0x97, 0xED, 0xCF, 0xC9, 0x03, 0x7C, 0x8C, 0x14}})
public:
    // Position 14.
    virtual service_ptr_t<metadb_index_transaction> begin_transaction() = 0;
};

// The standard fields and info functions of a track for title formatting:
// `artist`, `title`, `tracknumber`, `codec`, `length`, `path`, any tag by its
// name, technical fields through "__", and $meta, $meta_sep, $meta_test,
// $meta_num, $info, $codec, $channels, $tracknumber. Stateless; any thread.
class titleformat_track_fields : public service_base {
    TAM_SERVICE_INTERFACE(titleformat_track_fields, service_base,
                          {0x432FE059, 0xF087, 0x4785, {0xA5, 0x18, 0xCB, 0xC1, 0x8B, 0x84, 0x9A, 0xC1}})
public:
    // Position 3. True when the name is a track field (found tells whether it
    // had a value).
    virtual bool process_field(const file_info& info, const playable_location& location,
                               titleformat_text_out* out, const char* name, std::size_t name_length,
                               bool& found) = 0;
    // Position 4.
    virtual bool process_function(const file_info& info, const playable_location& location,
                                  titleformat_text_out* out, const char* name, std::size_t name_length,
                                  titleformat_hook_function_params* params, bool& found) = 0;
    // Position 5. The metadata field the name stands for, through the aliases
    // ("artist" is also "album artist", "composer", "performer").
    virtual bool resolve_meta(const file_info& info, std::size_t& index, const char* name,
                              std::size_t name_length) = 0;
};
