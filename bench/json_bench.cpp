// JSON: reading a 60 MB library dump (bench/library_dump.h) and writing it
// back with indentation, beside RapidJSON doing the same work in the same run.
// Two inputs: the dump as the indenting writer lays it out, and the same
// dump compact (no white space, as a program writes it for another; about a
// third of the bytes, so numbers, decimals and escaped strings weigh more).
// Like with like: both parsers read the same text into a tree, both writers
// lay out the same tree indented by two spaces, the two alternate in one run
// (ratio = ours over RapidJSON's), and before timing the trees are checked to
// hold the same values (each side's tree written back and read by the other
// gives the first tree again).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "bench/anchor.h"
#include "bench/library_dump.h"
#include "foundation/kv/json.h"

namespace {

// The dump without white space, written by RapidJSON's compact writer.
const std::string& compact_dump_text() {
    static const std::string text = [] {
        const std::string& indented = bench::library_dump_text();
        rapidjson::Document doc;
        doc.Parse(indented.c_str(), indented.size());
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        return std::string(buffer.GetString(), buffer.GetSize());
    }();
    return text;
}

// A compact dump heavy in what costs a reader most: per track its gains and
// peaks as decimals of many digits, a length with a fraction, and texts with
// escapes (quotes, a backslash, a tab, new lines, a \u escape and a pair of
// them for one character past the first plane). 100,000 tracks, about 45 MB.
const std::string& decimal_dump_text() {
    static const std::string text = [] {
        std::string out = "[";
        char buffer[640];
        for (int i = 0; i < bench::library_dump_tracks; ++i) {
            const int n = std::snprintf(
                buffer, sizeof buffer,
                "%s{\"path\":\"\\/music\\/Artist %d\\/Album %d\\/%d.flac\",\"length\":%.6f,"
                "\"gain\":{\"track\":%.2f,\"album\":%.2f,\"trackPeak\":%.8f,\"albumPeak\":%.8f},"
                "\"rating\":%.1f,\"bpm\":%d,\"title\":\"Caf\\u00e9 \\\"%d\\\" \\ud83c\\udfb5\","
                "\"comment\":\"Line one\\nLine \\\"two\\\"\\tend \\\\ %d\\r\\n\",\"added\":%.3f}",
                i ? "," : "", i % 500, i % 9000, i % 12 + 1, 180.25 + (i % 1000) / 7.0,
                -12.0 + (i % 2400) / 100.0, -9.0 + (i % 1800) / 100.0, 0.5 + (i % 5000) / 10007.0,
                0.6 + (i % 3000) / 7919.0, (i % 11) / 2.0, 80 + i % 100, i, i, 1.7e9 + i * 86.4);
            out.append(buffer, std::size_t(n));
        }
        out += "]";
        return out;
    }();
    return text;
}

// Both parsers read text to trees of the same values: RapidJSON's tree,
// written out and read by ours, equals ours read from the text.
bool same_trees(benchmark::State& state, const std::string& text) {
    std::size_t position = 0;
    const KV::jsonValue ours = KV::jsonParse(text.c_str(), position);
    rapidjson::Document theirs;
    theirs.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    theirs.Accept(writer);
    position = 0;
    const KV::jsonValue again = KV::jsonParse(buffer.GetString(), position);
    if (theirs.HasParseError() || ours.toText(0) != again.toText(0)) {
        state.SkipWithError("the two parsers read different trees");
        return false;
    }
    return true;
}

// Parsing alone: both trees are freed after the timed part.
void parse(benchmark::State& state, const std::string& text) {
    if (!same_trees(state, text)) return;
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
            theirs.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
            benchmark::DoNotOptimize(theirs.IsArray());
        },
        [&] {
            ours = KV::jsonValue();
            rapidjson::Document().Swap(theirs);
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsonParseLibraryDump(benchmark::State& state) {
    parse(state, bench::library_dump_text());
}
BENCHMARK(BM_JsonParseLibraryDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JsonParseCompactLibraryDump(benchmark::State& state) {
    parse(state, compact_dump_text());
}
BENCHMARK(BM_JsonParseCompactLibraryDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Writing the tree read from text, indented.
void write_indented(benchmark::State& state, const std::string& text) {
    std::size_t position = 0;
    const KV::jsonValue ours = KV::jsonParse(text.c_str(), position);
    rapidjson::Document theirs;
    theirs.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    const auto pretty = [&] {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        theirs.Accept(writer);
        return buffer;
    };
    {
        // The same values written by both: each text read back by ours
        // gives the same tree (the writers may lay out a number apart).
        const rapidjson::StringBuffer buffer = pretty();
        std::size_t at = 0;
        const std::string mine = ours.toText(0);
        if (KV::jsonParse(buffer.GetString(), at).toText(0) != mine) {
            state.SkipWithError("the two writers wrote different values");
            return;
        }
        state.counters["same_bytes"] = mine == std::string_view(buffer.GetString(), buffer.GetSize());
    }
    bench::against_anchor(
        state,
        [&] {
            const std::string out = ours.toText(0);
            benchmark::DoNotOptimize(out.size());
        },
        [&] {
            const rapidjson::StringBuffer buffer = pretty();
            benchmark::DoNotOptimize(buffer.GetSize());
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsonParseCompactDecimalDump(benchmark::State& state) {
    parse(state, decimal_dump_text());
}
BENCHMARK(BM_JsonParseCompactDecimalDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JsonWriteIndented(benchmark::State& state) {
    write_indented(state, bench::library_dump_text());
}
BENCHMARK(BM_JsonWriteIndented)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JsonWriteIndentedFromCompact(benchmark::State& state) {
    write_indented(state, compact_dump_text());
}
BENCHMARK(BM_JsonWriteIndentedFromCompact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

namespace {
void BM_JsonWriteIndentedDecimalDump(benchmark::State& state) {
    write_indented(state, decimal_dump_text());
}
BENCHMARK(BM_JsonWriteIndentedDecimalDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
