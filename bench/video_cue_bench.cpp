// The video plug-in's embedded cue sheets: loading a file whose sheet has 99
// audio tracks (the sheet is read once for the track list and once more per
// track for its metadata) and storing it back after an edit, beside
// cuebreakpoints reading the same sheet.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "plugins/video/sdk/cue/cue_embedded.h"

namespace {

// Each track is three minutes long and starts at (n - 1) * 3 minutes: track 1 at 00:00:00, track 2
// at 03:00:00, track 99 at 294:00:00. The %02u sets a minimum width, so minutes of 100 and more
// keep three digits. The longest track text is 86 characters and fits the buffer.
const std::string& sheet_of_99() {
    static const std::string sheet = [] {
        std::string s = "REM GENRE Ambient\r\nREM DATE 2020\r\nPERFORMER \"Someone\"\r\nTITLE \"Long Night\"\r\n"
                        "FILE \"night.wav\" WAVE\r\n";
        for (unsigned n = 1; n <= 99; ++n) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "  TRACK %02u AUDIO\r\n    TITLE \"Part %u\"\r\n    ISRC XX00000%05u\r\n"
                          "    INDEX 01 %02u:00:00\r\n",
                          n, n, n, (n - 1) * 3);
            s += line;
        }
        return s;
    }();
    return sheet;
}

file_info_impl file_of_99() {
    file_info_impl info;
    // Gives 17820 seconds. The last track starts at 294 minutes, or 17640 seconds, which leaves it
    // 180 seconds like the others.
    info.set_duration(99 * 3 * 60.0);
    info.replace_meta_field("cuesheet", sheet_of_99().c_str());
    info.replace_meta_field("album", "Long Night");
    return info;
}

void BM_LoadEmbedded99(benchmark::State& state) {
    const file_info_impl info = file_of_99();
    for (auto _ : state) {
        // A new object for each iteration, so every load starts with no tracks from the one
        // before.
        cue_embedded_tracks tracks;
        tracks.load_from_info(info);
        benchmark::DoNotOptimize(tracks.track_count());
    }
}
BENCHMARK(BM_LoadEmbedded99)->Unit(benchmark::kMillisecond);

void BM_StoreEmbedded99(benchmark::State& state) {
    cue_embedded_tracks tracks;
    tracks.load_from_info(file_of_99());
    file_info_impl edit;
    // The track's present info is read into edit first, so the title is changed on top of the
    // other fields before the whole set is handed back. This happens once, ahead of the loop; only
    // the storing is timed.
    tracks.track_info(50, edit);
    edit.replace_meta_field("title", "Edited");
    tracks.set_track_meta(50, edit);
    for (auto _ : state) {
        // The target starts empty each time, so one iteration's fields don't carry over into the
        // next.
        file_info_impl out;
        tracks.store_to_info(out);
        benchmark::DoNotOptimize(out.count_meta_fields());
    }
}
BENCHMARK(BM_StoreEmbedded99)->Unit(benchmark::kMillisecond);

void BM_CuebreakpointsSheet99(benchmark::State& state) {
    char pattern[] = "/tmp/tam_video_cue_bench_XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/sheet.cue";
    // The temporary stream is closed at the end of this statement, so the whole sheet is in the
    // file before the command reads it.
    std::ofstream(path, std::ios::binary) << sheet_of_99();
    const std::string command = "cuebreakpoints -i cue '" + path + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cuebreakpoints failed");
    // The sheet goes first, as rmdir needs an empty folder.
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
}
BENCHMARK(BM_CuebreakpointsSheet99)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
