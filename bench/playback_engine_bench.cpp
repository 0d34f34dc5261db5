// The real-time factor of the playback engine's pipeline on a 10-minute
// stereo file made by sox (and encoded by flac, lame, opusenc and oggenc): decoded
// on the decoder front's thread, run through the output stage's DSP chain
// into the null output, the way the engine's loop drives them; beside ffmpeg
// decoding the same file into its null output in the same run ("ratio", ours
// over ffmpeg's whole process). ffmpeg's start, probe and exit are timed
// apart on a 0.1-second file of the same format ("anchor_start_ms"), so that
// "ratio_work" compares the decoding work alone, like with like: both sides
// decode the same bytes in one process that is already running. ffmpeg's own
// Opus and Vorbis decoders are not the libraries ours stand on, so those two
// are also timed beside ffmpeg decoding through the same library
// ("ratio_work_same_library"). Each compressed format's floor is the
// library ours stands on called directly on the same file into a buffer it
// drops ("floor_ms", "ratio_floor": ours over it): libFLAC, libsndfile for
// MP3, and for Opus and Vorbis the codec library through the Ogg reader our
// decoder uses (its packets demuxed by libogg), without the engine. Every side is checked to take the whole
// track: ours and the floor count its samples, ffmpeg's run must succeed.
// CPU time (of every thread of ours, of ffmpeg's process) stands beside the
// wall time: "cpu_ms", "anchor_cpu_ms", "anchor_start_cpu_ms" and
// "ratio_cpu_work", ours over ffmpeg's less its start. The WAV goes through
// the PCM input, FLAC, MP3, Opus and Vorbis through the standard input's
// in-process decoders (the ffmpeg decoder plug-in is installed beside them,
// as in the player). The null output runs on a clock that leaps ahead, so
// that it always takes more: the figure is the pipeline's, not the device's
// pace.
#include <benchmark/benchmark.h>

#include <FLAC/stream_decoder.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "bench/anchor.h"
#include "bench_support.h"
#include "bench/playback_inputs.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/ogg/ogg_source.h"
#include "player/filesystems/file_lock_manager.h"
#include "player/playback/engine/input_helper_ex.h"
#include "player/playback/engine/output_stage.h"
#include "player/playback/engine/tests/support/null_output_env.h"
#include "player/playback/engine/tests/support/recording_output.h"
#include "player/playback/input/input_manager_impl.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/tests/support/input_stack.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/input-std/codec_file_input.h"

namespace {

constexpr double track_seconds = 600;

// Each reading is an hour after the last: the null output never fills.
class leaping_clock final : public tlyn::output_clock {
public:
    uint64_t now_ms() override { return m_now.fetch_add(3600 * 1000) + 3600 * 1000; }
    bool wait_until(std::condition_variable&, std::unique_lock<std::mutex>&, uint64_t,
                    const std::function<bool()>& done) override {
        return done();
    }

private:
    std::atomic<uint64_t> m_now{1000};
};

// A profile with the PCM input, the standard input's decoders, the ffmpeg
// decoder, the file lock manager and the null output as the configured
// output, and the 10-minute file in it as WAV, FLAC, Opus and Vorbis, each
// beside a 0.1-second file of its format.
struct environment {
    playback_test::scope env;
    playback_test::input_stack stack;
    service_impl_single_t<tlyn::input_manager_impl>& inputs = stack.manager;
    service_impl_single_t<output_manager_impl> outputs;
    leaping_clock clock;
    std::string path;
    struct encoded {
        std::string file, start_file;
        std::size_t frames = 0;
    };
    std::map<std::string, encoded> formats;
    bool made = false;

