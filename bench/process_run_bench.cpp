// Running an outside program with both outputs collected, beside the same
// program started by sh with its output thrown away, in the same run: the
// ratio is what draining the pipes into memory costs.
//
//   build/dev/bench/process_run_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "plugins/video/core/abort.h"
#include "plugins/video/core/process_run.h"

namespace {

// 64 MiB to each output.
const std::string kWriteBoth = "head -c 67108864 /dev/zero; head -c 67108864 /dev/zero >&2";

void ExecuteTrue(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(extbin::ExecuteProcess("/bin/true", {}, *util::abort::never()));
}
BENCHMARK(ExecuteTrue)->Unit(benchmark::kMillisecond);

void ShellTrue(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system("/bin/sh -c /bin/true"));
}
BENCHMARK(ShellTrue)->Unit(benchmark::kMillisecond);

void ExecuteBothPipes64MiB(benchmark::State& state) {
    for (auto _ : state) {
        // Just under the cap: each output stays within 64 MiB.
        auto result = extbin::ExecuteProcess("/bin/sh", {"-c", kWriteBoth}, *util::abort::never());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * 67108864);
}
BENCHMARK(ExecuteBothPipes64MiB)->Unit(benchmark::kMillisecond);

void ShellBothToDevNull64MiB(benchmark::State& state) {
    const std::string command = "/bin/sh -c '" + kWriteBoth + "' >/dev/null 2>&1";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * 67108864);
}
BENCHMARK(ShellBothToDevNull64MiB)->Unit(benchmark::kMillisecond);

} // namespace
