// JSON: reading a 60 MB library dump and writing it back with indentation,
// beside RapidJSON doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <string>

#include "bench/anchor.h"
#include "foundation/kv/json.h"

namespace {

// An array of track objects, about 60 MB of text as the writer lays it out.
const std::string& dump() {
    static const std::string text = [] {
        KV::jsonValue::array_t tracks;
        for (int i = 0; i < 160000; ++i) {
            KV::jsonValue::object_t t;
            t["path"] = KV::jsonValue("/music/Artist " + std::to_string(i % 500) + "/Album " +
                                      std::to_string(i % 9000) + "/" + std::to_string(i) + " - Title.flac");
            t["artist"] = KV::jsonValue("The Artist " + std::to_string(i % 500));
            t["album"] = KV::jsonValue("Album number " + std::to_string(i % 9000));
            t["title"] = KV::jsonValue("Title \"" + std::to_string(i) + "\" \xC3\xA9t\xC3\xA9");
            t["tracknumber"] = KV::jsonValue(i % 20 + 1);
            t["date"] = KV::jsonValue(1960 + i % 60);
            t["length"] = KV::jsonValue(180.25 + (i % 1000) / 7.0);
            t["bitrate"] = KV::jsonValue(900 + i % 300);
            t["replaygain"] = KV::jsonValue(-7.5 + (i % 100) / 13.0);
            t["favourite"] = KV::jsonValue(i % 3 == 0);
            tracks.emplace_back(std::move(t));
        }
        return KV::jsonValue(std::move(tracks)).toText(0);
    }();
    return text;
}

// Parsing alone: both trees are freed after the timed part.
void BM_JsonParseLibraryDump(benchmark::State& state) {
    const std::string& text = dump();
    KV::jsonValue ours;
    rapidjson::Document theirs;
    bench::against_anchor(
        state,
        [&] {
            std::size_t position = 0;
            ours = KV::jsonParse(text.c_str(), position);
            benchmark::DoNotOptimize(ours.type());
        },
        [&] {
            theirs.Parse(text.c_str(), text.size());
            benchmark::DoNotOptimize(theirs.IsArray());
        },
        [&] {
            ours = KV::jsonValue();
            rapidjson::Document().Swap(theirs);
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseLibraryDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JsonWriteIndented(benchmark::State& state) {
    const std::string& text = dump();
    std::size_t position = 0;
    const KV::jsonValue ours = KV::jsonParse(text.c_str(), position);
    rapidjson::Document theirs;
    theirs.Parse(text.c_str(), text.size());
    bench::against_anchor(
        state,
        [&] {
            const std::string out = ours.toText(0);
            benchmark::DoNotOptimize(out.size());
        },
        [&] {
            rapidjson::StringBuffer buffer;
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
            writer.SetIndent(' ', 2);
            theirs.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetSize());
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonWriteIndented)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
