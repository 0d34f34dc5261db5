// Images of the UI helper library: a 3000x3000 JPEG loaded, resized to
// 500x500 and saved as JPEG quality 90, beside ImageMagick's
// `convert -resize 500x500 -quality 90` of the same file in the same run.
// The counter "ratio" is our time over convert's; the goal is at most 1.0.
// The photo-like source is made once per run in /tmp and removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "uilib/gdiplus_images.h"

namespace {

struct environment {
    bench::temp_folder made{"tam-uilib-images-bench"};
    std::string folder = made.path;
    std::vector<char> jpeg;
    bool ready = false;

    environment() {
        // Noise blurred into soft shapes compresses about as a photograph does.
        ready = bench::run_program(
                    {"convert", "-size", "3000x3000", "plasma:fractal", "-quality", "90", "big.jpg"}, folder,
                    true) == 0;
        std::ifstream in(folder + "/big.jpg", std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), {});
        ready = ready && !jpeg.empty();
        gdiplus_startup();
    }
};

environment& env() {
    static environment e;
    return e;
}

void BM_LoadResizeSaveBesideConvert(benchmark::State& state) {
    environment& e = env();
    if (!e.ready) {
        state.SkipWithError("cannot make the source image with convert");
        return;
    }
    using clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto start = clock::now();
        auto image = gdiplus_load_image(e.jpeg.data(), e.jpeg.size());
        auto small = gdiplus_resize(image.get(), 500, 500);
        gdiplus_save(small.get(), (e.folder + "/ours.jpg").c_str(), "image/jpeg", 90);
        const double took = std::chrono::duration<double>(clock::now() - start).count();
        state.SetIterationTime(took);
        ours += took;
        const auto convert_start = clock::now();
        bench::run_program({"convert", "big.jpg", "-resize", "500x500", "-quality", "90", "theirs.jpg"},
                           e.folder, true);
        theirs += std::chrono::duration<double>(clock::now() - convert_start).count();
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["convert_s"] = theirs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LoadResizeSaveBesideConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
