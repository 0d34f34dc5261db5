/*
 * Builds in-memory tracks and runs queries on them for the tests. A track pairs a handle, made
 * from a path, with a record made from the given fields; matches() and select() compile the text
 * and pass both to the real matcher. None of these helpers sets a query's "now", so tests of LAST
 * windows do that themselves on a query they keep. The time zone is shared by the whole process,
 * so a test that changes it has to put UTC back.
 */
#include "player/titleformat/search/tests/support/query_test_env.h"

#include "sdk/testing/filetime_utc.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/titleformat/search/query_values.h"
#include "sdk/testing/file_info_text.h"

namespace query_test {

namespace {

// Every test program of these starts in UTC.
const bool utc_at_start = [] {
    // Runs during static initialisation, before main starts any test.
    set_time_zone("UTC");
    return true;
}();

// The counter gives each unnamed track a distinct location, so no two of them are the same file.
std::string fresh_path() {
    static std::atomic<int> next{0};
    return "file:///music/query-test/track" + std::to_string(next++) + ".flac";
}

// A negative length leaves the duration unset; zero is still stored.
metadb_info_container::ptr record_of(const fields& meta, double length) {
    file_info_impl info;
    tam_testing::append_meta(info, meta);
    if (length >= 0) info.set_duration(length);
    return metadb_info_record_create(info, tamberlyne_io::t_filestats{});
}

metadb_handle_v4_ptr handle_at(const std::string& path) {
    // The temporary string from fresh_path() lives until this whole statement ends, so its pointer
    // stays valid while the handle is made.
    return metadb_handle_full(
        metadb_handle_create(playable_location(path.empty() ? fresh_path().c_str() : path.c_str(), 0)));
}

} // namespace

track make_track(const fields& meta, const std::string& path, double length) {
    track t;
    t.handle = handle_at(path);
    t.record.info = record_of(meta, length);
    for (const auto& [name, values] : meta)
        t.label += name + "=" + (values.empty() ? "" : values[0]) + " ";
    return t;
}

track make_track_with_browse(const fields& meta, const fields& browse) {
    track t = make_track(meta);
    t.record.infoBrowse = record_of(browse, -1);
    t.label += "(with browse info)";
    return t;
}

track make_bare_track(const std::string& path) {
    track t;
    t.handle = handle_at(path);
    t.label = "(no info)";
    return t;
}

void set_time_zone(const char* tz) {
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again, as not every local time function does so itself.
    tzset();
}

search_tools::query_settings settings(bool asymmetric) {
    search_tools::query_settings s;
    s.asymmetric = asymmetric;
    return s;
}

bool test(const query_matcher& query, const track& t) {
    query_scratch scratch;
    return search_tools::test_track(query, *t.handle, t.record, scratch);
}

bool matches(std::string_view query, const track& t, bool asymmetric) {
    const query_matcher_ptr compiled = search_tools::parse(
        query, search_tools::parse_top_level | search_tools::parse_sort_allowed, settings(asymmetric));
    return test(*compiled, t);
}

std::vector<std::size_t> select(std::string_view query, const std::vector<track>& tracks, bool asymmetric) {
    const query_matcher_ptr compiled = search_tools::parse(
        query, search_tools::parse_top_level | search_tools::parse_sort_allowed, settings(asymmetric));
    std::vector<std::size_t> out;
    // One scratch serves all tracks in turn.
    query_scratch scratch;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (search_tools::test_track(*compiled, *tracks[i].handle, tracks[i].record, scratch))
            out.push_back(i);
    return out;
}

uint64_t filetime_utc(int year, int month, int day, int hour, int minute, int second) {
    return tam_testing::filetime_utc(year, month, day, hour, minute, second);
}

} // namespace query_test
