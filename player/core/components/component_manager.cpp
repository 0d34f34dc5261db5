/*
 * Runs the component system from start to shutdown and reports what went wrong on the way.
 * on_app_init applies staged maintenance, loads the components, builds the service index, starts
 * the services, checks the installation and reads the configuration, in that order, since each
 * step relies on the ones before. The steps share the program's component_records and the global
 * factory list. A failure once loading has begun leads through on_app_shutdown and is then thrown
 * on to the caller. start_core_services_only is the short path that brings up the core alone.
 */
#include "player/core/components/component_manager.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "foundation/zcl/stringLite.h"
#include "platform/shared/crash_info.h"
#include "platform/shared/text.h"
#include "player/core/components/component_exceptions.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/components/core_identity.h"
#include "player/core/services/service_registry.h"
#include "sdk/service/component.h"
#include "sdk/config/config_io.h"
#include "sdk/config/config_store.h"

namespace {

void crash_event(const std::string& text) {
    uPrintCrashInfo_OnEvent(text.c_str(), static_cast<std::ptrdiff_t>(text.size()));
}

std::string seconds_text(double seconds) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.6f", seconds);
    return buf;
}

// Without a console callback the line goes to standard error, so messages are not lost when no
// console is set.
void console_line(const component_manager_options& options, const std::string& line) {
    if (options.console)
        options.console(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// stat follows the /proc link to the running executable. The result is in the same 100 ns units
// since 1601 that the loader stores for component files, so the core's entry can be compared with
// theirs.
uint64_t program_file_time() {
    struct stat st;
    if (::stat("/proc/self/exe", &st) != 0) throw tamberlyne_io::exception_io("Cannot read the program file");
    constexpr uint64_t kEpochDifference = 11644473600ULL;
    return (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDifference) * 10000000ULL +
           static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

// Returns quietly when the check passes or is disabled; otherwise it logs the check's name and
// throws, which aborts on_app_init.
void run_check(const critical_service_check& check) {
    if (!check.enabled) return;
    if (check.kind == critical_service_check::exactly_one) {
        service_class_enum e(check.service_class);
        // Two services of the class fail the check just as none does, so a component adding a
        // second copy also stops the start.
        if (e.count() == 1) return;
        crash_event(std::string("Critical service missing: ") + check.name);
        throw exception_installdamaged();
    }
    service_class_enum e(check.service_class);
    service_ptr entry;
    while (e.next(entry)) {
        service_ptr answer;
        // One service that supports the interface is enough. The answer itself is dropped; only
        // the success of the query matters.
        if (entry->service_query(answer, check.iface)) return;
    }
    crash_event(std::string("Critical service missing: ") + check.name);
    throw exception_installdamaged();
}

// Uses the steady clock, so setting the system time during start-up cannot distort the figures.
double elapsed_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The display names the built-in components report; they ship with the
// program and must carry its version.
constexpr const char* kBuiltinComponentNames[] = {"Standard DSP Array", "Standard Input Array", "Converter",
                                                  "File Operations", "Default User Interface"};

} // namespace

// Checks of the exactly_one kind carry a null interface GUID because run_check reads iface only
// for the other kind. The resampler is looked up by interface, so several of them may be present
// as long as one answers.
const std::vector<critical_service_check>& critical_service_checks() {
    // Each check is enabled by the subsystem that builds its service.
    static const std::vector<critical_service_check> checks = {
        {"ui_element_common_methods",
         {0xEDEE8CD9, 0x3072, 0x410E, {0xB2, 0x66, 0x37, 0x5D, 0x9F, 0x6F, 0xB0, 0x36}},
         critical_service_check::exactly_one,
         zcl::guid_null,
         true},
        {"tag_processor_trailing",
         {0xAD537D40, 0x499D, 0x4C29, {0x81, 0xD4, 0xC0, 0xFA, 0x49, 0x6D, 0xD5, 0x8C}},
         critical_service_check::exactly_one,
         zcl::guid_null,
         true},
        {"replaygain_scanner_entry",
         {0x278380F3, 0x6FC0, 0x4176, {0x8A, 0x98, 0x1F, 0x66, 0x3A, 0x94, 0x79, 0xC5}},
         critical_service_check::exactly_one,
         zcl::guid_null,
         true},
        {"resampler",
         {0x0D048731, 0x8AA8, 0x4704, {0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88}},
         critical_service_check::one_answers_query,
         {0x3FEED4FC, 0xA400, 0x4A30, {0x8E, 0x73, 0xF0, 0xEC, 0xD1, 0x14, 0xD7, 0xE8}},
         true},
    };
    return checks;
}

namespace component_manager {

// Called with true at start and false at shutdown, visiting the loaded components in the same
// order both times. Failed and bypassed components are not in this map and are not called.
void init_component_services(bool flag) {
    // The registry is ordered by name ignoring case, so "Core" starts first.
    for (auto& [name, record] : component_records::program().loaded)
        record.client->services_init(flag);
}

// on_app_init sends 10 once the components have passed their checks and 20 after the configuration
// has been read, so a callback that depends on stored settings has to wait for 20.
void init_stage_dispatch(uint32_t stage) {
    service_enum_t<init_stage_callback> e;
    service_ptr_t<init_stage_callback> callback;
    while (e.next(callback))
        callback->on_init_stage(stage);
}

// Gives one line per componentversion service, in the form "name version (file)". A component that
// declares several such services appears several times.
std::string format_component_list() {
    std::string lines;
    service_enum_t<componentversion> e;
    service_ptr_t<componentversion> entry;
    while (e.next(entry)) {
        zcl::stringLite file, name, version;
        entry->get_file_name(file);
        entry->get_component_name(name);
        entry->get_component_version(version);
        lines += std::string(name.c_str()) + " " + version.c_str() + " (" + file.c_str() + ")\n";
    }
    return lines;
}

// An empty result means that no mismatch was found. Components are picked by display name,
// compared exactly, so a component from elsewhere that reports one of the built-in names is held
// to the core's version too.
std::string builtin_version_mismatches() {
    std::string lines;
    service_enum_t<componentversion> e;
    service_ptr_t<componentversion> entry;
    while (e.next(entry)) {
        zcl::stringLite name, version;
        entry->get_component_name(name);
        bool builtin = false;
        for (const char* n : kBuiltinComponentNames)
            builtin = builtin || std::strcmp(name.c_str(), n) == 0;
        if (!builtin) continue;
        entry->get_component_version(version);
        if (std::strcmp(version.c_str(), core_identity::version) == 0) continue;
        lines += std::string(name.c_str()) + ", version: " + version.c_str() + "\n";
    }
    return lines;
}

// Maintenance runs outside the try block, so an exception from it reaches the caller without a
// shutdown; from the try block on, a throw first passes through on_app_shutdown.
void on_app_init(const component_manager_options& options) {
    uCallStackTracker label("component_manager::on_app_init");
    crash_event("Preloading components");
    component_records& records = component_records::program();
    // Staged installs, updates and removals take effect before anything is
    // scanned.
    tlyn::run_component_maintenance(user_components_folder(options.profile_folder), options.maintenance_question);
    records.loaded.clear();
    g_core_api = &core_api_impl::program();

    try {
        loaded_component core;
        core.client = &core_component_client::program();
        core.file_time = program_file_time();
        // The core is entered like a component, so that init_component_services starts and stops
        // its services through the same loop.
        records.loaded.insert("Core", core);

        auto start = std::chrono::steady_clock::now();
        // Picks up behind the factories already in the global list, so component factories follow
        // them.
        factory_list_tail tail(g_service_factory_list);
        component_scan_folders folders{options.program_folder, options.profile_folder, options.blocked};
        // Clashes are settled in scan order before the shuffle, so the random order affects when a
        // file loads but not which file of a name wins.
        std::vector<component_load_record> load = component_make_records(component_scan(folders));
        component_shuffle_records(load, options.shuffle_seed);
        component_load_all(load, tail, records, options.load);
        const double load_time = elapsed_since(start);

        // Built after the last factory has been linked and before the enumerations below.
        service_class_index::program().build(g_service_factory_list, options.shuffle_seed);
        {
            uCallStackTracker listing("Extracting component list");
            const std::string list = format_component_list();
            uPrintCrashInfo_SetComponentList(list.c_str());
        }
        init_component_services(true);

        for (const critical_service_check& check : options.checks)
            run_check(check);

        // A single validator that answers no ends the start, whichever component it belongs to.
        service_enum_t<component_installation_validator> validators;
        service_ptr_t<component_installation_validator> validator;
        while (validators.next(validator)) {
            if (!validator->is_installed_correctly()) {
                crash_event("component_installation_validator reported an error");
                throw exception_installdamaged();
            }
        }

        if (!options.load.quiet_mode) {
            const std::string mismatches = builtin_version_mismatches();
            if (!mismatches.empty()) {
                const std::string text = "Your tamberlyne installation is damaged: components from another "
                                         "version of tamberlyne were "
                                         "found:\n" +
                                         mismatches + "\nPlease reinstall tamberlyne to fix this problem.";
                // Without a question callback the text is only printed and the start goes on. With
                // one, answering false ends the start by a shutdown request and true continues
                // despite the mismatch.
                if (!options.builtin_version_question)
                    console_line(options, text);
                else if (!options.builtin_version_question(text))
                    throw exception_shutdownrequest();
            }
        }

        console_line(options, "Components loaded in: " + seconds_text(load_time));
        init_stage_dispatch(10);

        crash_event("Pre-reading configuration");
        {
            uCallStackTracker reading("Reading configuration");
            start = std::chrono::steady_clock::now();
            service_enum_t<config_io_service> io;
            service_ptr_t<config_io_service> service;
            while (io.next(service))
                service->read();
            console_line(options, "Configuration read in: " + seconds_text(elapsed_since(start)));
        }
        init_stage_dispatch(20);
    } catch (...) {
        // The failure may come before init_component_services(true) was reached, so clients must
        // cope with services_init(false) without an earlier start. The bare throw passes the
        // original exception on.
        crash_event("Component loading aborted");
        on_app_shutdown();
        throw;
    }
}

// Scans and loads no libraries, and runs no checks, init stages or configuration reading. The
// core's file_time is left at its default here, unlike in on_app_init.
void start_core_services_only() {
    crash_event("Starting the core's services without components");
    component_records& records = component_records::program();
    records.loaded.clear();
    g_core_api = &core_api_impl::program();
    loaded_component core;
    core.client = &core_component_client::program();
    records.loaded.insert("Core", core);
    service_class_index::program().build(g_service_factory_list, 0);
    init_component_services(true);
}

// Services are stopped before the index is cleared, so they can still look up others while they
// shut down. The loaded map is kept, and no library is closed here.
void on_app_shutdown() {
    crash_event("Component system shutting down");
    uCallStackTracker label("component_manager::on_app_shutdown");
    init_component_services(false);
    service_class_index::program().clear();
}

void save_configuration() {
    uCallStackTracker label("Saving configuration");
    service_ptr_t<tlyn::configStore> store = service_get_checked<tlyn::configStore>();
    {
        // The inner block ends the transaction scope before flushPendingWrites runs, so the flush
        // comes after the whole configuration has been written and not in the middle of it.
        service_ptr scope = store->acquireTransactionScope();
        config_io_ops::write(false);
    }
    store->flushPendingWrites();
}

// Returns an empty string when there is nothing to tell. Conflicting components come first, then
// the failed ones with their reasons; components bypassed by safe mode are in neither list.
std::string failed_components_report(const std::function<void(const std::string&)>& console) {
    component_records& records = component_records::program();
    if (records.conflicting.empty() && records.failed.empty()) return {};
    std::string text;
    if (!records.conflicting.empty()) {
        text +=
            "The following plug-ins conflict with this version of tamberlyne and will work only partially or "
            "incorrectly:\n";
        for (const std::string& name : records.conflicting) {
            text += " - " + name;
            std::string names;
            service_enum_t<componentversion> e;
            service_ptr_t<componentversion> entry;
            while (e.next(entry)) {
                zcl::stringLite file, display;
                entry->get_file_name(file);
                const std::string stem = file.c_str();
                std::string bare = stem;
                if (const auto dot = bare.rfind('.'); dot != std::string::npos && dot != 0) bare.resize(dot);
                // A service may give its file name with or without the extension, so both forms
                // are compared, ignoring case: "tam_x.so" and "TAM_X" both match the record
                // "tam_x".
                if (stricmp_utf8(bare.c_str(), name.c_str()) != 0 &&
                    stricmp_utf8(stem.c_str(), name.c_str()) != 0)
                    continue;
                entry->get_component_name(display);
                // A library can declare several componentversion services; their display names are
                // joined, giving a line such as " - tam_x : First, Second".
                if (!names.empty()) names += ", ";
                names += display.c_str();
            }
            if (!names.empty()) text += " : " + names;
            text += "\n";
        }
        text += "Please update these plug-ins to their latest versions if possible.\n\n";
    }
    for (const failed_component& f : records.failed) {
        text += "Failed to load component: " + f.path + "\nReason: " + f.reason + "\n\n";
        // The console receives the failures only; conflicts appear in the returned text alone.
        if (console) console("Failed to load component: " + f.path + ", reason: " + f.reason);
    }
    return text;
}

} // namespace component_manager
