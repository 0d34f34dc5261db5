// The start-up check of the file-type registration (collect the types from
// the services, build the plan, verify it against a machine hive that holds
// it) for 600 extensions and 20 protocols, beside update-mime-database run on
// the same 600-type MIME package in the same run. The check reports its time
// as a ratio to one database update (vs_update_mime_database): it runs at
// every start, the update only when something changed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench/bench_support.h"
#include "player/shell/registration/registration_data.h"
#include "player/shell/registration/registry_plan_writer.h"
#include "player/shell/registration/registry_utils.h"
#include "player/shell/registration/tests/support/registration_fakes.h"
#include "player/shell/registration/updater/desktop_associations.h"
#include "player/shell/tests/support/shell_env.h"

namespace {

constexpr int extension_count = 600;
constexpr int protocol_count = 20;

struct fixture {
    fixture() {
        std::vector<registration_test::fake_type> types;
        for (int i = 0; i < extension_count; ++i)
            types.push_back({"Format " + std::to_string(i) + " files", "*.fmt" + std::to_string(i)});
        file_types = new service_impl_t<registration_test::fake_file_types>(types);
        env.api.add<input_file_type>(file_types);
        for (int i = 0; i < protocol_count; ++i) {
            protocols.push_back(new service_impl_t<registration_test::fake_protocol>(
                "proto" + std::to_string(i), "Stream " + std::to_string(i)));
            env.api.add<input_protocol_type>(protocols.back());
        }
        program = env.folder + "/app/tamberlyne";
        hives.machine_hive = env.folder + "/machine";
        const shell_registration_data data = shell_registration_data::build(program);
        registry_plan_write(hives.machine_hive, data);

        // The package the updater writes for extensions the shared database
        // does not know: here all of them.
        const auto files = associations_updater::build_desktop_files(data, program, {});
        mime = env.folder + "/mime";
        std::filesystem::create_directories(mime + "/packages");
        std::ofstream(mime + "/packages/tamberlyne.xml") << files.mime_package;
    }
    double update_mime_database_seconds() {
        const auto start = std::chrono::steady_clock::now();
        bench::run_program({"update-mime-database", mime}, {}, true);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    shell_test::shell_env env;
    service_ptr_t<input_file_type> file_types;
    std::vector<service_ptr_t<input_protocol_type>> protocols;
    std::string program, mime;
    platform::registry_hives hives;
};

void BM_StartupCheck(benchmark::State& state) {
    fixture f;
    const double mime_seconds = f.update_mime_database_seconds();
    bool in_order = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const shell_registration_data data = shell_registration_data::build(f.program);
        in_order =
            shell_extension_registered_here(f.hives, platform::registry_root::local_machine, f.program) &&
            registry_plan_verify(data, f.hives);
        benchmark::DoNotOptimize(in_order);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           double(state.iterations());
    if (!in_order) state.SkipWithError("the hive does not hold the plan");
    if (mime_seconds > 0) state.counters["vs_update_mime_database"] = seconds / mime_seconds;
}
BENCHMARK(BM_StartupCheck)->Unit(benchmark::kMillisecond);

void BM_UpdateMimeDatabase(benchmark::State& state) {
    fixture f;
    for (auto _ : state)
        state.SetIterationTime(f.update_mime_database_seconds());
}
BENCHMARK(BM_UpdateMimeDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