    environment() {
        auto& core = playback_test::core();
        core.add<input_manager>(service_ptr_t<input_manager>(&inputs));
        bench::add_playback_inputs();
        core.add<input_entry>(service_ptr_t<input_entry>(new service_impl_t<input_std::codec_file_input>()));
        ::setenv("XDG_CACHE_HOME", (env.folder + "/cache").c_str(), 1);
        ffmpeg_decoder::decodersSet({{"*.FLAC", "FLAC", "", "", ffmpeg_decoder::decoderDesc_t::enabled},
                                     {"*.OGG", "Ogg Vorbis", "", "", ffmpeg_decoder::decoderDesc_t::enabled},
                                     {"*.OPUS", "Opus", "", "", ffmpeg_decoder::decoderDesc_t::enabled},
                                     {"*.MP3", "MP3", "", "", ffmpeg_decoder::decoderDesc_t::enabled}});
        core.add<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get());
        engine_test::install_null_output(env, outputs, clock);
        path = env.folder + "/x.wav";
        // Opus decodes at 48 kHz: its source is made at that rate.
        const std::string wav48 = env.folder + "/x48.wav", short44 = env.folder + "/s.wav",
                          short48 = env.folder + "/s48.wav";
        made = true;
        for (const auto& [wav, rate, seconds] :
             {std::tuple{path, "44100", track_seconds}, std::tuple{wav48, "48000", track_seconds},
              std::tuple{short44, "44100", 0.1}, std::tuple{short48, "48000", 0.1}})
            made = made && bench::run_program({"sox", "-n", "-r", rate, "-c", "2", "-b", "16", wav, "synth",
                                               std::to_string(seconds), "pinknoise", "vol", "0.5"},
                                              {}, true) == 0;
        formats["wav"] = {path, short44, static_cast<std::size_t>(track_seconds * 44100)};
        const auto encode = [&](const std::string& name, const std::string& wav, const std::string& shorter,
                                unsigned rate, const std::vector<std::string>& command) {
            encoded e{env.folder + "/x." + name, env.folder + "/s." + name,
                      static_cast<std::size_t>(track_seconds * rate)};
            for (const auto& [in, out] : {std::pair{wav, e.file}, std::pair{shorter, e.start_file}}) {
                std::vector<std::string> args = command;
                for (auto& a : args)
                    a = a == "$in" ? in : a == "$out" ? out : a;
                made = made && bench::run_program(args, {}, true) == 0;
            }
            formats[name] = e;
        };
        encode("flac", path, short44, 44100, {"flac", "-s", "-f", "-o", "$out", "$in"});
        encode("mp3", path, short44, 44100, {"lame", "--quiet", "-b", "192", "$in", "$out"});
        encode("opus", wav48, short48, 48000, {"opusenc", "--quiet", "--bitrate", "128", "$in", "$out"});
        encode("ogg", path, short44, 44100, {"oggenc", "-Q", "-q", "5", "-o", "$out", "$in"});
    }
    // The registry lets go of the managers before they end.
    ~environment() { playback_test::core().reset(); }
};

environment& shared() {
    static environment e;
    return e;
}

// One pass of the file through the pipeline; the samples the output took.
std::size_t play_through(environment& e, const std::string& file) {
    engine_test::recording_callback callback;
    tamberlyne_io::abort_callback_impl abort;
    tlyn::input_helper_ex front;
    tlyn::output_stage stage(callback, e.clock);
    stage.open_for_run(abort);
    auto open = std::make_shared<tlyn::input_helper_ex::open_t>();
    open->location = playable_location(file.c_str(), 0);
    open->params.flags = input_flag_playback;
    open->params.onOpened = [](const service_ptr_t<input_decoder>&, const char*, abort_callback&) {};
    front.open2(open, abort);
    audio_chunk_impl chunk;
    std::list<input_live_info_t> infos;
    double correction = 0;
    while (front.run(chunk, abort, infos, correction)) {
        stage.push_chunk_taking(chunk, abort);
        while (!stage.write(abort)) {
        }
        infos.clear();
    }
    stage.end_of_track(abort);
    stage.end_of_stream(abort);
    stage.write(abort);
    front.close();
    stage.shutdown(false);
    return callback.data_samples;
}

// CPU seconds of this process (every thread) or of its waited children.
double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The floors: the library alone, decoding the whole file into a buffer it
// drops; the frames decoded.
std::size_t libflac_alone(const std::string& file) {
    struct counted {
        std::size_t frames = 0;
    } count;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                          void* data) {
        static_cast<counted*>(data)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_file(decoder, file.c_str(), write, nullptr, error, &count) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return count.frames;
}

std::size_t libsndfile_alone(const std::string& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) return 0;
    std::vector<float> buffer(4096 * static_cast<std::size_t>(info.channels));
    std::size_t frames = 0;
    for (sf_count_t n; (n = sf_readf_float(f, buffer.data(), 4096)) > 0;)
        frames += static_cast<std::size_t>(n);
    sf_close(f);
    return frames;
}

std::size_t ogg_reader_alone(const std::string& file) {
    auto stream = std::make_shared<SeekableInputStream>(file);
    auto chains = std::make_shared<OggChainList>();
    OggSource::scanChains(*stream, chains.get());
    stream->seek(0, SEEK_SET);
    OggSource source(stream, chains, 0);
    const std::size_t channels = source.getSampleFormat().mChannelsPerFrame;
    std::vector<float> buffer(4096 * channels);
    std::size_t frames = 0;
    for (std::size_t n; (n = source.readSamples(buffer.data(), 4096)) > 0;)
        frames += n;
    return frames;
}

// decoder: ffmpeg's decoder by name ("libopus"), or "" for its default one.
bool ffmpeg_to_null(const std::string& file, const std::string& decoder = "") {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin"};
    if (!decoder.empty()) args.insert(args.end(), {"-c:a", decoder});
    args.insert(args.end(), {"-i", file, "-f", "null", "-"});
    return bench::run_program(args, {}, true) == 0;
}

