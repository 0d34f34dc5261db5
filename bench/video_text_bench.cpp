// The video plug-in's text tools and event thread: HTML to text of a 200 KB
// description with 5,000 references and 1,000 links beside python3's
// html.unescape, 1,000,000 translated-text lookups, base64 of 64 MiB beside
// coreutils base64, an XML load of about 5 MB plus 10,000 path queries beside
// xmllint, and the latency of a call scheduled while 10,000 timers wait.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <unistd.h>

#include "plugins/video/core/event_thread.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/text/base64.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/text/xml_node.h"

namespace {

// Each call makes a new directory, so a caller has to keep the result to find its files again.
std::string temp_dir() {
    char pattern[] = "/tmp/tam_video_text_bench_XXXXXX";
    return ::mkdtemp(pattern);
}

// The fixed seed gives the same bytes in each run, and the static keeps the 64 MiB from being
// generated again for each benchmark that uses them.
const std::string& random_bytes() {
    static const std::string data = [] {
        std::mt19937_64 random(136);
        std::string d(64u << 20, '\0');
        // The size is a multiple of 8, so 8,388,608 draws fill the string exactly and no tail is
        // left as zeros.
        for (std::size_t i = 0; i + 8 <= d.size(); i += 8) {
            const uint64_t v = random();
            std::memcpy(&d[i], &v, 8);
        }
        return d;
    }();
    return data;
}

const std::string& description() {
    static const std::string text = [] {
        std::string d;
        for (int i = 0; d.size() < 200000; ++i) {
            d += "Line " + std::to_string(i) + " with &amp; and &eacute;";
            if (i % 5 == 0) d += " see <a href=\"https://example.org/p" + std::to_string(i) + "\">link</a>";
            d += "<br>\n";
        }
        return d;
    }();
    return text;
}

void BM_HtmlToText200KB(benchmark::State& state) {
    const util::Url base;
    for (auto _ : state) benchmark::DoNotOptimize(util::HtmlToText(description(), false, base));
}
BENCHMARK(BM_HtmlToText200KB)->Unit(benchmark::kMillisecond);

// Times the whole python3 process, its start and the file read included. It only replaces the
// references, while HtmlToText also has the tags and links to deal with.
void BM_PythonUnescape200KB(benchmark::State& state) {
    const std::string dir = temp_dir();
    std::ofstream(dir + "/d.html") << description();
    const std::string command =
        "python3 -c \"import html, sys; html.unescape(open(sys.argv[1]).read())\" " + dir + "/d.html";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("python3 failed");
}
// The work happens in a child process, whose CPU time is not counted as this one's, so wall time
// has to be used.
BENCHMARK(BM_PythonUnescape200KB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Base64Encode64MiB(benchmark::State& state) {
    const std::string& data = random_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(util::Base64Encode(data));
    state.SetBytesProcessed(state.iterations() * int64_t(data.size()));
}
BENCHMARK(BM_Base64Encode64MiB)->Unit(benchmark::kMillisecond);

void BM_Base64Decode64MiB(benchmark::State& state) {
    // Base64 makes 4 characters of 3 bytes, so the input here is about 89.5 million characters.
    // The rate below counts the 64 MiB of decoded bytes, which keeps it comparable with the
    // encoder's.
    const std::string text = util::Base64Encode(random_bytes());
    for (auto _ : state) benchmark::DoNotOptimize(util::Base64Decode(text));
    state.SetBytesProcessed(state.iterations() * int64_t(random_bytes().size()));
}
BENCHMARK(BM_Base64Decode64MiB)->Unit(benchmark::kMillisecond);

void BM_CoreutilsBase64Encode64MiB(benchmark::State& state) {
    const std::string dir = temp_dir();
    std::ofstream(dir + "/data", std::ios::binary) << random_bytes();
    // The option -w 0 turns off the line breaks that base64 otherwise puts in after 76 characters.
    const std::string command = "base64 -w 0 " + dir + "/data > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("base64 failed");
    state.SetBytesProcessed(state.iterations() * int64_t(random_bytes().size()));
}
BENCHMARK(BM_CoreutilsBase64Encode64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& xml_file() {
    static const std::string path = [] {
        const std::string p = temp_dir() + "/feed.xml";
        // The stream is local to the lambda, so it is flushed and closed before any caller gets
        // the path.
        std::ofstream out(p);
        out << "<feed>";
        // An entry is about 117 bytes long, so 40,000 of them make about 4.7 MB.
        for (int i = 0; i < 40000; ++i)
            out << "<entry id='" << i << "'><title>Title number " << i << "</title><group><item kind='a'>"
                << "some text of the item</item></group></entry>";
        // The queried element comes after all the entries, so a lookup that walks the children in
        // order has to pass 40,000 of them first.
        out << "<last id='end'><title>The end</title></last></feed>";
        return p;
    }();
    return path;
}

void BM_XmlLoadAndQueries(benchmark::State& state) {
    for (auto _ : state) {
        util::XmlNode root;
        if (!root.LoadFile(xml_file())) state.SkipWithError("load failed");
        std::string text;
        // The 10,000 queries are timed together with the load, whereas the xmllint run answers a
        // single query for each load.
        for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(root.GetText("last/title", text));
    }
}
BENCHMARK(BM_XmlLoadAndQueries)->Unit(benchmark::kMillisecond);

void BM_XmllintLoadAndQuery(benchmark::State& state) {
    const std::string command = "xmllint --xpath '/feed/last/title/text()' " + xml_file() + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint failed");
}
BENCHMARK(BM_XmllintLoadAndQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Tr1000000(benchmark::State& state) {
    // One iteration is a million lookups of the same text, so a reported millisecond stands for
    // one nanosecond a lookup.
    for (auto _ : state)
        for (int i = 0; i < 1000000; ++i) benchmark::DoNotOptimize(util::Tr(403, "%s and play"));
}
BENCHMARK(BM_Tr1000000)->Unit(benchmark::kMillisecond);

void BM_EventLatencyWith10000Timers(benchmark::State& state) {
    // Static, because the library may call this function several times and each call would
    // otherwise add another 10,000 timers.
    static std::vector<std::shared_ptr<event::Event>> waiting = [] {
        std::vector<std::shared_ptr<event::Event>> w;
        // The due times are all different and run from 3,600 to 13,599 seconds ahead, so the
        // timers stay queued while the latency is measured.
        for (int i = 0; i < 10000; ++i)
            w.push_back(event::TheThread().Schedule([] {}, std::chrono::hours(1) + std::chrono::seconds(i)));
        return w;
    }();
    for (auto _ : state) {
        std::promise<void> ran;
        // The callback refers to the local promise, so the wait below must stay in the same scope.
        // It also ends the measurement only once the event thread has run the call.
        event::TheThread().Schedule([&] { ran.set_value(); }, event::Duration(0));
        ran.get_future().wait();
    }
}
// This thread sleeps while it waits, so its CPU time would miss most of the latency.
BENCHMARK(BM_EventLatencyWith10000Timers)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
