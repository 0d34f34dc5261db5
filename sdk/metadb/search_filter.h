// Compiled queries as components use them: the filter manager compiles query
// text into search_filter objects, which test tracks and lists and return the
// matching tracks, sorted on request.
#pragma once

#include <cstdint>

#include "sdk/threads/main_thread_calls.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service_values.h"

namespace tamberlyne_io {
class abort_callback;
}
namespace zcl {
class string_base;
}

// A compiled query. Testing may run on many threads at once; the last
// release happens on the main thread (a release elsewhere is handed there).
class search_filter : public service_base {
    TAM_SERVICE_INTERFACE(search_filter, service_base,
                          {0x4134BB34, 0x0ED5, 0x49F3, {0x9C, 0xEF, 0x43, 0xE3, 0xA4, 0xA3, 0xA8, 0xAE}})
public:
    using ptr = service_ptr_t<search_filter>;
    // Position 3. Whether the track matches; info is not used. Blocks on the
    // track database.
    virtual bool test(const metadb_handle_ptr& handle, const file_info* info) = 0;
    // Position 4. out holds one bool per list item. Blocks.
    virtual void test_multi(const metadb_handle_list_t& list, bool* out) = 0;
};

class search_filter_v2 : public search_filter {
    TAM_SERVICE_INTERFACE(search_filter_v2, search_filter,
                          {0x0B7CA3C8, 0xAF23, 0x4A52, {0x82, 0x66, 0xFE, 0x05, 0x4C, 0x49, 0xEB, 0x23}})
public:
    using ptr = service_ptr_t<search_filter_v2>;
    // Position 5. The script and direction (1 or -1) of the query's own sort;
    // false when it has none.
    virtual bool get_sort_pattern(service_ptr_t<titleformat_object>& script, int& direction) = 0;
    // Position 6. As test_multi; throws exception_aborted when abort is set.
    virtual void test_multi_ex(const metadb_handle_list_t& list, bool* out,
                               tamberlyne_io::abort_callback& abort) = 0;
};

class search_filter_v3 : public search_filter_v2 {
    TAM_SERVICE_INTERFACE(search_filter_v3, search_filter_v2,
                          {0xDD6BC035, 0x7E33, 0x425A, {0x89, 0x32, 0x06, 0xB5, 0xEA, 0xB0, 0x39, 0xBC}})
public:
    using ptr = service_ptr_t<search_filter_v3>;
    // Position 7. Whether the query ends in a SORT BY clause.
    virtual bool has_sort_clause() = 0;
};

class search_filter_v4 : public search_filter_v3 {
    TAM_SERVICE_INTERFACE(search_filter_v4, search_filter_v3,
                          {0x3A0575C7, 0xF94B, 0x4C55, {0x83, 0x4B, 0xBF, 0x26, 0x05, 0x50, 0x18, 0xA3}})
public:
    using ptr = service_ptr_t<search_filter_v4>;
    // Bits of search's flags.
    enum : uint32_t { flag_sort = 1 };
    // Position 8. Clears out, then sets one bool per list item. data, when not
    // null, gives the records (a change notification's); otherwise they are
    // read from the track database. Throws exception_aborted.
    virtual void test_v4(const metadb_handle_list_t& list, metadb_io_callback_v2_data* data, bool* out,
                         tamberlyne_io::abort_callback& abort) = 0;
    // Position 9. The matching tracks (metadb_handle objects), in list order,
    // or with flag_sort by the query's sort and then the incoming-files sort
    // pattern. reserved is ignored. Throws exception_aborted.
    virtual tlyn::array::ptr search(const metadb_handle_list_t& list, uint32_t flags, uint32_t reserved,
                                    tamberlyne_io::abort_callback& abort) = 0;
};

// The compiler of queries. One static instance; any thread, except where
// noted.
class search_filter_manager : public service_base {
    TAM_SERVICE_INTERFACE(search_filter_manager, service_base,
                          {0xAD0BAA03, 0xEBD4, 0x4A72, {0xA0, 0xA7, 0x98, 0x03, 0xA9, 0xE1, 0xE4, 0xF4}})
public:
    // Position 3. Compiles a query without sort clause or refresh. Throws
    // exception_parse_error (and its kinds) for bad syntax, exception_no_refresh
    // for a time-relative query.
    virtual search_filter::ptr create(const char* query) = 0;
    // Position 4. Empties out.
    virtual void get_manual(zcl::string_base& out) = 0;

    static service_ptr_t<search_filter_manager> get() { return service_get_checked<search_filter_manager>(); }
};

class search_filter_manager_v2 : public search_filter_manager {
    TAM_SERVICE_INTERFACE(search_filter_manager_v2, search_filter_manager,
                          {0xAC62A380, 0x7771, 0x4DC9, {0x8A, 0x26, 0x41, 0x41, 0x39, 0xB4, 0x3E, 0xE2}})
public:
    // Flags of create_ex and combine.
    enum : uint32_t {
        flag_allow_sort = 1, // SORT BY clauses are accepted
        flag_no_refresh = 2, // time conditions are fixed at creation, never refreshed
    };
    // Position 5. A time-relative query needs a refresh callback (called
    // with 0 on the main thread whenever its conditions moved on) or
    // flag_no_refresh; otherwise exception_no_refresh. Main thread when the
    // query is time-relative.
    virtual search_filter::ptr create_ex(const char* query, const completion_notify::ptr& refresh,
                                         uint32_t flags) = 0;
    // Position 6. Opens the query syntax help page. Main thread.
    virtual void show_manual() = 0;

    static service_ptr_t<search_filter_manager_v2> get() {
        service_ptr_t<search_filter_manager_v2> out;
        if (!search_filter_manager::get()->service_query_t(out))
            throw exception_service_extension_not_found();
        return out;
    }
};

class search_filter_manager_v3 : public search_filter_manager_v2 {
    TAM_SERVICE_INTERFACE(search_filter_manager_v3, search_filter_manager_v2,
                          {0x9B156E01, 0xE9A5, 0x4709, {0x9B, 0xA9, 0x0B, 0xBA, 0xE3, 0x39, 0x6F, 0xFF}})
public:
    // Position 7. Joins filters made by this manager with AND (op 0) or OR
    // (op 1), left to right; the first sort clause found sorts the whole. The
    // filters given must not be used afterwards except to release them.
    virtual search_filter::ptr combine(const zcl::list_base_const_t<search_filter::ptr>& filters, uint32_t op,
                                       const completion_notify::ptr& refresh, uint32_t flags) = 0;

    static service_ptr_t<search_filter_manager_v3> get() {
        service_ptr_t<search_filter_manager_v3> out;
        if (!search_filter_manager::get()->service_query_t(out))
            throw exception_service_extension_not_found();
        return out;
    }
};
