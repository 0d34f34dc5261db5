/*
 * Combines track info records in several ways: overwriting info fields, filling gaps, or laying a
 * stored record over each one passed to a filter. It also defines the shared noInfo record, whose
 * functions here all refuse to work, and a helper that asks a service for its sort key.
 */
#include "sdk/metadb/file_info_helpers.h"

// Info fields found only in the target stay, and its meta fields, duration and replay gain are not
// touched.
void overwrite_info_fields_from(file_info& target, const file_info& source) {
    for (std::size_t i = 0, n = source.count_info_fields(); i < n; ++i)
        target.replace_info_field(source.info_field_name_at(i), source.info_value_at(i));
}

void merge_missing_from(file_info& target, const file_info& source) {
    // The target goes second here, while the filter below passes its stored record second; in both
    // cases that is the record whose fields take precedence.
    target.store_replaygain(replaygain_merge(source.load_replaygain(), target.load_replaygain()));
    // Zero or a negative duration counts as unknown; a positive one is kept.
    if (target.get_duration() <= 0) target.set_duration(source.get_duration());
    for (std::size_t i = 0, n = source.count_info_fields(); i < n; ++i) {
        const char* name = source.info_field_name_at(i);
        if (target.find_info_field(name) == field_not_found)
            target.append_info_field(name, source.info_value_at(i));
    }
    for (std::size_t i = 0, n = source.count_meta_fields(); i < n; ++i) {
        const char* name = source.meta_field_name_at(i);
        const std::size_t values = source.count_meta_values(i);
        // Fields are taken whole or not at all: if the target has the name, none of the source's
        // values are added to it. A field without values is skipped because append_meta_field
        // needs a first value.
        if (values == 0 || target.find_meta_field(name) != field_not_found) continue;
        const std::size_t added = target.append_meta_field(name, source.meta_value_at(i, 0));
        for (std::size_t v = 1; v < values; ++v)
            target.append_meta_value(added, source.meta_value_at(i, v));
    }
}

namespace tlyn {

// constinit guarantees constant initialization, so other static initializers can refer to it
// regardless of their order.
constinit noInfo_t noInfo;

// No value is returned after verboten(), here or in the accessors below, so that call must never
// return.
const char* noInfo_t::meta_field_name_at(std::size_t) const {
    verboten();
}
std::size_t noInfo_t::count_meta_values(std::size_t) const {
    verboten();
}
const char* noInfo_t::meta_value_at(std::size_t, std::size_t) const {
    verboten();
}
const char* noInfo_t::info_field_name_at(std::size_t) const {
    verboten();
}
const char* noInfo_t::info_value_at(std::size_t) const {
    verboten();
}
// Refused whatever the source is, even an empty record.
void noInfo_t::copy_from(const file_info&) {
    verboten();
}
void noInfo_t::copy_meta_fields_from(const file_info&) {
    verboten();
}
void noInfo_t::copy_info_fields_from(const file_info&) {
    verboten();
}

} // namespace tlyn

namespace {

class info_merge_filter : public file_info_filter {
public:
    explicit info_merge_filter(const file_info& source) { m_info.copy_from(source); }

    // The handle and file stats are ignored, so every track gets the same overlay, and the result
    // is true even when nothing changed.
    bool apply_filter(const metadb_handle_ptr&, const tamberlyne_io::t_filestats&, file_info& info) override {
        for (std::size_t i = 0, n = m_info.count_meta_fields(); i < n; ++i) {
            const std::size_t values = m_info.count_meta_values(i);
            // A stored field without values leaves the track's field of that name alone instead of
            // clearing it.
            if (values == 0) continue;
            const std::size_t at =
                info.replace_meta_field(m_info.meta_field_name_at(i), m_info.meta_value_at(i, 0));
            for (std::size_t v = 1; v < values; ++v)
                info.append_meta_value(at, m_info.meta_value_at(i, v));
        }
        for (std::size_t i = 0, n = m_info.count_info_fields(); i < n; ++i)
            info.replace_info_field(m_info.info_field_name_at(i), m_info.info_value_at(i));
        // Only a known duration replaces the track's own.
        if (m_info.get_duration() > 0) info.set_duration(m_info.get_duration());
        info.store_replaygain(replaygain_merge(info.load_replaygain(), m_info.load_replaygain()));
        return true;
    }

private:
    file_info_impl m_info;
};

} // namespace

service_ptr_t<file_info_filter> info_merge_filter_create(const file_info& source) {
    return new service_impl_t<info_merge_filter>(source);
}

// The first interface wins if a service offers both. Services with neither share the null GUID, so
// the key does not tell them apart.
GUID service_sort_key(service_base& service) {
    service_ptr_t<service_sort_key_source> v1;
    if (service.service_query_t(v1)) return v1->get_sort_key();
    service_ptr_t<service_sort_key_source_v2> v2;
    if (service.service_query_t(v2)) return v2->get_sort_key();
    return zcl::guid_null;
}
