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
#include "plugins/video/core/text/url.h"
#include "plugins/video/ytdl/sites/link_scanner.h"

namespace {

constexpr int kLinks = 10000;
const char* const kAbsolute =
    R"re(https?:\\?/\\?/[a-z0-9\-_]+\.[a-z0-9\-_\.]+\\?/(?:\\?/|[a-z0-9\-_.~!*'();:@&=+$,?#\[\]])+)re";

struct Page {
    std::string text;
    std::string path;
    Page() {
        text.reserve(8u << 20);
        for (int i = 0; i < kLinks; ++i) {
            std::string chunk = R"(<a href="https://www.s3video.test/)" + std::to_string(1000000 + i) +
                                R"(">video</a> <img src="/img/)" + std::to_string(i) + R"(.jpg"> )";
            chunk.resize(830, 'x');
            text += chunk;
        }
        char pattern[] = "/tmp/tam_link_scanner_bench_XXXXXX";
        const int fd = ::mkstemp(pattern);
        ::close(fd);
        path = pattern;
        std::ofstream(path, std::ios::binary) << text;
    }
    ~Page() { std::remove(path.c_str()); }
};

const Page& ThePage() {
    static const Page page;
    return page;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void BM_LinkScannerPatterns(benchmark::State& state) {
    const Page& page = ThePage();
    util::Url url;
    url.Parse("https://pages.test/posts/one.html");
    const std::string command = "pcre2grep -o -i --max-buffer-size=33554432 " + Quoted(kAbsolute) + " " +
                                page.path + " > /dev/null";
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
