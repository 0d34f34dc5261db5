// What the component loader leaves behind: the components that loaded, those
// that failed and why, and those that conflict with this core.
//
// Filled once on the main thread during start-up and only read afterwards
// (by the component manager, the legacy configuration files and the
// components page); not locked.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sdk/service/core_api.h"

// Orders component names as the user sees them: case-insensitive UTF-8.
struct component_name_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct loaded_component {
    component_client* client = nullptr;
    // Last modification of the library file (Windows file time).
    uint64_t file_time = 0;
    // Empty for a built-in component; the user-components subfolder otherwise.
    std::string user_name;
    std::string path;
    // Digest of the component's legacy configuration data as last read from
    // or written to its file; all zero until then.
    std::array<uint8_t, 16> config_digest{};
};

// Keyed by component name. A name is never replaced: inserting one that is
// present keeps the existing record.
class loaded_components {
public:
    using map_type = std::map<std::string, loaded_component, component_name_less>;

    // Returns false (and changes nothing) when the name is taken.
    bool insert(const std::string& name, loaded_component record);
    loaded_component* find(const std::string& name);
    void clear() { m_map.clear(); }
    std::size_t size() const { return m_map.size(); }
    map_type::iterator begin() { return m_map.begin(); }
    map_type::iterator end() { return m_map.end(); }

private:
    map_type m_map;
};

struct failed_component {
    std::string path;
    std::string user_name;
    std::string reason;
};

struct component_records {
    loaded_components loaded;
    std::vector<failed_component> failed;
    std::set<std::string, component_name_less> conflicting;

    // The program's records.
    static component_records& program();
};
