// Each stored playlist's SQLite database of properties and markers,
// "playlist-<ID>-props.sqlite": the two tables, the changes the store queues
// for it, and its reading. A connection lives for one load or one batch on
// the thread that runs it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/core/config/sqlite.h"
#include "player/playlists/store/playlist_properties.h"

namespace playlist_loadsave {

// One queued change, applied later to an open database. Owns copies of its
// arguments. Throws the SQLite wrapper's errors.
using operation = std::function<void(CSQLite&)>;

// Opens the database at path, creating the file and both tables when
// missing. With check set, a file that fails SQLite's quick check is first
// set aside as "<path>.bad" and a fresh one made. Throws the wrapper's
// errors. Any thread.
std::unique_ptr<CSQLite> open_database(const std::string& path, bool check);

// A marker set to value; all bits set removes it.
operation marker_change(std::string key, uint64_t value);
operation store_property(const GUID& key, std::vector<uint8_t> data);
operation remove_property(const GUID& key);
// The whole set replaced by the map.
operation replace_properties(playlist_property_map properties);

struct stored_properties {
    playlist_property_map properties;
    playlist_marker_map markers;
};

// The database's properties and markers, read with the corruption check.
// Rows whose key is no GUID text are passed over. Never raises: a failure
// gives what was read before it. Any thread.
stored_properties read_properties(const std::string& path);

} // namespace playlist_loadsave