// same_library: ffmpeg's wrapper of the codec library our decoder uses, when
// its own decoder is another ("ratio_work_same_library": ours over ffmpeg
// decoding through that library, its start less). floor: the library ours
// stands on, called directly ("ratio_floor").
void pipeline_beside_ffmpeg(benchmark::State& state, const char* format, const char* same_library = "",
                            std::size_t (*floor)(const std::string&) = nullptr) {
    environment& e = shared();
    if (!e.made) {
        state.SkipWithError("sox or an encoder could not make the files");
        return;
    }
    const environment::encoded& f = e.formats.at(format);
    bool whole = true, ffmpeg_ran = true, floor_whole = true;
    double start_total = 0, library_total = 0, floor_total = 0;
    double cpu_total = 0, anchor_cpu_total = 0, start_cpu_total = 0;
    int starts = 0;
    using clock = std::chrono::steady_clock;
    const auto since = [](clock::time_point start) {
        return std::chrono::duration<double>(clock::now() - start).count();
    };
    bench::against_anchor(
        state,
        [&] {
            const double cpu = cpu_seconds(RUSAGE_SELF);
            whole = whole && play_through(e, f.file) == f.frames;
            cpu_total += cpu_seconds(RUSAGE_SELF) - cpu;
        },
        [&] {
            const double cpu = cpu_seconds(RUSAGE_CHILDREN);
            ffmpeg_ran = ffmpeg_ran && ffmpeg_to_null(f.file);
            anchor_cpu_total += cpu_seconds(RUSAGE_CHILDREN) - cpu;
        },
        // ffmpeg's own start, probe and exit, on the short file.
        [&] {
            auto start = clock::now();
            const double cpu = cpu_seconds(RUSAGE_CHILDREN);
            ffmpeg_ran = ffmpeg_ran && ffmpeg_to_null(f.start_file);
            start_total += since(start);
            start_cpu_total += cpu_seconds(RUSAGE_CHILDREN) - cpu;
            ++starts;
            if (floor) {
                start = clock::now();
                floor_whole = floor_whole && floor(f.file) == f.frames;
                floor_total += since(start);
            }
            if (!*same_library) return;
            start = clock::now();
            ffmpeg_ran = ffmpeg_ran && ffmpeg_to_null(f.file, same_library);
            library_total += since(start);
        });
    if (!whole) state.SkipWithError("the output did not take the whole track");
    if (!ffmpeg_ran) state.SkipWithError("ffmpeg failed");
    if (!floor_whole) state.SkipWithError("the library alone did not decode the whole track");
    const double start_ms = starts ? start_total / starts * 1e3 : 0;
    const double anchor_ms = state.counters["anchor_ms"];
    const double ours_ms = state.counters["ratio"] * anchor_ms;
    const double n = static_cast<double>(state.iterations());
    state.counters["anchor_start_ms"] = start_ms;
    // Ours over ffmpeg's whole run less its start.
    state.counters["ratio_work"] =
        anchor_ms > start_ms ? state.counters["ratio"] * anchor_ms / (anchor_ms - start_ms) : 0;
    if (n > 0 && starts) {
        const double cpu_ms = cpu_total / n * 1e3, anchor_cpu_ms = anchor_cpu_total / n * 1e3,
                     start_cpu_ms = start_cpu_total / starts * 1e3;
        state.counters["cpu_ms"] = cpu_ms;
        state.counters["anchor_cpu_ms"] = anchor_cpu_ms;
        state.counters["anchor_start_cpu_ms"] = start_cpu_ms;
        state.counters["ratio_cpu_work"] = anchor_cpu_ms > start_cpu_ms ? cpu_ms / (anchor_cpu_ms - start_cpu_ms) : 0;
    }
    if (floor && starts) {
        const double floor_ms = floor_total / starts * 1e3;
        state.counters["floor_ms"] = floor_ms;
        state.counters["ratio_floor"] = floor_ms > 0 ? ours_ms / floor_ms : 0;
    }
    if (*same_library && starts) {
        const double library_ms = library_total / starts * 1e3;
        state.counters["same_library_ms"] = library_ms;
        state.counters["ratio_work_same_library"] = library_ms > start_ms ? ours_ms / (library_ms - start_ms) : 0;
    }
}

void BM_EnginePipelineWavBesideFfmpeg(benchmark::State& state) {
    pipeline_beside_ffmpeg(state, "wav");
}
BENCHMARK(BM_EnginePipelineWavBesideFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EnginePipelineFlacBesideFfmpeg(benchmark::State& state) {
    pipeline_beside_ffmpeg(state, "flac", "", libflac_alone);
}
BENCHMARK(BM_EnginePipelineFlacBesideFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EnginePipelineMp3BesideFfmpeg(benchmark::State& state) {
    pipeline_beside_ffmpeg(state, "mp3", "", libsndfile_alone);
}
BENCHMARK(BM_EnginePipelineMp3BesideFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EnginePipelineOpusBesideFfmpeg(benchmark::State& state) {
    pipeline_beside_ffmpeg(state, "opus", "libopus", ogg_reader_alone);
}
BENCHMARK(BM_EnginePipelineOpusBesideFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EnginePipelineVorbisBesideFfmpeg(benchmark::State& state) {
    pipeline_beside_ffmpeg(state, "ogg", "libvorbis", ogg_reader_alone);
}
BENCHMARK(BM_EnginePipelineVorbisBesideFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
