// The older forms of statistics folded into the current index at start-up:
// records of two legacy configuration variables (keyed by a digest of the
// track's location), the file "PlaybackStatistics.dat" in the profile
// folder, and the indexes of the two earlier key mappings.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/playcount/stats_record.h"
#include "sdk/metadb/metadb.h"

namespace playcount {

// Every library track, then every item of every playlist in order. Main
// thread.
std::vector<metadb_handle_ptr> library_and_playlist_tracks();

using location_digest = std::array<uint8_t, 16>;

// MD5 of the path bytes followed by the subsong as little-endian u32.
location_digest digest_of_location(const playable_location& location);

// Combines two records of one digest: the larger count, the earlier first
// played and added times, the later last played time, the mean rating.
t_playback_stats combine_legacy(const t_playback_stats& a, const t_playback_stats& b);

// The records of one variable's data; record_size is 32 or 40. A remainder
// shorter than a record is ignored.
std::vector<std::pair<location_digest, t_playback_stats>>
parse_legacy_records(const uint8_t* data, std::size_t size, std::size_t record_size);

struct legacy_file_entry {
    std::string path;
    uint32_t subsong = 0;
    t_playback_stats stats;
};

// The entries of a "PlaybackStatistics.dat" image. Throws exception_io_data
// for an unknown header and for data that ends early; never allocates more
// than the data can hold.
std::vector<legacy_file_entry> parse_legacy_stats_file(const std::vector<uint8_t>& bytes);

// The three start-up imports. Main thread.
// Records of the variables whose digest matches a library or playlist track
// are added onto its record; the rest stay in the variables.
void import_legacy_config_stats();
// Renames the file to "PlaybackStatistics.dat.imported" before merging, so
// that a file that cannot be removed is never imported twice; nothing in
// quiet mode.
void import_legacy_stats_file();
// Merges the records of the earlier mappings' indexes into the current keys
// and erases an old index only once its records are committed; nothing in
// quiet mode.
void migrate_old_mappings();

// The variables' store, for tests that hand a profile's data in.
void set_legacy_variable_data(std::size_t record_size, const std::vector<uint8_t>& data);
std::vector<uint8_t> legacy_variable_data(std::size_t record_size);

} // namespace playcount
