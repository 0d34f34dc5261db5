// The channel handle page's patterns over an 8 MiB one-line page whose
// matches sit at its end: the embedded data's search with the parse of its
// object, and the "og:url" meta tag's search, each beside pcre2grep -o of the
// same pattern on the same file, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/anchor.h"
#include "bench/pattern_page.h"
#include "plugins/video/extractors/deridod/api/channel.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace {

using task::extractor::deridod_channel;

const bench::pattern_page& ThePage() {
    static const bench::pattern_page page(
        bench::filler_text() + R"(<meta property="og:url" content="https://www.deridod.test/channel/UC2">)"
                               R"(<script>var ytInitialData = {"metadata": {"channelMetadataRenderer": )"
                               R"({"channelUrl": "https://www.deridod.test/channel/UC1"}}};</script>)");
    return page;
}



void BM_ChannelPageEmbeddedData(benchmark::State& state) {
    const std::string command = ThePage().grep_command(deridod_channel::initial_data_pattern, true);
    bench::against_anchor(
        state,
        [&] {
            auto found = task::extractor::ExtractJson(ThePage().text, deridod_channel::initial_data_pattern);
            if (!found) state.SkipWithError("not found");
        },
        [&] {
            if (std::system(command.c_str()) != 0) state.SkipWithError("pcre2grep found nothing");
        });
}
BENCHMARK(BM_ChannelPageEmbeddedData)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChannelPageOgUrl(benchmark::State& state) {
    const std::string command = ThePage().grep_command(deridod_channel::og_url_pattern, false);
    bench::against_anchor(
        state,
        [&] {
            auto found =
                task::extractor::RegexSearch(ThePage().text, deridod_channel::og_url_pattern, false, 1);
            if (!found) state.SkipWithError("not found");
        },
        [&] {
            if (std::system(command.c_str()) != 0) state.SkipWithError("pcre2grep found nothing");
        });
}
BENCHMARK(BM_ChannelPageOgUrl)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
