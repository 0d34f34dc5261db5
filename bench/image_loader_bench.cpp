// The image loader on 1200 x 1200 JPEG covers fitted into 300 x 300: cold
// (decode, fit, PNG write into an empty cache folder) and warm (the cached
// PNG read back), beside vipsthumbnail -s 300 and convert -thumbnail
// 300x300 on the same files in the same run. Like with like: both sides
// read the same JPEGs and write a 300-pixel PNG each; vipsthumbnail does all
// files in one process and the time of its bare start (`vipsthumbnail
// --vips-version`) is taken off, so its figure is the work alone. The
// loader's cold run and vipsthumbnail alternate three rounds in one run
// (BM_LoaderColdBesideVips, ratio vs_vips, with each side's CPU time per
// picture beside its wall time, as vipsthumbnail runs threads); the
// thumbnails' quality beside
// the full decode scaled in one step is reported as psnr_db and
// max_difference. The pictures are one made by convert and copied under
// 1000 names (TAM_BENCH_IMAGES sets another count); it is plasma noise,
// which compresses and scales about as a photograph does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "bench/bench_support.h"
#include "player/core/config/config_store.h"
#include "player/properties/image_cache/image_cache.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "sdk/ui/image_loader.h"

namespace {

struct corpus {
    bench::temp_folder folder{"tam-image-loader-bench"};
    std::vector<std::string> files;
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    service_ptr_t<sdk_test::recording_console> console = new service_impl_t<sdk_test::recording_console>();
    std::shared_ptr<service_impl_single_t<config_store_impl>> config;
    double vipsPerImage = 0;
    double convertPerImage = 0;

    corpus() {
        const char* count = std::getenv("TAM_BENCH_IMAGES");
        const int n = count ? std::atoi(count) : 1000;
        const std::string first = folder.path + "/pictures/0000.jpg";
        std::filesystem::create_directories(folder.path + "/pictures");
        std::filesystem::create_directories(folder.path + "/profile");
        bench::run_program({"convert", "-size", "1200x1200", "plasma:fractal", "-quality", "90", first});
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/pictures/%04d.jpg", i);
            files.push_back(folder.path + name);
            if (i) std::filesystem::copy_file(first, files.back());
        }
        api.profile_path = folder.path + "/profile";
        api.clear_class(console_sink::class_guid);
        api.add<console_sink>(service_ptr_t<console_sink>(console.get_ptr()));
        // The decoder reads its picture limits from the settings.
        config_store_impl::options options;
        options.folder = folder.path + "/profile";
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        config = std::make_shared<service_impl_single_t<config_store_impl>>(options);
        api.clear_class(tlyn::configStore::class_guid);
        api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(config.get()));
        services_available = true;
    }
    ~corpus() { api.clear_class(tlyn::configStore::class_guid); }
    void emptyCache() {
        std::error_code ignored;
        std::filesystem::remove_all(folder.path + "/profile/ImageCache", ignored);
        imaging::resetImageCacheCleanupForTests();
    }
    void loadAll(benchmark::State& state) {
        tlyn::imageLoader::ptr loader = tlyn::imageLoader::get();
        tlyn::imageLoader::arg_t arg;
        arg.width = arg.height = 300;
        for (const std::string& file : files) {
            tlyn::image::ptr image = loader->loadSynchronously({tlyn::makeString(file.c_str()), 0}, arg,
                                                               tamberlyne_io::g_abort_dummy);
            if (image.is_empty()) state.SkipWithError("a picture did not load");
            benchmark::DoNotOptimize(image);
        }
    }
};

corpus& pictures() {
    static corpus c;
    return c;
}

double secondsOf(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, double perImage) {
    corpus& c = pictures();
    state.counters["s_per_image"] = perImage;
    if (c.vipsPerImage > 0) state.counters["vs_vips"] = perImage / c.vipsPerImage;
    if (c.convertPerImage > 0) state.counters["vs_convert"] = perImage / c.convertPerImage;
}

// CPU seconds of the ended children (user and system), for vipsthumbnail's
// threads.
double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The wall seconds of vipsthumbnail's work alone over every file; its CPU
// seconds, its bare start's taken off too, go to *cpu when given.
double vipsRun(corpus& c, benchmark::State& state, double* cpu = nullptr) {
    const std::string out = c.folder.path + "/vips";
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {"vipsthumbnail", "-s", "300", "-o", out + "/%s.png"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const double before = childrenCpuSeconds();
    const double start = secondsOf([&] {
        bench::run_program({"vipsthumbnail", "--vips-version"}, {}, true);
    });
    const double startCpu = childrenCpuSeconds() - before;
    const double seconds = secondsOf([&] {
        if (bench::run_program(args, {}, true) != 0) state.SkipWithError("vipsthumbnail failed");
    });
    if (cpu) *cpu = std::max(0.0, childrenCpuSeconds() - before - 2 * startCpu);
    return std::max(0.0, seconds - start);
}

// The calling thread's CPU seconds: the loader works on it alone.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_Vipsthumbnail(benchmark::State& state) {
    corpus& c = pictures();
    for (auto _ : state) {
        const double seconds = vipsRun(c, state);
        c.vipsPerImage = seconds / double(c.files.size());
        state.SetIterationTime(seconds);
    }
    state.counters["s_per_image"] = c.vipsPerImage;
}

