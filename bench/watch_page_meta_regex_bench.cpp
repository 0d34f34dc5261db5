// The watch page's metadata patterns (the like button, the "watch7-content"
// date block, the "eow-description" paragraph) and its age-gate pattern over
// an 8 MiB one-line page whose tags open at its start and close only at its
// end: each pattern's search beside pcre2grep -o of the same pattern on the
// same file, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/anchor.h"
#include "bench/pattern_page.h"
#include "plugins/video/extractors/deridod/patterns.h"

namespace {

const char* const kPatterns[] = {
    R"re(<button[^>]+?class="[^"]*like-button-renderer-like-button[^>]*>(?!\s*</)(.+?)</button>)re",
    R"re(<div[^>]+id="watch7-content"[^>]*>(.+?)</div>)re",
    R"re(<p[^>]+id="eow-description"[^>]*>(.*?)</p>)re",
    R"re(<div[^>]*\sid="watch7-player-age-gate-content"[^>]*>(.+?)</div>)re",
};

const bench::pattern_page& ThePage() {
    static const bench::pattern_page page(
        std::string(R"(<html><button class="like-button-renderer-like-button" type="button">)"
                    R"(<div class="c" id="watch7-content"><p class="d" id="eow-description">)"
                    R"(<div class="g" id="watch7-player-age-gate-content">)") +
        bench::filler_text() +
        R"(<meta itemprop="datePublished" content="2021-03-05"> 1,234 likes</p></button></div></html>)");
    return page;
}


void BM_WatchPageMetaPattern(benchmark::State& state) {
    const char* pattern = kPatterns[state.range(0)];
    const bench::pattern_page& page = ThePage();
    const std::string command = page.grep_command(pattern);
    bench::against_anchor(
        state,
        [&] {
            if (!task::extractor::deridod_page::SearchGroup(page.text, pattern, 1))
                state.SkipWithError("not found");
        },
        [&] {
            if (std::system(command.c_str()) != 0) state.SkipWithError("pcre2grep found nothing");
        });
}
BENCHMARK(BM_WatchPageMetaPattern)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
