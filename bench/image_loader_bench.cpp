// The image loader's cold load of a cover fitted into 300 x 300 (decode,
// fit, PNG write into an empty cache folder, the PNG read back), beside
// vipsthumbnail -s 300 on the same files in the same run, and the loader's
// warm load (the cached PNG read back). Like with like: both sides read the
// same pictures and write a 300-pixel PNG of each; vipsthumbnail does all
// files of a kind in one process and the time of its bare start
// (`vipsthumbnail --vips-version`) is taken off, so its figure is the work
// alone. The covers are made at bench time by convert from plasma noise,
// which compresses and scales about as a photograph does: a 1500 x 1500
// JPEG, a 3000 x 3000 JPEG and a 1500 x 1500 PNG, each copied under 30 names
// (TAM_BENCH_IMAGES sets another count). For each kind the two sides
// alternate three rounds in one run (BM_LoaderColdBesideVips/<kind>, ratio
// vs_vips of the medians, each side's CPU time per picture beside its wall
// time, as vipsthumbnail runs threads); every thumbnail's size is checked to
// be the one vipsthumbnail wrote. The loader's first thumbnail beside
// vipsthumbnail's is reported as psnr_vs_vips_db, and beside the full decode
// scaled in one step by cairo's best filter as psnr_db and max_difference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "uilib/gdiplus_images.h"

namespace {

// One kind of cover: its copies and where vipsthumbnail writes its PNGs.
struct coverKind {
    const char* name;
    std::string size;   // convert's -size
    std::string suffix; // ".jpg" or ".png"
    std::vector<std::string> files;
    std::string vipsFolder;
};

struct corpus {
    bench::temp_folder folder{"tam-image-loader-bench"};
    std::vector<coverKind> kinds;
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    service_ptr_t<sdk_test::recording_console> console = new service_impl_t<sdk_test::recording_console>();
    std::shared_ptr<service_impl_single_t<config_store_impl>> config;

    corpus() {
        const char* count = std::getenv("TAM_BENCH_IMAGES");
        const int n = count ? std::max(1, std::atoi(count)) : 30;
        kinds = {{"jpeg_1500", "1500x1500", ".jpg", {}, {}},
                 {"jpeg_3000", "3000x3000", ".jpg", {}, {}},
                 {"png_1500", "1500x1500", ".png", {}, {}}};
        std::filesystem::create_directories(folder.path + "/profile");
        for (coverKind& kind : kinds) {
            const std::string dir = folder.path + "/" + kind.name;
            std::filesystem::create_directories(dir);
            kind.vipsFolder = folder.path + "/vips-" + kind.name;
            std::filesystem::create_directories(kind.vipsFolder);
            const std::string first = dir + "/0000" + kind.suffix;
            std::vector<std::string> make = {"convert", "-size", kind.size, "-seed", "7", "plasma:fractal"};
            if (kind.suffix == ".jpg") make.insert(make.end(), {"-quality", "90"});
            make.push_back(first);
            bench::run_program(make);
            for (int i = 0; i < n; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "/%04d", i);
                kind.files.push_back(dir + name + kind.suffix);
                if (i) std::filesystem::copy_file(first, kind.files.back());
            }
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
    static tlyn::image::ptr loadOne(const std::string& file) {
        tlyn::imageLoader::arg_t arg;
        arg.width = arg.height = 300;
        return tlyn::imageLoader::get()->loadSynchronously({tlyn::makeString(file.c_str()), 0}, arg,
                                                           tamberlyne_io::g_abort_dummy);
    }
    // The size of each thumbnail, in the order of the files.
    std::vector<tlyn::imageSize_t> loadAll(benchmark::State& state, const coverKind& kind) {
        std::vector<tlyn::imageSize_t> sizes;
        for (const std::string& file : kind.files) {
            tlyn::image::ptr image = loadOne(file);
            if (image.is_empty()) {
                state.SkipWithError("a picture did not load");
                return sizes;
            }
            sizes.push_back(image->size());
        }
        return sizes;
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

// CPU seconds of the ended children (user and system), for vipsthumbnail's
// threads.
double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The wall seconds of vipsthumbnail's work alone over every file of the
// kind; its CPU seconds, its bare start's taken off too, go to *cpu.
double vipsRun(const coverKind& kind, benchmark::State& state, double* cpu) {
    std::vector<std::string> args = {"vipsthumbnail", "-s", "300", "-o", kind.vipsFolder + "/%s.png"};
    args.insert(args.end(), kind.files.begin(), kind.files.end());
    const double before = childrenCpuSeconds();
    const double start = secondsOf([&] {
        bench::run_program({"vipsthumbnail", "--vips-version"}, {}, true);
    });
    const double startCpu = childrenCpuSeconds() - before;
    const double seconds = secondsOf([&] {
        if (bench::run_program(args, {}, true) != 0) state.SkipWithError("vipsthumbnail failed");
    });
    *cpu = std::max(0.0, childrenCpuSeconds() - before - 2 * startCpu);
    return std::max(0.0, seconds - start);
}

// The calling thread's CPU seconds: the loader works on it alone.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string vipsOutputOf(const coverKind& kind, const std::string& file) {
    return kind.vipsFolder + "/" + std::filesystem::path(file).stem().string() + ".png";
}

// The width and height a PNG's header gives; 0 x 0 for a file that is none.
tlyn::imageSize_t pngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (!in || std::string(reinterpret_cast<char*>(header + 12), 4) != "IHDR") return {0, 0};
    const auto word = [&](int at) {
        return int(uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 |
                   uint32_t(header[at + 2]) << 8 | header[at + 3]);
    };
    return {double(word(16)), double(word(20))};
}

bool sizesMatchVips(const coverKind& kind, const std::vector<tlyn::imageSize_t>& ours) {
    if (ours.size() != kind.files.size()) return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const tlyn::imageSize_t theirs = pngSize(vipsOutputOf(kind, kind.files[i]));
        if (theirs.width != ours[i].width || theirs.height != ours[i].height) return false;
    }
    return true;
}

// PSNR over the colour bytes of two rasters of one size given as rows of
// blue, green, red, alpha bytes, and the largest difference of one byte.
struct likeness {
    double psnr = 0;
    int largest = 0;
};
likeness compare(const std::function<const uint8_t*(uint32_t)>& a,
                 const std::function<const uint8_t*(uint32_t)>& b, uint32_t width, uint32_t height) {
    double squares = 0;
    likeness out;
    std::size_t n = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* ra = a(y);
        const uint8_t* rb = b(y);
        for (uint32_t x = 0; x < width * 4; ++x) {
            if (x % 4 == 3) continue;
            const int d = int(ra[x]) - int(rb[x]);
            squares += double(d) * d;
            out.largest = std::max(out.largest, std::abs(d));
            ++n;
        }
    }
    const double mse = squares / double(n);
    out.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    return out;
}

