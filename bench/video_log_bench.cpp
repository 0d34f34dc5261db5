// The video plug-in's log under load: records from 8 threads with 10 hidden
// texts, into memory and a file, beside sed applying the same substitutions
// to the same lines in the same run; and the save and load of the whole
// settings catalogue as the component's configuration stream.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/test_core_api.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kThreads = 8;

std::string hidden_text(int i) {
    return "secret-" + std::to_string(i) + "-token";
}

std::string line_text(int i) {
    return "request " + std::to_string(i) + " with " + hidden_text(i % 10) + " and some more text after it";
}

std::string temp_dir() {
    char pattern[] = "/tmp/tam_video_bench_XXXXXX";
    return ::mkdtemp(pattern);
}

// The profile path is set before the core is published through g_core_api, so code that finds the
// core there also finds its folder.
tam_testing::test_core_api& core() {
    static tam_testing::test_core_api* api = [] {
        auto* made = new tam_testing::test_core_api(service_factory_base::list_head());
        made->profile_path = temp_dir();
        g_core_api = made;
        return made;
    }();
    return *api;
}

void BM_LogMemoryAndFile(benchmark::State& state) {
    core();
    util::log::LogImpl& log = util::log::TheLog();
    log.install();
    // The ten texts are registered once, ahead of the threads and the timed loop, so they apply to
    // the records of every iteration.
    for (int i = 0; i < 10; ++i) log.hide(hidden_text(i));
    const std::string dir = temp_dir();
    for (auto _ : state) {
        log.startFile(dir + "/bench.log");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                // Thread t writes records t, t + 8, t + 16 and so on, so the threads share no
                // counter. With 100000 records and 8 threads each one writes 12500, and no number
                // is written twice.
                for (int i = t; i < kRecords; i += kThreads) util::log::Logger(util::log::Severity::info) << line_text(i);
            });
        }
        // The threads are joined before the file is stopped, so each record has been issued while
        // the file was still open for logging.
        for (auto& th : threads) th.join();
        log.stopFile();
        ::unlink((dir + "/bench.log").c_str());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LogMemoryAndFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same lines and substitutions through sed, as a yardstick.
void BM_SedSameSubstitutions(benchmark::State& state) {
    const std::string dir = temp_dir();
    {
        // The inner block closes the stream, and so flushes it, before sed opens the file.
        std::ofstream in(dir + "/in.txt");
        for (int i = 0; i < kRecords; ++i) in << "tam_deridod: " << line_text(i) << '\n';
    }
    std::string script;
    // Each rule deletes one hidden text wherever it occurs, as in "s/secret-0-token//g;". The
    // texts hold no slash and no character special to sed, so they need no escaping.
    for (int i = 0; i < 10; ++i) script += "s/" + hidden_text(i) + "//g;";
    const std::string command = "sed -e '" + script + "' " + dir + "/in.txt > " + dir + "/out.txt";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("sed failed");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SedSameSubstitutions)->Unit(benchmark::kMillisecond)->UseRealTime();

// A growing byte string that is both ends of the stream: write appends at the end, read moves pos
// forward from the start, and neither disturbs the other.
class Buffer final : public tamberlyne_io::stream_reader, public tamberlyne_io::stream_writer {
public:
    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        // A read near the end is cut to what is left: with 10 bytes remaining, asking for 16
        // returns 10, and the next read returns 0.
        const std::size_t n = std::min(bytes, data.size() - pos);
        std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        return n;
    }
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        data.append(static_cast<const char*>(buffer), bytes);
    }
    std::string data;
    std::size_t pos = 0;
};

void BM_CatalogueSaveAndLoad(benchmark::State& state) {
    core();
    settings::net_proxy_port.set(3128);
    settings::net_user_agent.set("agent");
    settings::ytdl_filter.set("allow all\r\n");
    settings::net_proxy_pass.set("password");
    for (auto _ : state) {
        // Begins empty with pos at 0, so read_config gets exactly what write_config has just
        // written. A kept buffer would grow with each iteration.
        Buffer b;
        deridod_sdk::the_client().write_config(&b, tamberlyne_io::g_abort_dummy);
        deridod_sdk::the_client().read_config(&b, tamberlyne_io::g_abort_dummy);
        benchmark::DoNotOptimize(b.data);
    }
}
BENCHMARK(BM_CatalogueSaveAndLoad)->Unit(benchmark::kMicrosecond);

} // namespace
