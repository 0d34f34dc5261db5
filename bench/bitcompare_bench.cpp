// The bit-compare pair comparison on two 10-minute stereo files, identical
// and shifted by 100 frames, beside sox mixing one file with the other
// inverted and measuring the result ("sox -m a.wav -v -1 b.wav -n stats") on
// the same files. The decoded samples are loaded once; the comparison reads
// them from memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "foundation/kv/stream.h"
#include "player/tools/bitcompare/pair_compare.h"

namespace {

// Builds the two WAV files with sox once, on the first call of shared_files(), and also keeps
// their decoded samples in memory. compare() runs the pair comparison through memory_host, which
// serves those samples by path, so neither decoding nor disk reads enter its time. sox_stats()
// works on the WAV files themselves and starts a new process in each iteration. The folder is
// removed when the program ends.
struct files {
    std::string folder, a, b;
    std::map<std::string, std::string> decoded; // path -> 64-bit float samples
    files() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // string literal.
        char name[] = "/tmp/tam_bitcompare_bench_XXXXXX";
        folder = mkdtemp(name);
        a = folder + "/a.wav";
        b = folder + "/b.wav";
        bench::run_program(
            {"sox", "-r", "44100", "-c", "2", "-b", "16", "-n", a, "synth", "600", "pinknoise"}, {}, true);
        // Puts 100 frames of silence in front, so frame n of a is frame n + 100 of b and b is 100
        // frames longer.
        bench::run_program({"sox", a, b, "pad", "100s"}, {}, true);
        for (const std::string& path : {a, b}) {
            std::string bytes;
            FILE* pipe = popen(("sox '" + path + "' -t f64 -").c_str(), "r");
            char buffer[1 << 16];
            // Samples contain zero bytes, so each block is appended by its count. One file comes
            // to 600 * 44100 * 2 * 8 = 423,360,000 bytes.
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                bytes.append(buffer, got);
            pclose(pipe);
            decoded[path] = std::move(bytes);
        }
    }
    ~files() { std::filesystem::remove_all(folder); }
};

files& shared_files() {
    static files made;
    return made;
}

class memory_host final : public bitcompare::bitcompare_host {
public:
    std::size_t pairCount() override { return 1; }
    double pairLength(std::size_t) override { return 600; }
    void trackA(bitcompare::trackSpec&, std::size_t) override {}
    void trackB(bitcompare::trackSpec&, std::size_t) override {}
    void beginPair(std::size_t) override {}
    void addComparedSeconds(double) override {}
    void describeTrack(std::string& out, const bitcompare::trackSpec& track) override {
        out = bitcompare::describeTrackSpec(track);
    }
    void reportOffset(std::size_t, int32_t) override {}
    opened openTrack(const bitcompare::trackSpec& track, bitcompare::decodeProblemLog&) override {
        const std::string& bytes = shared_files().decoded.at(track.at("location"));
        opened out;
        // The bytes belong to the static map, which outlives the stream. In the identical case
        // both tracks name the same path, and each gets a stream of its own over the same bytes.
        out.stream = std::make_unique<KV::streamInMemory>(bytes.data(), bytes.size());
        out.format = {44100, 3, 2};
        return out;
    }
    void setProgress(double) override {}
};

void compare(benchmark::State& state, bool shifted) {
    // Fetched before the loop, so that making and decoding the files is not timed.
    files& f = shared_files();
    memory_host host;
    for (auto _ : state) {
        std::string text;
        std::vector<bitcompare::trackSpec> problems;
        bitcompare::pairProgress progress;
        progress.host = &host;
        const auto r = bitcompare::bitcompare_pair(text, {{"location", f.a}},
                                                   {{"location", shifted ? f.b : f.a}}, progress, problems);
        benchmark::DoNotOptimize(r);
    }
}

void BM_PairIdentical(benchmark::State& state) {
    compare(state, false);
}
void BM_PairShifted100(benchmark::State& state) {
    compare(state, true);
}

void sox_stats(benchmark::State& state, bool shifted) {
    files& f = shared_files();
    for (auto _ : state)
        bench::run_program({"sox", "-m", f.a, "-v", "-1", shifted ? f.b : f.a, "-n", "stats"}, {}, true);
}
void BM_SoxStatsIdentical(benchmark::State& state) {
    sox_stats(state, false);
}
void BM_SoxStatsShifted100(benchmark::State& state) {
    sox_stats(state, true);
}

// A fixed count of three replaces the library's own search for an iteration count, which keeps
// these long runs short.
BENCHMARK(BM_PairIdentical)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SoxStatsIdentical)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PairShifted100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SoxStatsShifted100)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
