/*
 * Reaches further interfaces of metadb objects by service query. Two functions have fallbacks:
 * statistics are converted from the legacy form, and a priority ends at 0 when neither interface
 * answers.
 */
#include "sdk/metadb.h"

metadb_handle_v4_ptr metadb_handle_full(const metadb_handle_ptr& handle) {
    metadb_handle_v4_ptr out;
    service_query_forced(out, handle);
    return out;
}

tamberlyne_io::t_filestats2 metadb_info_container_stats2(metadb_info_container& record) {
    service_ptr_t<metadb_info_container_v2> v2;
    if (record.service_query_t(v2)) return v2->stats2();
    return tamberlyne_io::t_filestats2::from_legacy(record.stats());
}

double metadb_get_service_priority(service_base& service) {
    service_ptr_t<metadb_service_priority> p;
    // Asked first, so it decides for an object that offers both interfaces.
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
