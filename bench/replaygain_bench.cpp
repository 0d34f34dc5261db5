// The ReplayGain meters on ten minutes of sox-made pink noise, 44,100 Hz
// stereo and 96,000 Hz 5.1: the EBU R128 meter with and without true peak
// (factor 4), the classic meter, beside libebur128 (integrated loudness, and
// with true peak) on the same samples and ffmpeg's ebur128 filter with true
// peak on the same file in the same run. Counters: samples per second per
// core (frames x channels). Last, the scan job end to end on twenty
// sox-made FLAC files decoded with libFLAC, on one slot and on every
// hardware thread: the realtime factor (seconds of audio per second).
#include <benchmark/benchmark.h>

#include <FLAC/stream_decoder.h>
#include <ebur128.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "player/playback/dsp/resampler_soxr.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/tools/replaygain/scan_job.h"
#include "player/tools/replaygain/scanner_service.h"

namespace {

// One signal in two forms: the file for ffmpeg and the decoded samples for the meters in this
// process. The samples are interleaved, so the frame count is samples.size() / channels.
struct material {
    std::string file;
    std::vector<double> samples;
    unsigned rate = 0, channels = 0;
    uint32_t mask = 0;
};

// Made once and shared by all meter benchmarks, each of which must test ready before using the
// material: after a failure the samples may be empty and channels 0, by which the callers divide.
struct environment {
    bench::temp_folder made{"tam-replaygain-bench"};
    material stereo, surround;
    bool ready = false;
    // The second material is not attempted if the first fails. Each mask has one bit set per
    // channel: two in 0x3, six in 0x3F.
    environment() { ready = make(stereo, 44100, 2, 0x3) && make(surround, 96000, 6, 0x3F); }
    bool make(material& m, unsigned rate, unsigned channels, uint32_t mask) {
        m.file = made.path + "/in" + std::to_string(rate) + ".wav";
        const std::string raw = m.file + ".f64";
        // -R makes sox repeat the same noise in every run, so results from different runs compare.
        if (bench::run_program({"sox", "-R", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels),
                                "-b", "24", m.file, "synth", "600", "pinknoise", "vol", "0.3"},
                               {}, true) != 0)
            return false;
        if (bench::run_program({"sox", m.file, "-t", "raw", "-e", "floating-point", "-b", "64", raw}, {},
                               true) != 0)
            return false;
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Eight bytes per sample: ten minutes of stereo are 600 x 44,100 x 2 = 52,920,000 samples,
        // or 423,360,000 bytes. They can be copied as they are because sox writes raw data in the
        // machine's own byte order.
        m.samples.resize(bytes.size() / 8);
        std::memcpy(m.samples.data(), bytes.data(), m.samples.size() * 8);
        m.rate = rate;
        m.channels = channels;
        m.mask = mask;
        return true;
    }
};

environment& env() {
    static environment e;
    return e;
}

const material& pick(int which) {
    return which == 0 ? env().stereo : env().surround;
}

