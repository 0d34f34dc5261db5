// Evaluations per second of typical playlist-column scripts over 100,000
// in-memory tracks, and the two column scripts beside hand-written functions
// that build the same text from the same fields asked of the same hook, so
// that both sides pay the same field lookups and differ only in what the
// script engine adds; every output is checked equal before timing, and the
// two sides alternate in one run (ratio = script over hand-written).
// Then the artist and title column as a list formats it: 100,000 handles of
// the track database with their records cached (as read from the store), the
// script compiled once and run through each handle, beside hand-written
// appends of the two tags read straight from the same cached records; that is
// all a list could do with no script at all, so the ratio is what the whole
// formatting path costs over the least work that makes the same text.
#include "foundation/zcl/stringLite.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_blob.h"
#include "player/metadb/metadb_info_record.h"
#include "player/titleformat/titleformat_compiler_impl.h"

#include <benchmark/benchmark.h>

#include "bench/anchor.h"
#include "bench/bench_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct record {
    std::string artist, album, title, tracknumber, date, path;
};

const std::vector<record>& records() {
    static const std::vector<record> all = [] {
        std::vector<record> r;
        r.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            const std::string n = std::to_string(i);
            r.push_back({i % 7 == 0 ? "" : "The Artist " + std::to_string(i % 500),
                         "Album " + std::to_string(i % 9000), "Title number " + n, std::to_string(i % 20 + 1),
                         "19" + std::to_string(70 + i % 30) + "-05-01",
                         "/music/a" + std::to_string(i % 500) + "/b/" + n + ".flac"});
        }
        return r;
    }();
    return all;
}

// Answers the fields of one record; set before each run.
class record_hook final : public titleformat_hook {
public:
    const record* current = nullptr;

    bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                       bool& found) override {
        const std::string* value = lookup(std::string_view(name, length));
        if (!value) return false;
        out->write(titleformat_inputtypes::meta, value->data(), value->size());
        found = !value->empty();
        return true;
    }
    bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                          bool&) override {
        return false;
    }

private:
    const std::string* lookup(std::string_view name) const {
        if (name == "artist") return &current->artist;
        if (name == "album") return &current->album;
        if (name == "title") return &current->title;
        if (name == "tracknumber") return &current->tracknumber;
        if (name == "date") return &current->date;
        if (name == "path") return &current->path;
        return nullptr;
    }
};

