// Tracks built in memory for the query tests: a real track handle per path
// with a record made from the given fields, tested through the real track
// fields. Local time is UTC unless a test sets TZ itself.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "player/titleformat/search/query_parser.h"
#include "sdk/metadb/metadb.h"

namespace query_test {

using fields = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct track {
    metadb_handle_v4_ptr handle;
    metadb_v2_rec_t record;
    std::string label; // for failure messages
};

// A track at a path of its own (or the one given), with the metadata fields
// given and, optionally, a browse info; length in seconds when not negative.
track make_track(const fields& meta, const std::string& path = {}, double length = -1);
track make_track_with_browse(const fields& meta, const fields& browse);
// A track without any stored info.
track make_bare_track(const std::string& path = {});

// Sets TZ for this process and applies it.
void set_time_zone(const char* tz);

// Settings with the given matching kind and the default field selection.
search_tools::query_settings settings(bool asymmetric);

// Whether the compiled query selects the track.
bool test(const query_matcher& query, const track& t);
// Compiles text with flags 3 (sort allowed) and tests the track.
bool matches(std::string_view query, const track& t, bool asymmetric = true);
// The positions of the tracks the query selects.
std::vector<std::size_t> select(std::string_view query, const std::vector<track>& tracks,
                                bool asymmetric = true);

// A Windows file time of a UTC calendar time.
uint64_t filetime_utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

} // namespace query_test
