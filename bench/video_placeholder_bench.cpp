// The video window's placeholder and seek bar. The placeholder decodes a
// 1920x1080 JPEG, lays it out stretched inside a 1280x720 client area and
// paints it there at half transparency, beside ImageMagick's convert scaling
// the same file to 1280x720 in the same run (vs_convert). The seek bar paints
// 10,000 downloaded ranges, beside a plain fill of the same rectangles
// (vs_fill). Ratios only: each peer runs first and keeps its time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/input/video/placeholder.h"
#include "plugins/video/input/video/seek_bar.h"
#include "plugins/video/input/video/video_child.h"

namespace {

using namespace zu::video;
using clock_type = std::chrono::steady_clock;

// Owns the temporary directory that both picture benchmarks share. An empty path means that the
// source picture could not be made, so a benchmark has to test path before it uses photo().
struct Folder {
    std::string path;
    Folder() {
        // mkdtemp writes the generated name over the six X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tam-placeholder-bench-XXXXXX";
        path = ::mkdtemp(pattern);
        const std::string make = "cd '" + path +
                                 "' && convert -size 1920x1080 plasma:fractal -seed 7 -quality 90 photo.jpg "
                                 ">/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) path.clear();
    }
    ~Folder() {
        // Takes away the out.jpg that BM_ConvertResize writes beside the photo as well as the
        // photo itself.
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string photo() const { return path + "/photo.jpg"; }
};

// The static is built on the first call, which comes from inside a benchmark. A run filtered down
// to the seek bar therefore never starts convert.
Folder& folder() {
    static Folder f;
    return f;
}

// Mean seconds of one peer iteration, left here for the benchmark registered after it. Zero means
// that the peer did not run or failed, and the ratio is then left out instead of being divided by
// zero.
double g_convert_seconds = 0;
double g_fill_seconds = 0;

class Host : public FrameCallback {
public:
    int Kind() override { return 0; }
    ui::HWND Parent() override { return nullptr; }
    bool Autoplay() override { return false; }
    void SetAutoplay(bool) override {}
    bool FitToVideo() override { return false; }
    void SetFitToVideo(bool) override {}
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override {}
    ui::COLORREF TextColour() override { return 0xFFFFFF; }
    ui::COLORREF BackgroundColour() override { return 0; }
};

// Times a whole convert process from start to exit, so the figure includes reading the file,
// scaling it, and encoding and writing out.jpg.
void BM_ConvertResize(benchmark::State& state) {
    if (folder().path.empty()) {
        state.SkipWithError("convert could not make the picture");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        const int code = bench::run_program(
            {"convert", folder().photo(), "-resize", "1280x720", folder().path + "/out.jpg"}, {}, true);
        const double s = std::chrono::duration<double>(clock_type::now() - start).count();
        // Returning here leaves g_convert_seconds unset, so a failed peer yields no vs_convert.
        if (code != 0) {
            state.SkipWithError("convert failed");
            return;
        }
        state.SetIterationTime(s);
        seconds += s;
    }
    g_convert_seconds = seconds / double(state.iterations());
}
// Manual time makes the library use the seconds given to SetIterationTime. The fixed count stops
// it from calling the function again and again to find a count of its own, which would start
// convert many more times.
BENCHMARK(BM_ConvertResize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PlaceholderPaint(benchmark::State& state) {
    if (folder().path.empty()) {
        state.SkipWithError("convert could not make the picture");
        return;
    }
    // The file is read once, before the clock starts, so the paint is timed from bytes in memory
    // while convert reads its input from disk each time.
    std::ifstream in(folder().photo(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ui::test::Driver drv;
    ui::HDC screen = ui::GetDC(nullptr);
    ui::HDC memory = ui::CreateCompatibleDC(screen);
    ui::HBITMAP bitmap = ui::CreateCompatibleBitmap(memory, 1280, 720);
    ui::SelectObject(memory, bitmap);
    const ui::RECT client{0, 0, 1280, 720};
    CAnimatedImpl image;
    image.SetTransparency(50);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        // Decoding belongs inside the timed part, because convert decodes the file on each of its
        // runs too.
        std::shared_ptr<ui::Gdiplus::Image> picture(
            ui::Gdiplus::Image::FromBytes(bytes.data(), bytes.size()));
        // A newly decoded picture is set on each pass, so the layout is asked for again each time.
        // Both sizes are 16:9: 1920x1080 scaled by 2/3 is exactly 1280x720, which fills the client
        // area without margins.
        image.SetImage(nullptr, std::move(picture), kSizeInside);
        image.Draw(memory, client);
        const double s = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    // The DC goes first because the bitmap is still selected into it, and GDI does not delete a
    // bitmap while a DC holds it.
    ui::DeleteDC(memory);
    ui::DeleteObject(bitmap);
    ui::ReleaseDC(nullptr, screen);
    if (g_convert_seconds > 0)
        state.counters["vs_convert"] = seconds / double(state.iterations()) / g_convert_seconds;
}
BENCHMARK(BM_PlaceholderPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// 10,000 held ranges of 1,000 bytes, one every 2,000 bytes of a 20 MB
// video, on a 600-s track that is the whole media.
SeekBarModel ManyRanges() {
    SeekBarModel m;
    // The two text boxes take 60 pixels each of the 1280, which leaves the bar 1160 pixels, from
    // 60 to 1220.
    m.left_box = {0, 0, 60, 24};
    m.right_box = {1220, 0, 1280, 24};
    m.bar = {60, 0, 1220, 24};
    m.elapsed_text = "05:00";
    m.length_text = "10:00";
    m.position = 300;
    m.length = 600;
    m.full_length = 600;
    m.size = int64_t(20'000'000);
    // Range i covers bytes 2000*i to 2000*i+1000, so the last one ends at 19,999,000, inside the
    // 20,000,000 of size. Spread over 1160 pixels, that is more than eight ranges to a pixel, each
    // about 0.06 pixel wide before rounding.
    for (int i = 0; i < 10'000; ++i) {
        data::provider::TransferState::Range range;
        range.start = int64_t(i) * 2000;
        range.length = 1000;
        m.transfer.ranges.push_back(range);
    }
    return m;
}

void BM_SeekBarFill(benchmark::State& state) {
    const SeekBarModel m = ManyRanges();
    const int w = m.bar.right - m.bar.left;
    SeekBarPicture picture;
    picture.width = 1280;
    picture.height = 24;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        // assign clears the pixels again on each pass but keeps the buffer's capacity, so only the
        // first pass has to allocate.
        picture.pixels.assign(std::size_t(picture.width) * picture.height, 0);
        for (const auto& r : m.transfer.ranges) {
            // start, length and size can be dereferenced without a test because ManyRanges sets
            // all three.
            const auto span = MapRange(*r.start, *r.length, *m.size, m.offset, m.length, m.full_length, w);
            if (!span) continue;
            // span counts from the left edge of the bar, since MapRange was given the bar's width,
            // so bar.left is added to reach the picture's column. In row 1, a span starting at 0
            // begins at pixel 1*1280+60 = 1340.
            for (int y = m.bar.top; y < m.bar.bottom; ++y)
                std::fill(picture.pixels.begin() + y * picture.width + m.bar.left + span->left,
                          picture.pixels.begin() + y * picture.width + m.bar.left + span->right, 0xFF808080u);
        }
        benchmark::DoNotOptimize(picture.pixels.data());
        const double s = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    // No iteration count is fixed here, so the library may call this function several times with
    // growing counts. Each call overwrites the mean, and the one from the last call is what
    // BM_SeekBarPaint divides by.
    g_fill_seconds = seconds / double(state.iterations());
}
BENCHMARK(BM_SeekBarFill)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SeekBarPaint(benchmark::State& state) {
    ui::test::Driver drv;
    const SeekBarModel m = ManyRanges();
    SeekBarPicture picture;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        // The size has to stay the same as that of the picture in BM_SeekBarFill, or vs_fill would
        // compare different areas. The picture is kept between passes, as it is there.
        PaintSeekBar(m, nullptr, 1280, 24, picture);
        benchmark::DoNotOptimize(picture.pixels.data());
        const double s = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    if (g_fill_seconds > 0) state.counters["vs_fill"] = seconds / double(state.iterations()) / g_fill_seconds;
}
BENCHMARK(BM_SeekBarPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