void run_script(benchmark::State& state, const char* script) {
    auto object = titleformat_compile(script);
    const auto& all = records();
    record_hook hook;
    zcl::stringLite out;
    std::size_t i = 0;
    for (auto _ : state) {
        hook.current = &all[i];
        object->run(&hook, out, nullptr);
        benchmark::DoNotOptimize(out.c_str());
        if (++i == all.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_TitleformatArtistTitleColumn(benchmark::State& state) {
    run_script(state, "[%artist% - ]%title%");
}
BENCHMARK(BM_TitleformatArtistTitleColumn);

const char album_column[] = "$if2(%artist%,Unknown) - [%album% ]'['$year(%date%)']' $num(%tracknumber%,2). "
                            "$swapprefix(%title%) $directory(%path%)";

void BM_TitleformatAlbumColumn(benchmark::State& state) {
    run_script(state, album_column);
}
BENCHMARK(BM_TitleformatAlbumColumn);

// Collects what a hook writes for one field.
class field_text final : public titleformat_text_out {
public:
    std::string text;
    void write(const GUID&, const char* data, std::size_t length) override {
        text.append(data, ::strnlen(data, length));
    }
};

// The album column by hand: the text the script builds, from the same fields
// asked of the same hook.
void album_column_by_hand(titleformat_hook& hook, std::string& out) {
    field_text artist, album, date, tracknumber, title, path;
    bool found = false;
    const auto get = [&](const char* name, field_text& into) {
        found = false;
        hook.process_field(&into, name, std::strlen(name), found);
        return found;
    };
    out.clear();
    const bool has_artist = get("artist", artist);
    out += has_artist ? std::string_view(artist.text) : std::string_view("Unknown");
    out += " - ";
    if (get("album", album)) {
        out += album.text;
        out += ' ';
    }
    get("date", date);
    out += '[';
    out.append(date.text, 0, 4);
    out += "] ";
    get("tracknumber", tracknumber);
    if (tracknumber.text.size() < 2) out.append(2 - tracknumber.text.size(), '0');
    out += tracknumber.text;
    out += ". ";
    get("title", title);
    const std::string_view t(title.text);
    bool swapped = false;
    for (std::string_view prefix : {std::string_view("A "), std::string_view("The ")}) {
        if (t.size() > prefix.size() && t.substr(0, prefix.size()) == prefix) {
            out += t.substr(prefix.size());
            out += ", ";
            out += prefix.substr(0, prefix.size() - 1);
            swapped = true;
            break;
        }
    }
    if (!swapped) out += t;
    out += ' ';
    get("path", path);
    const std::size_t file = path.text.rfind('/');
    const std::size_t folder = path.text.rfind('/', file - 1);
    out.append(path.text, folder + 1, file - folder - 1);
}

// "[%artist% - ]%title%" by hand, from the same hook.
void artist_title_by_hand(titleformat_hook& hook, field_text& artist, field_text& title, std::string& out) {
    bool found = false;
    out.clear();
    artist.text.clear();
    if (hook.process_field(&artist, "artist", 6, found) && found) {
        out += artist.text;
        out += " - ";
    }
    title.text.clear();
    hook.process_field(&title, "title", 5, found);
    out += title.text;
}

// The script over every record once, beside the hand-written function
// (called with the hook and the string to fill), after checking that both
// give the same text for every record.
template <class ByHand>
void beside_hand_written(benchmark::State& state, const char* script, ByHand by_hand) {
    auto object = titleformat_compile(script);
    const auto& all = records();
    record_hook hook;
    zcl::stringLite out;
    std::string text;
    for (const record& r : all) {
        hook.current = &r;
        object->run(&hook, out, nullptr);
        by_hand(hook, text);
        if (!bench::same_text(state, text, out.c_str())) return;
    }
    bench::against_anchor(
        state,
        [&] {
            for (const record& r : all) {
                hook.current = &r;
                object->run(&hook, out, nullptr);
                benchmark::DoNotOptimize(out.c_str());
            }
        },
        [&] {
            for (const record& r : all) {
                hook.current = &r;
                by_hand(hook, text);
                benchmark::DoNotOptimize(text.data());
            }
        });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}

void BM_TitleformatArtistTitleBesideHandWritten(benchmark::State& state) {
    field_text artist, title;
    beside_hand_written(state, "[%artist% - ]%title%", [&](titleformat_hook& hook, std::string& out) {
        artist_title_by_hand(hook, artist, title, out);
    });
}
BENCHMARK(BM_TitleformatArtistTitleBesideHandWritten)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TitleformatAlbumColumnBesideHandWritten(benchmark::State& state) {
    beside_hand_written(state, album_column, album_column_by_hand);
}
BENCHMARK(BM_TitleformatAlbumColumnBesideHandWritten)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100,000 handles whose records are cached, each a stored record (the form
// the store reads) with the tags of a library's track; every seventh has no
// artist, so that the optional section is cut back there.
const metadb_handle_list_t& cached_tracks() {
    static const metadb_handle_list_t handles = [] {
        bench::install_core();
        metadb_impl::instance();
        metadb_handle_list_t list;
        std::vector<uint8_t> blob;
        for (int i = 0; i < 100000; ++i) {
            const std::string n = std::to_string(i);
            file_info_impl info;
            if (i % 7 != 0) info.append_meta_field("artist", ("The Artist " + std::to_string(i % 500)).c_str());
            info.append_meta_field("album", ("Album " + std::to_string(i % 9000)).c_str());
            info.append_meta_field("date", ("19" + std::to_string(70 + i % 30)).c_str());
            info.append_meta_field("genre", "Rock");
            info.append_meta_field("title", ("Title number " + n).c_str());
            info.append_meta_field("tracknumber", std::to_string(i % 20 + 1).c_str());
            info.set_duration(180 + i % 120);
            info.replace_info_field("codec", "FLAC");
            info.replace_info_field("samplerate", "44100");
            blob.clear();
            metadb_info_blob_write(info, blob);
            service_ptr_t<metadb_info_record_stored> record(new service_impl_t<metadb_info_record_stored>());
            record->load_blob(blob.data(), blob.size());
            const metadb_handle_ptr handle =
                metadb_handle_create(playable_location(("file:///music/" + n + ".flac").c_str(), 0));
            metadb_handle_impl::from(handle).store_record(
                {metadb_info_container::ptr(record.get_ptr()), nullptr, nullptr});
            list.add_item(handle);
        }
        return list;
    }();
    return handles;
}

void BM_TitleformatArtistTitleOverCachedTracksBesideHandWritten(benchmark::State& state) {
    const metadb_handle_list_t& handles = cached_tracks();
    auto script = titleformat_compile("[%artist% - ]%title%");
    zcl::stringLite out;
    std::string text;
    const auto by_hand = [&](const metadb_handle_ptr& handle) {
        text.clear();
        const metadb_v2_rec_t record = metadb_handle_impl::from(handle).cached_record();
        const file_info& info = record.info->info();
        if (const std::size_t artist = info.find_meta_field("artist"); artist != field_not_found) {
            text += info.meta_value_at(artist, 0);
            text += " - ";
        }
        if (const std::size_t title = info.find_meta_field("title"); title != field_not_found)
            text += info.meta_value_at(title, 0);
    };
    for (std::size_t i = 0; i < handles.get_count(); ++i) {
        handles[i]->format_title(nullptr, out, script.get_ptr(), nullptr);
        by_hand(handles[i]);
        if (!bench::same_text(state, text, out.c_str())) return;
    }
    bench::against_anchor(
        state,
        [&] {
            for (std::size_t i = 0; i < handles.get_count(); ++i) {
                handles[i]->format_title(nullptr, out, script.get_ptr(), nullptr);
                benchmark::DoNotOptimize(out.c_str());
            }
        },
        [&] {
            for (std::size_t i = 0; i < handles.get_count(); ++i) {
                by_hand(handles[i]);
                benchmark::DoNotOptimize(text.data());
            }
        });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * handles.get_count()));
}
BENCHMARK(BM_TitleformatArtistTitleOverCachedTracksBesideHandWritten)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Compiling plain text of growing size: the time per byte stays flat.
void BM_TitleformatCompilePlainText(benchmark::State& state) {
    std::string script;
    script.reserve(static_cast<std::size_t>(state.range(0)));
    while (script.size() < static_cast<std::size_t>(state.range(0)))
        script += "plain words of a long script, ";
    for (auto _ : state) {
        auto object = titleformat_compile(script.c_str());
        benchmark::DoNotOptimize(object.get_ptr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TitleformatCompilePlainText)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Complexity(benchmark::oN);

// Nesting at the deepest level a script may have, then far beyond it (cut
// off at once): neither grows faster than the text.
void BM_TitleformatCompileDeepNesting(benchmark::State& state) {
    const auto levels = static_cast<std::size_t>(state.range(0));
    std::string script;
    for (std::size_t i = 0; i < levels; ++i)
        script += "$if2(,";
    script += "%title%";
    script.append(levels, ')');
    for (auto _ : state) {
        auto object = titleformat_compile(script.c_str());
        benchmark::DoNotOptimize(object.get_ptr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}
BENCHMARK(BM_TitleformatCompileDeepNesting)->Arg(256)->Arg(10000)->Arg(100000);

void BM_TitleformatCompile(benchmark::State& state) {
    for (auto _ : state) {
        auto object =
            titleformat_compile("[%artist% - ]$if2(%album%,$upper(none)) $num(%tracknumber%,2) %title%");
        benchmark::DoNotOptimize(object.get_ptr());
    }
}
BENCHMARK(BM_TitleformatCompile);

} // namespace
