// Time to the first sound of an MP3 station on loopback: icecast2 on
// 127.0.0.1 fed by ffmpeg, opened by the playback engine's decoder front the
// way the engine opens a track (read-ahead hook over the player's HTTP file
// system, then the input manager, which picks the ffmpeg decoder and probes
// the stream), until the front hands out its first decoded chunk; beside
// "ffmpeg -i URL -f null -t 0.1" run as a program, in the same repetitions.
// Counters: ours_ms, peer_ms and ratio (ours over peer) are medians; of ours,
// probe_ms is the median time until the decoder launched ffmpeg (its probe
// done), open_ms until the front reported the track open; probes counts the
// ffprobe runs per open.
//
// The decoder keeps the probe of a web address for an open of the same
// address that follows within seconds: each repetition takes the other of
// two stations, so that every open probes as a first play does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "bench/playback_inputs.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/core/services/async_task_manager.h"
#include "player/filesystems/net/http_filesystem.h"
#include "player/playback/engine/input_helper_ex.h"
#include "player/playback/engine/playback_process.h"
#include "player/playback/engine/playback_settings.h"
#include "player/playback/engine/read_ahead_hook_impl.h"
#include "player/playback/input/input_manager_impl.h"
#include "player/playback/tests/support/input_stack.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "sdk/filesystem/read_ahead_hook.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/service/console.h"

namespace {

// Notes when the decoder launched its decoding process, after its probe.
class launch_clock : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        const std::string_view line(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
        if (line.rfind("Launching ffmpeg:", 0) == 0)
            m_decoder_launched.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    void reset() { m_decoder_launched.store(0); }
    // Seconds from start to the launch; 0 when there was none.
    double seconds_after(std::chrono::steady_clock::time_point start) const {
        const auto at = m_decoder_launched.load();
        if (at == 0) return 0;
        return std::chrono::duration<double>(std::chrono::steady_clock::duration(at) -
                                             start.time_since_epoch())
            .count();
    }

private:
    std::atomic<std::chrono::steady_clock::rep> m_decoder_launched{0};
};

// A profile with the inputs playback has (the PCM input, the ffmpeg decoder
// with an MP3 preset, the standard tag processors), the player's HTTP file
// system, the read-ahead hook and the program's task manager that its
// read-ahead runs on; and two stations, started once for the
// program and stopped with it.
struct environment {
    kvtest::tempFolder servers[2];
    std::vector<std::unique_ptr<kvtest::icecastServer>> stations;
    std::string failure;
    playback_test::scope env;
    playback_test::input_stack stack;
    service_impl_single_t<tlyn::input_manager_impl>& inputs = stack.manager;
    service_impl_single_t<launch_clock> launches;

