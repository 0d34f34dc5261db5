// Completions from the media library: the field groups of the setting
// "library.autoComplete.fields", the gathering of a group's values over
// library tracks, and the enumerator that hands them out. The two services
// (library_autocomplete_now, library_autocomplete_background) are built on
// these in library_autocomplete.cpp.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/metadb/library_autocomplete.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_handle.h"

namespace tlyn_library {

// Orders field names ASCII case-insensitively.
struct field_name_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Each field name to the names of its group, in the order written.
using autocomplete_groups = std::map<std::string, std::vector<std::string>, field_name_less>;

// Groups are separated by ";", names inside a group by "+"; empty pieces are
// skipped. A name listed in several groups belongs to the last of them.
autocomplete_groups parse_autocomplete_fields(const std::string& setting);

// The text of "library.autoComplete.fields". Any thread.
std::string autocomplete_fields_setting();

// The values of the fields over the tracks: for each track with an info
// record, in order, each field in order, each of its values in order; a
// value already taken (the same bytes) is not taken again. found_any tells
// whether any track carried any of the fields. Any thread.
std::vector<std::string> gather_autocomplete_values(const metadb_handle_list_t& tracks,
                                                    const std::vector<std::string>& fields,
                                                    bool* found_any = nullptr);

// The list behind an enumerator and its clones.
struct autocomplete_list {
    // Guards values: the main thread fills the list while a reader on
    // another thread may walk it.
    std::mutex lock;
    std::vector<std::string> values;
};

class value_enumerator_impl : public value_enumerator {
public:
    explicit value_enumerator_impl(std::shared_ptr<autocomplete_list> list, std::size_t position = 0)
        : m_list(std::move(list)), m_position(position) {}

    int32_t next(std::size_t count, std::string* out, std::size_t* fetched) override;
    int32_t skip(std::size_t count) override;
    void reset() override;
    ptr clone() override;

    // Replaces the shared list by values and moves this cursor to the first
    // of them.
    void fill(std::vector<std::string> values);

private:
    const std::shared_ptr<autocomplete_list> m_list;
    // Under m_list->lock as well: clones on other threads never touch it,
    // but one cursor may be used by the filler and a reader.
    std::size_t m_position;
};

// A new enumerator over its own list of values.
service_ptr_t<value_enumerator_impl> make_value_enumerator(std::vector<std::string> values = {});

} // namespace tlyn_library
