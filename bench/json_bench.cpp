// JSON: reading a 60 MB library dump (bench/library_dump.h) and writing it
// back with indentation, beside RapidJSON doing the same work in the same run.
// Three inputs: the dump as the indenting writer lays it out; the same dump
// compact (no white space, as a program writes it for another; a little over
// half the bytes, so numbers and strings weigh more); and a compact dump of
// decimals of many digits and escaped strings (decimal_dump_text), where
// number reading and unescaping weigh most.
// Like with like: both parsers read the same text into a tree, both writers
// lay out the same tree indented by two spaces, the two alternate in one run
// (ratio = ours over RapidJSON's). Before timing, the trees are checked to
// hold the same values (RapidJSON's tree written back and read by ours gives
// ours again), and the two indented texts to be the same but for how a number
// is spelt (both spellings read as the same double).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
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

// The members of every object of the tree in the byte order of their keys,
// the order ours keeps them in, so that both writers lay out the same tree.
void sort_members(rapidjson::Value& v) {
    if (v.IsArray()) {
        for (auto& element : v.GetArray())
            sort_members(element);
        return;
    }
    if (!v.IsObject()) return;
    const auto name = [](const rapidjson::Value& key) {
        return std::string_view(key.GetString(), key.GetStringLength());
    };
    auto* const members = &*v.MemberBegin();
    const std::size_t count = v.MemberCount();
    for (std::size_t i = 1; i < count; ++i)
        for (std::size_t j = i; j > 0 && name(members[j].name) < name(members[j - 1].name); --j) {
            members[j].name.Swap(members[j - 1].name);
            members[j].value.Swap(members[j - 1].value);
        }
    for (std::size_t i = 0; i < count; ++i)
        sort_members(members[i].value);
}

// Whether two texts are the same but for the spelling of numbers that read
// as the same double: a number the peer's tree holds as a double is written
// with a fraction ("-9.0" where ours writes "-9"), and its shortest digits may
// end apart from those of std::to_chars (both read back as the same double).
bool same_but_number_spelling(std::string_view a, std::string_view b) {
    const auto is_number_byte = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    std::size_t i = 0, j = 0;
    bool in_string = false;
    while (i < a.size() && j < b.size()) {
        if (!in_string && (a[i] == '-' || (a[i] >= '0' && a[i] <= '9'))) {
            std::size_t i_end = i, j_end = j;
            while (i_end < a.size() && is_number_byte(a[i_end]))
                ++i_end;
            while (j_end < b.size() && is_number_byte(b[j_end]))
                ++j_end;
            double x = 0, y = 0;
            const auto rx = std::from_chars(a.data() + i, a.data() + i_end, x);
            const auto ry = std::from_chars(b.data() + j, b.data() + j_end, y);
            if (rx.ptr != a.data() + i_end || ry.ptr != b.data() + j_end || x != y) return false;
            i = i_end;
            j = j_end;
            continue;
        }
        if (a[i] != b[j]) return false;
        if (in_string && a[i] == '\\') {
            if (i + 1 >= a.size() || j + 1 >= b.size() || a[i + 1] != b[j + 1]) return false;
            i += 2;
            j += 2;
            continue;
        }
        if (a[i] == '"') in_string = !in_string;
        ++i;
        ++j;
    }
    return i == a.size() && j == b.size();
}

// Writing the tree read from text, indented. The peer writes the tree it
// read from the same text, its members put in ours' order beforehand
// (untimed); the two texts must be the same but for the spelling of numbers.
void write_indented(benchmark::State& state, const std::string& text) {
    std::size_t position = 0;
    const KV::jsonValue ours = KV::jsonParse(text.c_str(), position);
    rapidjson::Document theirs;
    theirs.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    sort_members(theirs);
    const auto pretty = [&] {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        theirs.Accept(writer);
        return buffer;
    };
    {
        const rapidjson::StringBuffer buffer = pretty();
        const std::string mine = ours.toText(0);
        const std::string_view peer(buffer.GetString(), buffer.GetSize());
        if (!same_but_number_spelling(mine, peer)) {
            state.SkipWithError("the two writers wrote different texts");
            return;
        }
        state.counters["same_bytes"] = mine == peer;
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

void BM_JsonWriteIndentedDecimalDump(benchmark::State& state) {
    write_indented(state, decimal_dump_text());
}
BENCHMARK(BM_JsonWriteIndentedDecimalDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