    environment() {
        auto& core = playback_test::core();
        core.add<input_manager>(service_ptr_t<input_manager>(&inputs));
        bench::add_playback_inputs();
        core.add<tamberlyne_io::filesystem>(new service_impl_t<tamberlyne_io::http_filesystem>());
        core.add<tamberlyne_io::read_ahead_hook>(new service_impl_t<tlyn::read_ahead_hook_impl>());
        // The read-ahead of a web address runs as a task of the program.
        core.add(async_task_manager::class_guid, &async_task_manager_impl::program());
        core.add<console_sink>(service_ptr_t<console_sink>(&launches));
        ::setenv("XDG_CACHE_HOME", (env.folder + "/cache").c_str(), 1);
        ffmpeg_decoder::decodersSet(
            {{"*.MP3", "MP3", "ID3v2+ID3v1", "", ffmpeg_decoder::decoderDesc_t::enabled}});
        try {
            for (const auto& folder : servers)
                stations.push_back(std::make_unique<kvtest::icecastServer>(folder.path(), "Bench Radio"));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // The mounts have just appeared: a few seconds more fill the burst
        // that icecast sends a new listener, as a station long on the air has.
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    // As the program does before it exits, every read-ahead task ends
    // first; the registry lets go of the manager and the inputs before they
    // end.
    ~environment() {
        async_task_manager_impl::program().begin_shutdown_and_wait();
        playback_test::core().reset();
    }
};

environment& shared() {
    static environment e;
    return e;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct first_sound {
    double probe_s = 0; // until the decoder launched ffmpeg
    double open_s = 0;  // until the front reported the track open
    double total_s = 0; // until the first chunk
    bool sounded = false;
    std::string failure; // why the front did not open or decode
};

// What the engine asks of the front when it starts a track: its open flags
// from the playback settings, the file through the read-ahead hook first; no
// track database here to take the decoder's info.
first_sound play_until_first_chunk(environment& e, const std::string& url) {
    tamberlyne_io::abort_callback_impl abort;
    tlyn::input_helper_ex front;
    auto open = std::make_shared<tlyn::input_helper_ex::open_t>();
    open->location = playable_location(url.c_str(), 0);
    using engine = tlyn::playback_process_impl;
    open->params.flags = engine::open_flag_playback;
    if (!tlyn::playback_settings::postprocess()) open->params.flags |= engine::open_flag_no_postprocess;
    if (tlyn::playback_settings::verify_integrity()) open->params.flags |= engine::open_flag_verify_integrity;
    if (!tlyn::playback_settings::accurate_seeking())
        open->params.flags |= engine::open_flag_inaccurate_seeking;
    open->params.onOpened = [](const service_ptr_t<input_decoder>&, const char*,
                               tamberlyne_io::abort_callback&) {};
    open->params.fileHooks.push_back(tlyn::open_for_playback);
    first_sound out;
    e.launches.reset();
    const auto start = std::chrono::steady_clock::now();
    try {
        front.open2(open, abort);
        out.open_s = seconds_since(start);
        out.probe_s = e.launches.seconds_after(start);
        audio_chunk_impl chunk;
        std::list<input_live_info_t> infos;
        double correction = 0;
        out.sounded = front.run(chunk, abort, infos, correction) && chunk.get_sample_count() > 0;
        out.total_s = seconds_since(start);
    } catch (const std::exception& failure) {
        out.failure = failure.what();
    }
    if (!out.sounded && out.failure.empty()) out.failure = "the stream ended before any audio";
    // Stopping the decoder is not part of the start.
    front.close();
    return out;
}

std::size_t probes_launched(const environment& e) {
    return static_cast<std::size_t>(
        std::count_if(e.env.console_lines.begin(), e.env.console_lines.end(),
                      [](const std::string& l) { return l.rfind("Launching ffprobe:", 0) == 0; }));
}

void FirstSoundOfAnMp3StationBesideFfmpeg(benchmark::State& state) {
    environment& e = shared();
    if (!e.failure.empty()) {
        state.SkipWithError(e.failure.c_str());
        return;
    }
    const std::string urls[] = {e.stations[0]->url("/live.mp3"), e.stations[1]->url("/live.mp3")};
    // Once each, untimed: the programs and libraries are in the page cache
    // for every measured run.
    play_until_first_chunk(e, urls[0]);
    bench::run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", urls[1], "-f", "null", "-t", "0.1", "-"},
                       {}, true);
    const std::size_t probes_before = probes_launched(e);
    std::vector<double> ours_s, open_s, probe_s, peer_s;
    std::string failure;
    bool peer_ran = true;
    std::size_t n = 0;
    for (auto _ : state) {
        const std::string& url = urls[++n % 2];
        // Both take the same station; the next repetition takes the other.
        auto start = std::chrono::steady_clock::now();
        peer_ran = peer_ran && bench::run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", url, "-f",
                                                   "null", "-t", "0.1", "-"},
                                                  {}, true) == 0;
        peer_s.push_back(seconds_since(start));
        const first_sound ours = play_until_first_chunk(e, url);
        if (failure.empty()) failure = ours.failure;
        ours_s.push_back(ours.total_s);
        open_s.push_back(ours.open_s);
        probe_s.push_back(ours.probe_s);
        state.SetIterationTime(ours.total_s);
    }
    if (!failure.empty())
        state.SkipWithError(
            (failure + "; the stations said: " + e.stations[0]->diagnostics() + e.stations[1]->diagnostics())
                .c_str());
    if (!peer_ran) state.SkipWithError("ffmpeg failed");
    state.counters["ours_ms"] = median(ours_s) * 1e3;
    state.counters["probe_ms"] = median(probe_s) * 1e3;
    state.counters["open_ms"] = median(open_s) * 1e3;
    state.counters["peer_ms"] = median(peer_s) * 1e3;
    state.counters["ratio"] = median(peer_s) > 0 ? median(ours_s) / median(peer_s) : 0;
    state.counters["probes"] =
        n > 0 ? static_cast<double>(probes_launched(e) - probes_before) / static_cast<double>(n) : 0;
}
BENCHMARK(FirstSoundOfAnMp3StationBesideFfmpeg)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);

} // namespace
