// The sort script of incoming files from 8 threads: the cached script of an
// unchanged pattern beside compiling the pattern afresh on every call, in
// the same run. The ratio is what the cache saves each caller.
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench/bench_support.h"
#include "player/core/config/config_store.h"
#include "player/playlists/incoming_item_filter.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "sdk/titleformat/titleformat.h"

namespace {

service_factory_single_t<config_store_impl, tlyn::configStore> g_store;

constexpr const char* pattern = "%album artist% - %date% - %album% - %discnumber% - %tracknumber% - %title%";

// Once, before any thread of the first benchmark measures.
void setup() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The compiler's factory is in the program only when something calls into its file.
        titleformat_compiler_instance();
        bench::install_core();
        tamberlyne_playlists::set_incoming_sort_pattern(pattern);
    });
}

void BM_CachedSortScript(benchmark::State& state) {
    setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(tamberlyne_playlists::get_incoming_sort_script());
}
BENCHMARK(BM_CachedSortScript)->Threads(8)->MinTime(10.0)->UseRealTime();

void BM_CompiledEachCall(benchmark::State& state) {
    setup();
    for (auto _ : state) {
        service_ptr_t<titleformat_object> script;
        titleformat_compiler::get()->compile(script,
                                             tamberlyne_playlists::get_incoming_sort_pattern().c_str());
        benchmark::DoNotOptimize(script);
    }
}
BENCHMARK(BM_CompiledEachCall)->Threads(8)->MinTime(10.0)->UseRealTime();

} // namespace
