// Video thumbnails as covers and the album maker's sheets. The pictures: 100
// barred 1280x720 JPEG thumbnails made by ffmpeg, each decoded, cut of its
// dark bars and encoded as JPEG by the program's codec, beside ImageMagick
// trimming and re-encoding the same files. The sheets: a 99-track release
// built into a cue sheet and read back as the item's tracks, beside
// cuebreakpoints on the sheet written. Compare within one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugins/video/album/art/image_helpers.h"
#include "plugins/video/album/maker/album_cuesheet.h"
#include "plugins/video/sdk/cue/cue_embedded.h"
#include "sdk/service/service.h"
#include "sdk/testing/test_core_api.h"

namespace {

constexpr int kPictures = 100;

// The same thumbnails in two forms: paths for convert, which reads files, and bytes for the codec,
// which is given memory. Index i is the same picture in both, and both stay empty if ffmpeg fails.
struct Pictures {
    std::string folder;
    std::vector<std::string> paths;
    std::vector<std::string> bytes;
};

// Kept to the end of the process, so that the folder is still known when it
// is removed at exit.
const Pictures& pictures() {
    static const Pictures* made = [] {
        auto* made_now = new Pictures;
        Pictures& p = *made_now;
        char pattern[] = "/tmp/tam_video_thumbnail_bench_XXXXXX";
        p.folder = ::mkdtemp(pattern);
        const std::string first = p.folder + "/t000.jpg";
        // The 540 test lines are placed at row 90 of 720, which leaves a black bar of 90 rows
        // above and another below.
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=1280x540 -vf pad=1280:720:0:90:color=black "
            "-frames:v 1 -q:v 3 '" +
            first + "'";
        // Returns with both lists empty, which the benchmarks recognise by comparing the size with
        // kPictures.
        if (std::system(command.c_str()) != 0) return made_now;
        std::ifstream in(first, std::ios::binary);
        const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // ffmpeg runs only once and its picture is copied to t000.jpg up to t099.jpg. The first
        // pass writes t000.jpg again with the bytes just read from it.
        for (int i = 0; i < kPictures; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/t%03d.jpg", i);
            p.paths.push_back(p.folder + name);
            std::ofstream(p.paths.back(), std::ios::binary) << jpeg;
            p.bytes.push_back(jpeg);
        }
        // The handler runs after the static above is set, so pictures() only returns the pointer
        // there. The error_code form is used because an exception leaving an exit handler would
        // terminate the process. The .out.jpg files that convert makes go with the folder.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(pictures().folder, ignored);
        });
        return made_now;
    }();
    return *made;
}

// Sets g_core_api once, however often it is called, and leaves the object allocated until the
// process ends.
void install_core() {
    static tam_testing::test_core_api* api = [] {
        auto* made = new tam_testing::test_core_api(service_factory_base::list_head());
        g_core_api = made;
        return made;
    }();
    (void)api;
}

void BM_CropAndEncode100Thumbnails(benchmark::State& state) {
    install_core();
    const Pictures& p = pictures();
    if (p.bytes.size() != std::size_t(kPictures)) return state.SkipWithError("ffmpeg made no thumbnails");
    for (auto _ : state) {
        for (const std::string& bytes : p.bytes) {
            // An empty result means that the picture could not be cut. It is tested before it is
            // dereferenced, and ends the benchmark just as a failed encoding does.
            const auto cropped = zu::art::RemoveBlackAreas(bytes.data(), bytes.size());
            std::string jpeg;
            if (!cropped || !zu::art::EncodeBitmap("jpeg", jpeg, *cropped))
                return state.SkipWithError("no codec");
            benchmark::DoNotOptimize(jpeg.size());
        }
    }
}
BENCHMARK(BM_CropAndEncode100Thumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConvertTrim100Thumbnails(benchmark::State& state) {
    const Pictures& p = pictures();
    if (p.paths.size() != std::size_t(kPictures)) return state.SkipWithError("ffmpeg made no thumbnails");
    for (auto _ : state) {
        for (const std::string& path : p.paths) {
            // JPEG compression can leave the bars slightly off pure black, so -fuzz lets trim
            // accept near matches. The result goes to a name of its own, such as t000.jpg.out.jpg,
            // which leaves the source barred for the next iteration. Each picture costs a process
            // start.
            const std::string command =
                "convert '" + path + "' -fuzz 8% -trim -quality 90 '" + path + ".out.jpg'";
            if (std::system(command.c_str()) != 0) return state.SkipWithError("convert failed");
        }
    }
}
BENCHMARK(BM_ConvertTrim100Thumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Builds one release with one medium of 99 tracks, the most that a cue sheet's track numbers
// allow.
release_db::SearchResult release_of_99() {
    release_db::SearchResult result;
    auto* release = result.add_releases();
    release->set_id("4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11");
    release->mutable_artist()->set_name("Someone");
    release->set_title("Long Night");
    release->set_date("2020");
    auto* medium = release->add_media();
    for (int n = 0; n < 99; ++n) {
        auto* track = medium->add_tracks();
        track->set_title("Part " + std::to_string(n + 1));
        track->set_offset(n * 180);
        // Every third track, from the first on, is 10 seconds shorter than its slot: track 0 ends
        // at 170 and track 1 starts at 180. The last one starts at 17,640 and lasts 180, so it
        // ends at 17,820 = 99*180, the length given to BuildCuesheet.
        track->set_length(n % 3 ? 180 : 170);
    }
    return result;
}

void BM_BuildAndApplySheet99(benchmark::State& state) {
    const release_db::SearchResult result = release_of_99();
    for (auto _ : state) {
        const std::string sheet = zu::album::BuildCuesheet(result, {{0, 0}}, 99 * 180);
        file_info_impl info;
        // A cue sheet holds only start times, so the end of the last track has to come from the
        // duration, which is set before the tracks are loaded.
        info.set_duration(99 * 180.0);
        info.replace_meta_field("cuesheet", sheet.c_str());
        cue_embedded_tracks tracks;
        tracks.load_from_info(info);
        benchmark::DoNotOptimize(tracks.track_count());
    }
}
BENCHMARK(BM_BuildAndApplySheet99)->Unit(benchmark::kMillisecond);

void BM_CuebreakpointsAlbumSheet99(benchmark::State& state) {
    char pattern[] = "/tmp/tam_video_album_sheet_XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/album.cue";
    // The sheet is built and written before the loop, so this peer is timed for its process start
    // and for reading the sheet, not for building it.
    std::ofstream(path, std::ios::binary) << zu::album::BuildCuesheet(release_of_99(), {{0, 0}}, 99 * 180);
    const std::string command = "cuebreakpoints '" + path + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cuebreakpoints failed");
    // The file has to go first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
}
BENCHMARK(BM_CuebreakpointsAlbumSheet99)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
