// The image loader on 1200 x 1200 JPEGs fitted into 300 x 300: cold (decode,
// fit, PNG write into an empty cache folder) and warm (the cached PNG read
// back), beside vipsthumbnail -s 300 and convert -thumbnail 300x300 on the
// same files in the same run. The loader's runs report their time per
// picture as a ratio to each baseline's (vs_vips, vs_convert). The pictures
// are one made by convert and copied under 1000 names (TAM_BENCH_IMAGES
// sets another count).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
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
    double vipsPerImage = 0;
    double convertPerImage = 0;

    corpus() {
        const char* count = std::getenv("TAM_BENCH_IMAGES");
        const int n = count ? std::atoi(count) : 1000;
        const std::string first = folder.path + "/pictures/0000.jpg";
        std::filesystem::create_directories(folder.path + "/pictures");
        std::filesystem::create_directories(folder.path + "/profile");
        bench::run_program({"convert", "-size", "1200x1200", "gradient:red-blue", "-quality", "90", first});
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/pictures/%04d.jpg", i);
            files.push_back(folder.path + name);
            if (i) std::filesystem::copy_file(first, files.back());
        }
        api.profile_path = folder.path + "/profile";
        api.clear_class(console_sink::class_guid);
        api.add<console_sink>(service_ptr_t<console_sink>(console.get_ptr()));
        services_available = true;
    }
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

void BM_Vipsthumbnail(benchmark::State& state) {
    corpus& c = pictures();
    const std::string out = c.folder.path + "/vips";
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {"vipsthumbnail", "-s", "300", "-o", out + "/%s.png"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    for (auto _ : state) {
        const double seconds = secondsOf([&] {
            if (bench::run_program(args, {}, true) != 0) state.SkipWithError("vipsthumbnail failed");
        });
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

// The baselines run first, so the loader's runs can report their ratios.
BENCHMARK(BM_Vipsthumbnail)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ConvertThumbnail)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoaderCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoaderWarm)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
