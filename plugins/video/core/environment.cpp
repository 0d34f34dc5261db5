#include "plugins/video/core/environment.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "foundation/zcl/stringLite.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/settings.h"
#include "sdk/service/component.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace util {

std::filesystem::path temp_directory() {
    if (settings::net_tmpdir_type.get() == TempDir::custom) {
        const std::string stored = settings::net_tmpdir_path.get();
        // Only a leading path variable is expanded here: a plain relative
        // folder is an error, not a folder in the profile.
        const std::string path = stored.starts_with('%') ? ExpandPathVariables(stored) : stored;
        if (!path.starts_with('/'))
            throw std::logic_error("temporary directory path '" + path + "' is not absolute");
        return std::filesystem::path(path);
    }
    return system_temp_directory();
}

std::filesystem::path system_temp_directory() {
    const char* tmpdir = std::getenv("TMPDIR");
    return std::filesystem::path(tmpdir && *tmpdir ? tmpdir : "/tmp");
}

std::pair<std::string, std::string> PlayerEnvironmentEntry() {
    const auto version = std_api_get<program_version_info>();
    service_ptr_t<program_version_info_v2> extended;
    if (!version->service_query_t(extended)) throw exception_service_extension_not_found();
    std::string value = extended->get_version_text();
    if (core_api::is_portable_mode()) value += " (portable)";
    return {std::string("env.") + extended->get_program_name(), value};
}

bool ComponentLineLess(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<signed char>(std::toupper(static_cast<unsigned char>(a[i])));
        const auto y = static_cast<signed char>(std::toupper(static_cast<unsigned char>(b[i])));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

std::string JoinComponentLines(std::vector<std::string> lines) {
    std::stable_sort(lines.begin(), lines.end(), ComponentLineLess);
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

std::pair<std::string, std::string> ComponentsEnvironmentEntry() {
    std::vector<std::string> lines;
    service_enum_t<componentversion> all;
    service_ptr_t<componentversion> each;
    while (all.next(each)) {
        zcl::stringLite file, name, version;
        each->get_file_name(file);
        each->get_component_name(name);
        each->get_component_version(version);
        lines.push_back(std::string(name.c_str()) + " " + version.c_str() + " (" + file.c_str() + ")");
    }
    return {"env.components", JoinComponentLines(std::move(lines))};
}

} // namespace util
