// The watch page's embedded-document patterns over an 8 MiB one-line page
// whose documents sit at its end: each pattern's search (and the parse of
// the object it finds) beside pcre2grep -o of the same pattern on the same
// file, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/anchor.h"
#include "bench/pattern_page.h"
#include "plugins/video/extractors/deridod/patterns.h"
#include "plugins/video/extractors/deridod/watch_page.h"

namespace {

const char* const kPatterns[] = {
    R"(window\["ytInitialData"\]\s*=\s*({))",
    R"(\bvar\s+ytInitialData\s*=\s*({))",
    R"(\bvar\s+ytInitialData\s*=\s*'([^']+))",
    R"(window\["ytInitialPlayerResponse"\]\s*=\s*\(?\s*({))",
    R"(\bvar\s+ytInitialPlayerResponse\s*=\s*({))",
    R"(ytplayer\.config\s*=\s*({))",
};

const bench::pattern_page& ThePage() {
    static const bench::pattern_page page(
        bench::filler_text() +
        R"(; window["ytInitialData"] = {"a": 1}; var ytInitialData = {"b": 2};)"
        R"( var ytInitialData = '{\"c\": 3}'; window["ytInitialPlayerResponse"] = ({"d": 4});)"
        R"( var ytInitialPlayerResponse = {"e": 5}; ytplayer.config = {"args": {"f": "6"}};)");
    return page;
}


void BM_WatchPagePattern(benchmark::State& state) {
    const char* pattern = kPatterns[state.range(0)];
    const bench::pattern_page& page = ThePage();
    const std::string command = page.grep_command(pattern);
    bench::against_anchor(
        state,
        [&] {
            if (state.range(0) == 2) {
                boost::smatch match;
                benchmark::DoNotOptimize(boost::regex_search(
                    page.text, match, task::extractor::deridod_page::CompiledPattern(pattern)));
            } else {
                auto found = task::extractor::deridod_page::EmbeddedObject(page.text, pattern);
                if (!found) state.SkipWithError("not found");
            }
        },
        [&] {
            if (std::system(command.c_str()) != 0) state.SkipWithError("pcre2grep found nothing");
        });
}
BENCHMARK(BM_WatchPagePattern)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
