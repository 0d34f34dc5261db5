// The link scan's three patterns over an 8 MiB one-line page with 10,000
// video links (the candidates only, without asking the factories), beside
// pcre2grep -o of the same absolute-link pattern on the same file, in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/anchor.h"
#include "bench/pattern_page.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/ytdl/sites/link_scanner.h"

namespace {

constexpr int kLinks = 10000;
const char* const kAbsolute =
    R"re(https?:\\?/\\?/[a-z0-9\-_]+\.[a-z0-9\-_\.]+\\?/(?:\\?/|[a-z0-9\-_.~!*'();:@&=+$,?#\[\]])+)re";

std::string LinksPage() {
    std::string text;
    text.reserve(8u << 20);
    for (int i = 0; i < kLinks; ++i) {
        std::string chunk = R"(<a href="https://www.s3video.test/)" + std::to_string(1000000 + i) +
                            R"(">video</a> <img src="/img/)" + std::to_string(i) + R"(.jpg"> )";
        chunk.resize(830, 'x');
        text += chunk;
    }
    return text;
}

const bench::pattern_page& ThePage() {
    static const bench::pattern_page page(LinksPage());
    return page;
}


void BM_LinkScannerPatterns(benchmark::State& state) {
    const bench::pattern_page& page = ThePage();
    util::Url url;
    url.Parse("https://pages.test/posts/one.html");
    const std::string command = page.grep_command(kAbsolute);
    bench::against_anchor(
        state,
        [&] {
            const auto found = task::extractor::FindLinkCandidates(page.text, url, true);
            if (found.size() < std::size_t(kLinks)) state.SkipWithError("links missed");
            benchmark::DoNotOptimize(found.data());
        },
        [&] {
            if (std::system(command.c_str()) != 0) state.SkipWithError("pcre2grep found nothing");
        });
}
BENCHMARK(BM_LinkScannerPatterns)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
