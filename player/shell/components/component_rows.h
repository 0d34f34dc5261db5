// The rows of the Components page and the two texts made from them: the
// report of the installed components (Copy report, the online
// troubleshooter) and the list of updatable components sent to the update
// service. Main thread: the rows come from the componentversion services
// and the loader's records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct component_records;

namespace tlyn_shell {

inline constexpr const char* component_not_loaded_text = "(component not loaded)";
inline constexpr const char* component_unknown_text = "(unknown)";
inline constexpr const char* component_unknown_apply_text = "(unknown, apply changes to load)";
// Sent in place of name and version for an install name that several rows
// share: the service cannot tell which of them is meant.
inline constexpr const char* multiple_version_records_text = "(multiple version records)";

struct component_row {
    std::string name;
    std::string version;
    std::string module;
    // Empty for components that came with the program or were put in place by
    // hand: those can be neither removed nor updated from the page.
    std::string install_name;
    // Position of the row's componentversion service; -1 when not loaded.
    int64_t service_index = -1;
};

// A path's file name: the part after the last '/', '\\', ':' or '|', up to
// any '?'.
std::string component_file_name(const std::string& path);
// The file name without its extension (cut before the last '.').
std::string component_module_name(const std::string& path);

// Every componentversion service in enumeration order, then every file
// that failed to load, in the records' order.
std::vector<component_row> gather_component_rows(component_records& records);

// Orders rows by column 0 (name), 1 (version) or 2 (module) in the
// project's natural order; direction -1 reverses it. Stable.
void sort_component_rows(std::vector<component_row>& rows, int column, int direction);

// The report: per loaded module, in case-insensitive order, its file name,
// " (YYYY-MM-DD hh:mm:ss UTC)" when its file time is known and "\r\n", then
// "    <name> <version>\r\n" for each of its components in name order.
// Failed files and services of no loaded module are left out.
std::string format_component_list(component_records& records);

// The components text of an update request: "install\tname\tversion\n" for
// each loaded row whose install name no other row shares, in row order;
// then "install\t<marker>\t\n" once for each shared install name, in
// case-insensitive order. Rows holding a control character are left out.
std::string component_update_text(const std::vector<component_row>& rows);

} // namespace tlyn_shell