// The loader's thumbnail of the kind's first picture beside vipsthumbnail's
// and beside the full decode scaled in one step by the window layer.
void reportQuality(benchmark::State& state, corpus& c, const coverKind& kind) {
    c.emptyCache();
    tlyn::image::ptr thumb = corpus::loadOne(kind.files[0]);
    const tlyn::bitmap* a = thumb.is_valid() ? thumb->nativeBitmap() : nullptr;
    tlyn::image::ptr vips =
        tlyn::imageFactory::get()->loadFromPath(vipsOutputOf(kind, kind.files[0]).c_str());
    const tlyn::bitmap* v = vips.is_valid() ? vips->nativeBitmap() : nullptr;
    if (!a || !v || a->width() != v->width() || a->height() != v->height()) {
        state.SkipWithError("the thumbnails differ in size");
        return;
    }
    const auto rowsOf = [](const tlyn::bitmap* b) { return [b](uint32_t y) { return b->row(y); }; };
    state.counters["psnr_vs_vips_db"] = compare(rowsOf(a), rowsOf(v), a->width(), a->height()).psnr;

    std::ifstream in(kind.files[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<ui::Gdiplus::Image> full = gdiplus_load_image(bytes.data(), bytes.size());
    std::unique_ptr<ui::Gdiplus::Bitmap> direct =
        gdiplus_resize(full.get(), int(a->width()), int(a->height()));
    ui::Gdiplus::BitmapData data;
    if (direct->LockBits(nullptr, ui::Gdiplus::ImageLockModeRead, ui::Gdiplus::PixelFormat32bppARGB, &data) !=
        ui::Gdiplus::Ok) {
        state.SkipWithError("the one-step scale failed");
        return;
    }
    const auto* base = static_cast<const uint8_t*>(data.Scan0);
    const std::size_t stride = std::size_t(data.Stride);
    const likeness one = compare(
        rowsOf(a), [&](uint32_t y) { return base + stride * y; }, a->width(), a->height());
    direct->UnlockBits(&data);
    state.counters["psnr_db"] = one.psnr;
    state.counters["max_difference"] = one.largest;
}

// Three rounds of vipsthumbnail over the kind's files and the loader's cold
// load of the same files, alternating; the medians of each side.
void BM_LoaderColdBesideVips(benchmark::State& state) {
    corpus& c = pictures();
    const coverKind& kind = c.kinds[std::size_t(state.range(0))];
    state.SetLabel(kind.name);
    const double n = double(kind.files.size());
    for (auto _ : state) {
        std::vector<double> ours, theirs, ourCpu, theirCpu;
        for (int round = 0; round < 3; ++round) {
            double cpu = 0;
            theirs.push_back(vipsRun(kind, state, &cpu) / n);
            theirCpu.push_back(cpu / n);
            c.emptyCache();
            std::vector<tlyn::imageSize_t> sizes;
            const double cpuBefore = threadCpuSeconds();
            ours.push_back(secondsOf([&] { sizes = c.loadAll(state, kind); }) / n);
            ourCpu.push_back((threadCpuSeconds() - cpuBefore) / n);
            if (!sizesMatchVips(kind, sizes)) {
                state.SkipWithError("a thumbnail's size is not vipsthumbnail's");
                return;
            }
        }
        for (std::vector<double>* figures : {&ours, &theirs, &ourCpu, &theirCpu})
            std::sort(figures->begin(), figures->end());
        state.counters["cpu_s_per_image"] = ourCpu[1];
        state.counters["vips_cpu_s_per_image"] = theirCpu[1];
        state.SetIterationTime(ours[1] * n);
        state.counters["s_per_image"] = ours[1];
        state.counters["vips_s_per_image"] = theirs[1];
        state.counters["vs_vips"] = ours[1] / theirs[1];
        state.counters["cpu_vs_vips"] = theirCpu[1] > 0 ? ourCpu[1] / theirCpu[1] : 0;
    }
    reportQuality(state, c, kind);
}

void BM_LoaderWarm(benchmark::State& state) {
    corpus& c = pictures();
    const coverKind& kind = c.kinds[std::size_t(state.range(0))];
    state.SetLabel(kind.name);
    c.emptyCache();
    c.loadAll(state, kind);
    double perImage = 0;
    for (auto _ : state) {
        const double seconds = secondsOf([&] { c.loadAll(state, kind); });
        perImage = seconds / double(kind.files.size());
        state.SetIterationTime(seconds);
    }
    state.counters["s_per_image"] = perImage;
}

BENCHMARK(BM_LoaderColdBesideVips)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_LoaderWarm)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