void BM_ConvertThumbnail(benchmark::State& state) {
    corpus& c = pictures();
    const std::string out = c.folder.path + "/convert";
    std::filesystem::create_directories(out);
    for (auto _ : state) {
        const double seconds = secondsOf([&] {
            for (std::size_t i = 0; i < c.files.size(); ++i)
                bench::run_program(
                    {"convert", c.files[i], "-thumbnail", "300x300", out + "/" + std::to_string(i) + ".png"});
        });
        c.convertPerImage = seconds / double(c.files.size());
        state.SetIterationTime(seconds);
    }
    state.counters["s_per_image"] = c.convertPerImage;
}

void BM_LoaderCold(benchmark::State& state) {
    corpus& c = pictures();
    double perImage = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.emptyCache();
        state.ResumeTiming();
        const double seconds = secondsOf([&] { c.loadAll(state); });
        perImage = seconds / double(c.files.size());
        state.SetIterationTime(seconds);
    }
    report(state, perImage);
}

void BM_LoaderWarm(benchmark::State& state) {
    corpus& c = pictures();
    c.emptyCache();
    c.loadAll(state);
    double perImage = 0;
    for (auto _ : state) {
        const double seconds = secondsOf([&] { c.loadAll(state); });
        perImage = seconds / double(c.files.size());
        state.SetIterationTime(seconds);
    }
    report(state, perImage);
}

// The loader's thumbnail of the first picture beside the full decode scaled
// in one step (the path before reduced decoding): PSNR over the colour bytes
// and the largest difference of one byte.
void reportQuality(benchmark::State& state, corpus& c) {
    tlyn::imageLoader::arg_t arg;
    arg.width = arg.height = 300;
    c.emptyCache();
    tlyn::image::ptr thumb = tlyn::imageLoader::get()->loadSynchronously(
        {tlyn::makeString(c.files[0].c_str()), 0}, arg, tamberlyne_io::g_abort_dummy);
    tlyn::image::ptr full = tlyn::imageFactory::get()->loadFromPath(c.files[0].c_str());
    tlyn::image::ptr direct = full->resize(300, 300);
    const tlyn::bitmap* a = thumb->nativeBitmap();
    const tlyn::bitmap* b = direct->nativeBitmap();
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) {
        state.SkipWithError("the thumbnails differ in size");
        return;
    }
    double squares = 0;
    int largest = 0;
    std::size_t n = 0;
    for (uint32_t y = 0; y < a->height(); ++y)
        for (uint32_t x = 0; x < a->width() * 4; ++x) {
            if (x % 4 == 3) continue;
            const int d = int(a->row(y)[x]) - int(b->row(y)[x]);
            squares += double(d) * d;
            largest = std::max(largest, std::abs(d));
            ++n;
        }
    const double mse = squares / double(n);
    state.counters["psnr_db"] = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    state.counters["max_difference"] = largest;
}

// Three rounds of vipsthumbnail over all files and the loader's cold load of
// the same files, alternating; the medians of each side.
void BM_LoaderColdBesideVips(benchmark::State& state) {
    corpus& c = pictures();
    for (auto _ : state) {
        std::vector<double> ours, theirs, ourCpu, theirCpu;
        for (int round = 0; round < 3; ++round) {
            double cpu = 0;
            theirs.push_back(vipsRun(c, state, &cpu) / double(c.files.size()));
            theirCpu.push_back(cpu / double(c.files.size()));
            c.emptyCache();
            const double cpuBefore = threadCpuSeconds();
            ours.push_back(secondsOf([&] { c.loadAll(state); }) / double(c.files.size()));
            ourCpu.push_back((threadCpuSeconds() - cpuBefore) / double(c.files.size()));
        }
        for (std::vector<double>* figures : {&ours, &theirs, &ourCpu, &theirCpu})
            std::sort(figures->begin(), figures->end());
        state.counters["cpu_s_per_image"] = ourCpu[1];
        state.counters["vips_cpu_s_per_image"] = theirCpu[1];
        state.SetIterationTime(ours[1] * double(c.files.size()));
        state.counters["s_per_image"] = ours[1];
        state.counters["vips_s_per_image"] = theirs[1];
        state.counters["vs_vips"] = ours[1] / theirs[1];
    }
    reportQuality(state, c);
}

// The baselines run first, so the loader's runs can report their ratios.
BENCHMARK(BM_Vipsthumbnail)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ConvertThumbnail)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoaderCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoaderWarm)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoaderColdBesideVips)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