// Feeds the whole material to one of our meters in blocks of 4,096 frames, as oracle does for
// libebur128, so that both sides do the same work per call.
void scan(benchmark::State& state, bool classic, bool true_peak) {
    if (!env().ready) return state.SkipWithError("sox failed");
    const material& m = pick(static_cast<int>(state.range(0)));
    rg_meter_settings settings;
    settings.classic_mode = classic;
    settings.downsample = false;
    settings.true_peak = true_peak;
    settings.true_peak_factor = 4;
    // The source rate is ignored: the resampler is given only its target rate, and each call makes
    // a new one.
    settings.make_resampler = [](unsigned, unsigned target) -> service_ptr_t<dsp> {
        return new service_impl_t<soxr_resampler_dsp>(target, 1.0f);
    };
    const std::size_t frames = m.samples.size() / m.channels;
    for (auto _ : state) {
        // A new instance for every pass, so that no loudness is carried over from the pass before.
        auto instance = rg_scan_instance_create(settings, 3);
        audio_chunk_impl chunk;
        for (std::size_t first = 0; first < frames; first += 4096) {
            // The last block is cut to what is left: 26,460,000 stereo frames are 6,459 whole
            // blocks and one of 3,936 frames.
            const std::size_t n = std::min<std::size_t>(4096, frames - first);
            // first counts frames and the samples are interleaved, so the offset is multiplied by
            // the channel count.
            audio_chunk_set_data(chunk, m.samples.data() + first * m.channels, n,
                                 {m.rate, m.channels, m.mask});
            instance->process_chunk(chunk);
        }
        benchmark::DoNotOptimize(instance->finalize()->get_gain());
    }
    // The value given is for one pass; this flag multiplies it by the number of passes and divides
    // by the measured time.
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(m.samples.size()),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_R128(benchmark::State& s) {
    scan(s, false, false);
}
void BM_R128TruePeak(benchmark::State& s) {
    scan(s, false, true);
}
void BM_Classic(benchmark::State& s) {
    scan(s, true, false);
}

// mode picks what libebur128 works out. It measures true peaks while frames are added, so that
// cost is in the time although only the loudness is read.
void oracle(benchmark::State& state, int mode) {
    if (!env().ready) return state.SkipWithError("sox failed");
    const material& m = pick(static_cast<int>(state.range(0)));
    const std::size_t frames = m.samples.size() / m.channels;
    for (auto _ : state) {
        // The state gathers loudness over its whole life, so each pass makes and destroys its own.
        ebur128_state* st = ebur128_init(m.channels, m.rate, mode);
        for (std::size_t first = 0; first < frames; first += 4096)
            ebur128_add_frames_double(st, m.samples.data() + first * m.channels,
                                      std::min<std::size_t>(4096, frames - first));
        double out = 0;
        ebur128_loudness_global(st, &out);
        benchmark::DoNotOptimize(out);
        ebur128_destroy(&st);
    }
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(m.samples.size()),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}
void BM_Libebur128(benchmark::State& s) {
    oracle(s, EBUR128_MODE_I);
}
void BM_Libebur128TruePeak(benchmark::State& s) {
    oracle(s, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
}

// Wall time of the whole program, decoding included.
void BM_FfmpegTruePeak(benchmark::State& state) {
    if (!env().ready) return state.SkipWithError("sox failed");
    const material& m = pick(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bench::run_program(
            {"ffmpeg", "-nostats", "-i", m.file, "-af", "ebur128=peak=true", "-f", "null", "-"}, {}, true);
        // The work happens in a child process, whose CPU time this one's clock does not see, so
        // the pass reports its own wall time; UseManualTime at the registration makes the library
        // use it.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(m.samples.size()),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

// Argument 0: 44,100 Hz stereo; 1: 96,000 Hz 5.1.
BENCHMARK(BM_R128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_R128TruePeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Classic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libebur128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libebur128TruePeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegTruePeak)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The scan job end to end ----

struct flac_set {
    bench::temp_folder made{"tam-replaygain-job-bench"};
    std::vector<std::string> files;
    double seconds = 0;
    bool ready = true;
    flac_set() {
        for (int i = 0; i < 20 && ready; ++i) {
            const std::string file = made.path + "/t" + std::to_string(i) + ".flac";
            // The level rises from 0.10 for the first file to 0.48 for the last, so the tracks
            // differ in loudness.
            ready = bench::run_program({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth",
                                        "60", "pinknoise", "vol", std::to_string(0.1 + 0.02 * i)},
                                       {}, true) == 0;
            files.push_back(file);
            seconds += 60;
        }
    }
};

flac_set& flacs() {
    static flac_set set;
    return set;
}

// A FLAC file decoded by libFLAC into chunks of one frame each.
class flac_decoder : public rg_track_decoder {
public:
    // libFLAC keeps this pointer and hands it back to the callbacks, so the decoder must not be
    // moved or copied while it is in use.
    explicit flac_decoder(const std::string& path) : m_decoder(FLAC__stream_decoder_new()) {
        if (FLAC__stream_decoder_init_file(m_decoder, path.c_str(), &write, nullptr, &error, this) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK)
            throw std::runtime_error("FLAC decoder init failed");
    }
    ~flac_decoder() override { FLAC__stream_decoder_delete(m_decoder); }
    // Each call gives the samples of one FLAC frame, and false means the end of the file.
    // process_single reaches back into write(), which fills m_samples before it returns.
    bool run(audio_chunk& chunk, tamberlyne_io::abort_callback&) override {
        m_samples.clear();
        // A step may read only metadata, as the first one does, and leave no samples, so it is
        // repeated until some arrive or the stream ends.
        while (m_samples.empty()) {
            if (FLAC__stream_decoder_get_state(m_decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) return false;
            if (!FLAC__stream_decoder_process_single(m_decoder)) throw std::runtime_error("FLAC decoding failed");
        }
        // The chunk wants frames, not samples: a stereo block of 8,192 samples is 4,096 frames.
        // Two channels get mask 0x3, any other count gets 0x4.
        audio_chunk_set_data(chunk, m_samples.data(), m_samples.size() / m_channels,
                             {m_rate, m_channels, m_channels == 2 ? 0x3u : 0x4u});
        return true;
    }

private:
    // Called by libFLAC with one array per channel; the samples are appended frame by frame, which
    // is the interleaved order that run() passes on. Rate and channel count are taken from each
    // frame, so run() reads them only after this.
    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* data) {
        auto* self = static_cast<flac_decoder*>(data);
        self->m_rate = frame->header.sample_rate;
        self->m_channels = frame->header.channels;
        // Scales by the full range of the sample size: at 16 bits by 1/32768, so that -32768
        // becomes -1.0 and 32767 just under 1.
        const double scale = 1.0 / double(1u << (frame->header.bits_per_sample - 1));
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            for (unsigned c = 0; c < self->m_channels; ++c)
                self->m_samples.push_back(buffer[c][i] * scale);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    FLAC__StreamDecoder* m_decoder;
    std::vector<double> m_samples;
    unsigned m_rate = 44100, m_channels = 2;
};

// Stands in for the player around a scan job: it opens the decoders and queues the calls meant for
// the main thread, which run_until_ended then runs on the benchmark's thread.
class bench_host : public rg_scan_host {
public:
    // hardware_concurrency may return 0 when the number is not known, so at least one thread is
    // reported.
    unsigned hardware_threads() override { return std::max(1u, std::thread::hardware_concurrency()); }
    // Matches the length of the files that flac_set makes.
    double nominal_length(const metadb_handle_ptr&) override { return 60; }
    std::string display_path(const metadb_handle_ptr& t) override { return t->get_location().get_path(); }
    bool parallel_reading_slow(const metadb_handle_ptr&) override { return false; }
    std::unique_ptr<rg_track_decoder> open(const metadb_handle_ptr& t, std::size_t,
                                           tamberlyne_io::abort_callback&) override {
        return std::make_unique<flac_decoder>(t->get_location().get_path());
    }
    replaygain_scan_instance::ptr make_scanner() override { return rg_scan_instance_create(rg_meter_settings{}, 3); }
    // May be called from any worker, so the queue is only touched under the lock.
    void post_to_main(std::function<void()> call) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back(std::move(call));
        m_wake.notify_all();
    }
    double now_seconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void console(const std::string&) override {}
    void show_results(const std::vector<replaygain_track_result>& results, bool, double, double, bool) override {
        // Failures are only counted here; the benchmark looks at the count after the job and
        // reports an error, so that a job cut short by bad files does not pass for a fast one.
        for (const auto& r : results)
            failed += r.succeeded ? 0 : 1;
    }
    void update_tags(const std::vector<metadb_handle_ptr>&, service_ptr_t<file_info_filter>) override {}
    void job_ended() override { ended = true; }

    // Runs the workers' reports on this thread until the job has ended.
    void run_until_ended() {
        // ended is a plain flag that is tested only between calls, so it must be set by one of the
        // queued calls. Set from another thread, it could leave this loop waiting on an empty
        // queue.
        while (!ended) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                // Testing the queue covers both a wake-up without cause and a call posted before
                // the wait began.
                m_wake.wait(hold, [&] { return !m_queue.empty(); });
                // The call is taken out under the lock but run after it is released, because it
                // may itself post another, which would block on a lock still held. Taking from the
                // front keeps the order of posting.
                call = std::move(m_queue.front());
                m_queue.erase(m_queue.begin());
            }
            call();
        }
    }
    bool ended = false;
    int failed = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::function<void()>> m_queue;
};

// Argument: the slot count (0: every hardware thread).
void BM_ScanJobFlac(benchmark::State& state) {
    if (!flacs().ready) return state.SkipWithError("sox failed");
    for (auto _ : state) {
        // Declared before the process that refers to it, so it is destroyed after it.
        bench_host host;
        rg_scan_job job;
        for (const auto& f : flacs().files)
            job.tracks.push_back(metadb_handle_create(playable_location(f.c_str(), 0)));
        // One entry per track, and only the last is 1, so the twenty tracks form a single album.
        job.album_ends.assign(job.tracks.size(), 0);
        job.album_ends.back() = 1;
        rg_scan_settings settings;
        settings.thread_count = state.range(0);
        replaygain_process process(std::move(job), host, settings);
        // Only a job that has started is waited for; without one, nothing would set ended and the
        // wait would not finish.
        if (process.start()) host.run_until_ended();
        if (host.failed > 0) return state.SkipWithError("a track failed");
    }
    // Seconds of audio per second of wall time: a pass of 2 s over the 1,200 s of audio gives 600.
    state.counters["realtime_factor"] =
        benchmark::Counter(flacs().seconds, benchmark::Counter::kIsIterationInvariantRate);
}
// The decoding and metering run on the job's threads, so wall time is what shows the gain from
// more slots.
BENCHMARK(BM_ScanJobFlac)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
