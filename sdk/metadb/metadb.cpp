/*
 * Asks services for their newer interfaces, makes handles for moved files and builds the record of
 * a track without information. Optional interfaces are probed with service_query_t, and a false
 * result leads to an older interface or a default.
 */
#include "sdk/metadb/metadb.h"

#include "sdk/metadb/file_info_compact.h"

metadb_handle_v4_ptr metadb_handle_full(const metadb_handle_ptr& handle) {
    metadb_handle_v4_ptr out;
    service_query_forced(out, handle);
    return out;
}

tamberlyne_io::t_filestats2 metadb_info_container_stats2(metadb_info_container& record) {
    service_ptr_t<metadb_info_container_v2> v2;
    if (record.service_query_t(v2)) return v2->stats2();
    // Records without the v2 interface have only the older statistics, converted here so callers
    // get one type either way.
    return tamberlyne_io::t_filestats2::from_legacy(record.stats());
}

// The first interface that answers decides: a service offering both, with priorities 2 and 5, gets
// 2.
double metadb_get_service_priority(service_base& service) {
    service_ptr_t<metadb_service_priority> p;
    if (service.service_query_t(p)) return p->get_priority();
    service_ptr_t<metadb_io_callback_v2> cb;
    if (service.service_query_t(cb)) return cb->get_callback_priority();
    return 0;
}

service_ptr_t<metadb_v2> metadb_v2::get() {
    service_ptr_t<metadb_v2> out;
    service_query_forced(out, service_get_checked<metadb>());
    return out;
}

void handle_with_new_path(metadb* db, metadb_handle_ptr& out, const metadb_handle_ptr& old,
                          const char* new_path) {
    db->handle_create(out, playable_location(new_path, old->get_location().get_subsong()));
}

void replace_handle_path(metadb* db, metadb_handle_ptr& handle, const char* new_path) {
    // Filled first, so that handle still names the old track if creation throws.
    metadb_handle_ptr moved;
    handle_with_new_path(db, moved, handle, new_path);
    handle = moved;
}

namespace {
// The returned references point into the object and hold only while the record is alive.
class info_container_empty : public metadb_info_container {
public:
    const file_info& info() override { return m_info; }
    const tamberlyne_io::t_filestats& stats() override { return m_stats; }
    bool isInfoPartial() override { return false; }

private:
    file_info_const_impl m_info;
    tamberlyne_io::t_filestats m_stats;
};
} // namespace

metadb_info_container::ptr empty_info_container() {
    return metadb_info_container::ptr(new service_impl_t<info_container_empty>());
}
