// Bringing the component system up at start-up and down at exit: loading the
// components, building the service registry, starting and stopping every
// component's services, checking that the installation holds the services
// the core cannot run without, reading the components' configuration and
// announcing the start-up stages.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "player/core/components/component_installer.h"
#include "player/core/components/component_loader.h"

// A service the core cannot run without. Each check is switched on once the
// subsystem that supplies the service exists; until then it is skipped.
struct critical_service_check {
    enum kind_t {
        // exactly one service of the class must exist
        exactly_one,
        // at least one service of the class must answer the query for iface
        one_answers_query,
    };
    const char* name;
    GUID service_class;
    kind_t kind;
    GUID iface;
    bool enabled;
};

// The checks as the program runs them, in order.
const std::vector<critical_service_check>& critical_service_checks();

struct component_manager_options {
    std::string program_folder;
    std::string profile_folder;
    component_load_options load;
    // Load-order and registry shuffle; 0 differs on every start.
    uint32_t shuffle_seed = 0;
    std::vector<critical_service_check> checks = critical_service_checks();
    std::vector<uint64_t> blocked = component_blocked_fingerprints();
    // Where console lines go; empty: standard error.
    std::function<void(const std::string&)> console;
    // Asked when built-in components report another version than the core:
    // true goes on (crash reporting off for this run), false stops start-up
    // quietly. Empty: no question can be shown; a console line is written
    // and start-up goes on.
    std::function<bool(const std::string& text)> builtin_version_question;
    // Asked when staged component changes cannot be applied; empty: the
    // question goes to the terminal.
    tlyn::maintenance_question maintenance_question;
};

namespace component_manager {

// Loads the components, builds the registry, starts every component's
// services, runs the checks, reads the configuration and sends stages 10 and
// 20. Raises exception_installdamaged when a check fails, and whatever a step
// raises; in every failure the services already started are stopped again
// before the exception leaves.
void on_app_init(const component_manager_options& options);
// Stops every component's services and empties the registry. The libraries
// stay loaded.
void on_app_shutdown();

// services_init(flag) on every loaded component's client in name order
// (case-insensitive: "Core" first).
void init_component_services(bool flag);
// on_init_stage(stage) on every init_stage_callback service.
void init_stage_dispatch(uint32_t stage);

// Makes the services of the program itself available, loading no
// component: for the runs that end before start-up proper (crash-report
// mode). Ended by on_app_shutdown. Main thread.
void start_core_services_only();

// One line per component that registered its version: "<name> <version>
// (<file name>)". Handed to the crash logger at start-up.
std::string format_component_list();

// The lines of built-in components whose version differs from the core's;
// empty when all agree.
std::string builtin_version_mismatches();

// The report of conflicting and failed components; empty when there is
// nothing to report. Each failure also goes to the console.
std::string failed_components_report(const std::function<void(const std::string&)>& console = {});

// Saves every component's configuration inside one store transaction, then
// asks the store to write now.
void save_configuration();

} // namespace component_manager
