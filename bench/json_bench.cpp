// JSON: reading a 60 MB library dump (bench/library_dump.h) and writing it
// back with indentation, beside RapidJSON doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <string>

#include "bench/anchor.h"
#include "bench/library_dump.h"
#include "foundation/kv/json.h"

namespace {

// Parsing alone: both trees are freed after the timed part.
void BM_JsonParseLibraryDump(benchmark::State& state) {
    const std::string& text = bench::library_dump_text();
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
    const std::string& text = bench::library_dump_text();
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
