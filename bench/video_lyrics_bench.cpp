// The LRC text of a SubRip file of 100,000 cues (made by ffmpeg from a
// WebVTT file), as the lyrics source gives it to a lyrics component, beside
// ffmpeg writing the same file as LRC.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "plugins/video/inet/media/subtitle_list.h"

namespace {

constexpr int kCues = 100000;

// The folder with subs.srt; made once per run, removed at its end.
class Fixture {
public:
    Fixture() {
        char pattern[] = "/tmp/tam_video_lyrics_bench_XXXXXX";
        if (!::mkdtemp(pattern)) return;
        m_made = pattern;
        std::ofstream vtt(m_made + "/subs.vtt", std::ios::binary);
        vtt << "WEBVTT\n\n";
        const auto stamp = [](long ms) {
            char text[32];
            std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60,
                          ms / 1000 % 60, ms % 1000);
            return std::string(text);
        };
        for (long i = 0; i < kCues; ++i)
            vtt << stamp(i * 200) << " --> " << stamp(i * 200 + 150) << "\ncue number " << i << "\n\n";
        vtt.close();
        const std::string convert = "ffmpeg -v error -y -i '" + m_made + "/subs.vtt' '" + m_made + "/subs.srt'";
        if (std::system(convert.c_str()) == 0) m_dir = m_made;
    }
    ~Fixture() {
        if (!m_made.empty()) std::filesystem::remove_all(m_made);
    }
    // Empty when the fixture could not be made.
    const std::string& dir() const { return m_dir; }

private:
    std::string m_made;
    std::string m_dir;
};

const std::string& fixture() {
    static const Fixture made;
    return made.dir();
}

void BM_LrcOfSrt100k(benchmark::State& state) {
    if (fixture().empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    const std::string path = fixture() + "/subs.srt";
    for (auto _ : state) {
        SubtitleList cues;
        if (!cues.LoadSrtFile(path)) state.SkipWithError("the file did not load");
        std::string lrc;
        cues.ToLrc(lrc);
        benchmark::DoNotOptimize(lrc.size());
    }
}
BENCHMARK(BM_LrcOfSrt100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegLrcOfSrt100k(benchmark::State& state) {
    if (fixture().empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    const std::string command = "ffmpeg -v error -i '" + fixture() + "/subs.srt' -f lrc - > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FfmpegLrcOfSrt100k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
