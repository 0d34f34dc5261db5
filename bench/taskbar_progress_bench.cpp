// The taskbar indicator's cost per change: 10,000 set_progress calls of one
// item with their queued refreshes run, each refresh sending the
// launcher-entry signal to a private session bus, beside a bare loop of as
// many sd_bus_emit_signal calls of the same signal (each flushed, as the
// sender flushes) in the same iteration; then the same with 50 live items.
// The counter ratio_to_bare_emit is the indicator's time over the bare
// loop's.
#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <vector>

#include "media-controls/tests/support/private_session_bus.h"
#include "player/shell/taskbar/launcher_entry_sender.h"
#include "player/shell/taskbar/taskbar_progress_impl.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"

namespace {

constexpr int changes = 10'000;

void emit_bare(sd_bus* bus, int n) {
    for (int i = 0; i < n; ++i) {
        const double progress = static_cast<double>(i % 1025) / 1024.0;
        sd_bus_emit_signal(bus, tlyn_shell::launcher_entry_path, tlyn_shell::launcher_entry_interface,
                           "Update", "sa{sv}", tlyn_shell::launcher_entry_app_uri, 2, "progress", "d",
                           progress, "progress-visible", "b", 1);
        sd_bus_flush(bus);
    }
}

void run(benchmark::State& state, int live_items) {
    bridge_test::private_session_bus bus;
    if (!bus.running()) {
        state.SkipWithError("dbus-daemon did not start");
        return;
    }
    tam_testing::test_core_api core;
    service_impl_single_t<tam_testing::held_queue> queue;
    core_api_interface* saved = g_core_api;
    g_core_api = &core;
    services_available = true;
    core.pin_main_thread();
    core.add<main_thread_queue>(&queue);
    tlyn_shell::set_taskbar_sink(nullptr);
    sd_bus* bare = nullptr;
    sd_bus_open_user(&bare);

    std::vector<taskbar_progress_item::ptr> others(static_cast<std::size_t>(live_items - 1));
    for (auto& other : others) {
        tlyn_shell::taskbar_progress_instance().create_item(other);
        other->set_progress(0.5f);
    }
    taskbar_progress_item::ptr item;
    tlyn_shell::taskbar_progress_instance().create_item(item);
    queue.run_all();

    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < changes; ++i)
            item->set_progress(static_cast<float>(i) / changes);
        queue.run_all();
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        emit_bare(bare, changes);
        theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio_to_bare_emit"] = theirs > 0 ? ours / theirs : 0;
    state.counters["disabled"] = tlyn_shell::taskbar_disabled() ? 1 : 0;

    item.release();
    others.clear();
    queue.run_all();
    sd_bus_flush_close_unref(bare);
    tlyn_shell::set_taskbar_sink(nullptr);
    core.clear();
    g_core_api = saved;
}

void BM_set_progress_10000_one_item_beside_bare_emit(benchmark::State& state) {
    run(state, 1);
}
void BM_set_progress_10000_fifty_items_beside_bare_emit(benchmark::State& state) {
    run(state, 50);
}

BENCHMARK(BM_set_progress_10000_one_item_beside_bare_emit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_set_progress_10000_fifty_items_beside_bare_emit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
