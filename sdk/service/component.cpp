#include "sdk/service/component.h"

#include "foundation/zcl/paths.h"
#include "sdk/config/cfg_var.h"

namespace {

// This module's own copies: every plug-in links the SDK statically.
TAM_MODULE_LOCAL std::string g_library_path;
TAM_MODULE_LOCAL std::string g_library_name;

} // namespace

int module_component_client::get_version() {
    return core_api_version;
}

service_factory_base* module_component_client::get_service_list() {
    return g_service_factory_list;
}

void module_component_client::write_config(tamberlyne_io::stream_writer*, tamberlyne_io::abort_callback&) {}

// Settings now live in the configuration store; a legacy .cfg file is read
// into the module's variables once, and the next save removes it.
void module_component_client::read_config(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort) {
    cfg_var_import_legacy(stream, abort);
}

void module_component_client::set_library_path(const char* path, const char* name) {
    g_library_path = path ? path : "";
    g_library_name = name ? name : "";
}

void module_component_client::services_init(bool val) {
    services_available.store(val);
}

bool module_component_client::is_debug() {
    return m_debug;
}

const std::string& module_component_client::library_path() {
    return g_library_path;
}

const std::string& module_component_client::library_name() {
    return g_library_name;
}

module_component_client& module_component_client_get(bool debug_build) {
    static module_component_client client(debug_build);
    return client;
}

component_client* module_component_entry(core_api_interface* api, bool debug_build) {
    g_core_api = api;
    return &module_component_client_get(debug_build);
}

void componentversion_impl_simple::get_file_name(zcl::string_base& out) {
    const std::string& path = module_component_client::library_path();
    out.set_bounded(path.c_str() + zcl::file_path_name_offset(path.c_str()));
}
