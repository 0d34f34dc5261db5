// Gathering, ordering and reporting the Components page's rows.
#include "player/shell/components/component_rows.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "player/core/components/component_records.h"
#include "sdk/service/component.h"

namespace tlyn_shell {

namespace {

struct nocase_less {
    bool operator()(const std::string& a, const std::string& b) const {
        return stricmp_utf8(a.c_str(), b.c_str()) < 0;
    }
};

bool has_control_byte(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The name a loaded module goes by in the page and the report: its library's
// file name, or the record's own name for the core, which has no library.
std::string module_file_name(const std::string& key, const loaded_component& record) {
    return record.path.empty() ? key : component_file_name(record.path);
}

const loaded_component* find_loaded(component_records& records, const std::string& module) {
    for (auto& [key, record] : records.loaded)
        if (stricmp_utf8(module_file_name(key, record).c_str(), module.c_str()) == 0 ||
            stricmp_utf8(key.c_str(), module.c_str()) == 0)
            return &record;
    return nullptr;
}

std::string text_of(void (componentversion::*get)(zcl::string_base&), componentversion& service) {
    zcl::stringLite text;
    (service.*get)(text);
    return text.c_str();
}

// "YYYY-MM-DD hh:mm:ss" of a Windows file time, without any time-zone change.
std::string utc_text(uint64_t file_time) {
    const std::time_t seconds = static_cast<std::time_t>(file_time / 10000000u) - 11644473600LL;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// The file name of the loaded module that registered a service, for a
// component that reports none of its own: the module whose factory list
// holds the factory that hands out this very object. The loader chains the
// modules' lists one behind another, so a module's list ends where the next
// one's begins. Empty when no module's factory gives the object (a factory
// that makes a new object at each call).
std::string module_of_service(component_records& records, componentversion& service) {
    std::set<service_factory_base*> heads;
    for (auto& [key, record] : records.loaded)
        if (record.client) heads.insert(record.client->get_service_list());
    for (auto& [key, record] : records.loaded) {
        if (!record.client) continue;
        service_factory_base* const head = record.client->get_service_list();
        for (service_factory_base* f = head; f && (f == head || !heads.count(f)); f = f->get_next()) {
            if (f->get_class_guid() != componentversion::class_guid) continue;
            service_ptr made;
            f->instance_create(made);
            if (made.get_ptr() == &service) return module_file_name(key, record);
        }
    }
    return {};
}

} // namespace

std::string component_file_name(const std::string& path) {
    const std::size_t query = path.find('?');
    const std::string head = path.substr(0, query);
    const std::size_t slash = head.find_last_of("/\\:|");
    return slash == std::string::npos ? head : head.substr(slash + 1);
}

std::string component_module_name(const std::string& path) {
    std::string name = component_file_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::vector<component_row> gather_component_rows(component_records& records) {
    std::vector<component_row> rows;
    service_enum_t<componentversion> services;
    int64_t index = 0;
    for (service_ptr_t<componentversion> service; services.next(service); ++index) {
        component_row row;
        row.name = text_of(&componentversion::get_component_name, *service);
        row.version = text_of(&componentversion::get_component_version, *service);
        row.module = text_of(&componentversion::get_file_name, *service);
        if (row.module.empty()) row.module = module_of_service(records, *service);
        if (const loaded_component* loaded = find_loaded(records, row.module))
            row.install_name = loaded->user_name;
        row.service_index = index;
        rows.push_back(std::move(row));
    }
    for (const failed_component& failed : records.failed) {
        component_row row;
        row.name = component_not_loaded_text;
        row.version = component_unknown_text;
        row.module = component_module_name(failed.path);
        row.install_name = failed.user_name;
        rows.push_back(std::move(row));
    }
    return rows;
}

void sort_component_rows(std::vector<component_row>& rows, int column, int direction) {
    auto field = [column](const component_row& row) -> const std::string& {
        return column == 1 ? row.version : column == 2 ? row.module : row.name;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const component_row& a, const component_row& b) {
        return zcl::compare_logical_utf8(field(a).c_str(), field(b).c_str()) * direction < 0;
    });
}

std::string format_component_list(component_records& records) {
    std::map<std::string, std::map<std::string, std::string, nocase_less>, nocase_less> versions;
    service_enum_t<componentversion> services;
    for (service_ptr_t<componentversion> service; services.next(service);)
        versions[text_of(&componentversion::get_file_name, *service)]
                [text_of(&componentversion::get_component_name, *service)] =
                    text_of(&componentversion::get_component_version, *service);

    std::map<std::string, const loaded_component*, nocase_less> modules;
    for (auto& [key, record] : records.loaded)
        modules.emplace(module_file_name(key, record), &record);

    std::string text;
    for (const auto& [module, record] : modules) {
        text += module;
        if (record->file_time != 0) text += " (" + utc_text(record->file_time) + " UTC)";
        text += "\r\n";
        auto found = versions.find(module);
        if (found == versions.end()) continue;
        for (const auto& [name, version] : found->second)
            text += "    " + name + " " + version + "\r\n";
    }
    return text;
}

std::string component_update_text(const std::vector<component_row>& rows) {
    std::map<std::string, int, nocase_less> uses;
    for (const component_row& row : rows)
        if (!row.install_name.empty()) ++uses[row.install_name];
    std::string text;
    for (const component_row& row : rows) {
        if (row.install_name.empty() || row.service_index < 0 || uses[row.install_name] > 1) continue;
        if (has_control_byte(row.install_name) || has_control_byte(row.name) || has_control_byte(row.version))
            continue;
        text += row.install_name + "\t" + row.name + "\t" + row.version + "\n";
    }
    for (const auto& [install_name, count] : uses)
        if (count > 1 && !has_control_byte(install_name))
            text += install_name + "\t" + multiple_version_records_text + "\t\n";
    return text;
}

} // namespace tlyn_shell
