// Picture sniffing on a 20 MB JPEG and a 4 MB PNG beside `identify` of the
// same file (the counter bytes_read shows that only headers are read), and
// MPEG frame headers with their CRC over a ten-minute MP3. The files are made
// once per run in /tmp (convert, sox, lame) and removed at exit.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/anchor.h"
#include "bench/bench_support.h"
#include "foundation/kv/image_info.h"
#include "sdk/input/audio_frame_headers.h"

namespace {


// Measures reading picture dimensions from file headers beside ImageMagick's identify, and walking
// the frames of an MP3 held in memory. The first call of env() makes all input files, and each
// benchmark gives up with an error if any tool failed. The picture benchmarks share picture(),
// which reads through counting_file to learn how many bytes the header reader asked for.
struct environment {
    bench::temp_folder made{"tam-sdk-bench"};
    std::string folder = made.path;
    bool ready = true;
    // The chain stops at the first tool that fails. sox must come before lame, which encodes its
    // WAV; lame's -p adds the CRC that the MPEG benchmark checks.
    environment() {
        // Noise does not compress: the sizes come out near 20 MB and 4 MB.
        ready = bench::run_program({"convert", "-size", "2880x2400", "xc:", "+noise", "Random", "-quality", "100",
                     folder + "/big.jpg"}) == 0 &&
                bench::run_program({"convert", "-size", "850x780", "xc:", "+noise", "Random", folder + "/big.png"}) == 0 &&
                bench::run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", folder + "/long.wav", "synth", "600",
                     "sine", "440"}) == 0 &&
                bench::run_program({"lame", "--silent", "-p", "-b", "192", folder + "/long.wav", folder + "/long.mp3"}) == 0;
    }
};

environment& env() {
    static environment e;
    return e;
}

// A file read through the library's stream interface, counting bytes.
class counting_file : public KV::streamInSeekable {
public:
    explicit counting_file(const std::string& path) : m_file(std::fopen(path.c_str(), "rb")) {}
    ~counting_file() override {
        if (m_file) std::fclose(m_file);
    }
    // Counts the bytes handed to the caller, which is fewer than n at the end of the file. What
    // stdio reads ahead into its own buffer is not counted.
    std::size_t readSome(void* buffer, std::size_t n) override {
        const std::size_t got = std::fread(buffer, 1, n, m_file);
        bytes += got;
        return got;
    }
    std::size_t read(void* buffer, std::size_t n) override { return readSome(buffer, n); }
    // Moves without adding to bytes. fseek would go past the end without complaint, so the step is
    // cut to what is left: skipping 30 from position 90 of a 100-byte file moves 10 and returns
    // 10.
    uint64_t skip(uint64_t n) override {
        const long before = std::ftell(m_file);
        std::fseek(m_file, 0, SEEK_END);
        const long end = std::ftell(m_file);
        const uint64_t step = std::min<uint64_t>(n, static_cast<uint64_t>(end - before));
        std::fseek(m_file, before + static_cast<long>(step), SEEK_SET);
        return step;
    }
    bool canSeek() override { return true; }
    void seek(uint64_t position) override { std::fseek(m_file, static_cast<long>(position), SEEK_SET); }
    uint64_t tell() override { return static_cast<uint64_t>(std::ftell(m_file)); }
    // The reader is told the size is unknown, so it has to find its way from the content alone.
    uint64_t size() override { return unknownSize; }
    uint64_t bytes = 0;

private:
    std::FILE* m_file;
};

void picture(benchmark::State& state, const char* name) {
    if (!env().ready) {
        state.SkipWithError("convert, sox or lame failed");
        return;
    }
    const std::string path = env().folder + "/" + name;
    uint64_t bytes = 0;
    bench::against_anchor(
        state,
        [&] {
            // Opened anew in each pass, so position and count start at zero; bytes keeps the count
            // of the last pass.
            counting_file file(path);
            benchmark::DoNotOptimize(KV::readImageInfo(file));
            bytes = file.bytes;
        },
        [&] { bench::run_program({"identify", "-ping", path}, {}, true); });
    state.counters["bytes_read"] = static_cast<double>(bytes);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void BM_ImageInfoJpeg(benchmark::State& state) {
    picture(state, "big.jpg");
}
BENCHMARK(BM_ImageInfoJpeg)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ImageInfoPng(benchmark::State& state) {
    picture(state, "big.png");
}
BENCHMARK(BM_ImageInfoPng)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MpegHeadersAndCrc(benchmark::State& state) {
    if (!env().ready) {
        state.SkipWithError("convert, sox or lame failed");
        return;
    }
    std::ifstream in(env().folder + "/long.mp3", std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    std::size_t frames = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counter reports the frames of one walk and not their sum.
        frames = 0;
        std::size_t at = 0;
        while (at + 6 <= data.size()) {
            mpeg_audio_header h{};
            // Where no header parses, the walk slides on by one byte until it meets one, which
            // carries it over tags or other data between frames.
            if (!mpeg_audio_parse_header(data.data() + at, h)) {
                ++at;
                continue;
            }
            // A frame cut off by the end of the data is neither checked nor counted.
            if (at + h.frameBytes > data.size()) break;
            if (h.hasCrc) benchmark::DoNotOptimize(mpeg_audio_header_crc(data.data() + at, h));
            ++frames;
            // The walk advances by whole frames: at 192 kbit/s and 44,100 Hz a Layer III frame is
            // 626 or 627 bytes.
            at += h.frameBytes;
        }
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_MpegHeadersAndCrc)->Unit(benchmark::kMillisecond);

} // namespace
