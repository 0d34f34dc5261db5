// What the end-to-end hosts share: loading the built tam_deridod.so through
// its entry with a test core over a profile folder, calling every service of
// one class, reading a list argument, and starting the module as the
// program does. Header only; the hosts link the SDK (and those that show
// windows, the window layer), not the module.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/controls/controls.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/component.h"
#include "sdk/testing/test_core_api.h"

// The media libraries' SRT transport keeps an allocation that the leak check
// of the sanitizer build can find unreferenced when a host exits, and so does
// the font library's configuration, loaded once the module's settings read the
// window layer's icon-title font at start. Each host is one source file, the
// only one that includes this header.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsrt-gnutls.so\nleak:libfontconfig.so\n";
}
// The hosts' output is read by the tests: the list of suppressions used stays
// out of it.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace module_host {

// The entries of a list argument such as "a,b,c", empty ones left out.
inline std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

template <typename T> void each(const std::function<void(T&)>& call) {
    service_class_enum e(T::class_guid);
    service_ptr p;
    while (e.next(p))
        call(*static_cast<T*>(p.get_ptr()));
}

// The module's client with its services started, or null (the reason
// printed) when the module cannot be loaded. The host's own factories are
// served too when withHost is set.
inline component_client* Load(const char* path, const char* profile, tam_testing::test_core_api& api,
                              bool withHost = false) {
    void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<tamberlyne_get_interface_t>(::dlsym(module, TAM_COMPONENT_ENTRY_NAME));
    api.profile_path = profile;
    api.pin_main_thread();
    // The program's main thread owns a message loop before any component
    // starts: the module's windows are made on it.
    static platform::message_loop main_loop;
    g_core_api = &api;
    component_client* client = entry(&api, module);
    api.add_factories(client->get_service_list());
    if (withHost) api.add_factories(service_factory_base::list_head());
    client->services_init(true);
    return client;
}

// Hands the settings file to the module as "/zu_load_config" does and runs
// the start-up stages 10 to 40, as the program does before its first use.
inline void Start(const char* settings) {
    each<commandline_handler>([&](commandline_handler& handler) {
        if (handler.on_token("/zu_load_config") != commandline_handler::not_handled) {
            handler.add_file_argument(settings);
            handler.end_of_file_arguments();
        }
    });
    for (uint32_t stage : {10u, 20u, 30u, 40u})
        each<init_stage_callback>([&](init_stage_callback& c) { c.on_init_stage(stage); });
}

// For a host that shows the module's windows: the window layer's controls
// registered, then start-up from stage 0 (which sets up the log's memory,
// which such a host reads) through the stages Start runs.
inline void StartWithWindows(const char* settings) {
    ui::register_controls();
    each<init_stage_callback>([](init_stage_callback& c) { c.on_init_stage(0); });
    Start(settings);
}

} // namespace module_host
