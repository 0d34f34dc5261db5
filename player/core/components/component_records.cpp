/*
 * Keeps component records in a map ordered by a case-insensitive comparator, so "Foo" and "foo"
 * are one name to both insert and find, and the program's records are built on first use.
 */
#include "player/core/components/component_records.h"

#include "platform/shared/text.h"

bool component_name_less::operator()(const std::string& a, const std::string& b) const {
    return stricmp_utf8(a.c_str(), b.c_str()) < 0;
}

bool loaded_components::insert(const std::string& name, loaded_component record) {
    return m_map.emplace(name, std::move(record)).second;
}

loaded_component* loaded_components::find(const std::string& name) {
    const auto it = m_map.find(name);
    return it == m_map.end() ? nullptr : &it->second;
}

component_records& component_records::program() {
    static component_records records;
    return records;
}
