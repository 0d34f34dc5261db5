// Where the entries of a feed job go: the destination playlist found by its
// id or by the request's rule (the active playlist, a new one, or one named
// by the user, names compared by Unicode case folding), and the insertion
// of the collected portions into it (replacing the feed entry, wiping,
// in front or at the end).
//
// Threads: main thread (the playlist manager's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/feeds/messages/search_integrated.pb.h"
#include "plugins/video/feeds/portion.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_handle.h"

namespace zu::feed {

// What the completion of a feed job reads of its request.
struct Placement {
    // The destination given by its id; when absent, destination's rule.
    std::optional<int32_t> playlistId;
    pb::Destination destination;
    // Replace mode: the feed entry at position is replaced by the entries.
    bool replace = false;
    std::size_t position = 0;
    metadb_handle_ptr replaced;
    // Held by the playing input while it still wants the first entry played.
    std::weak_ptr<int32_t> playToken;
};

// Equal under Unicode simple case folding (not the user's locale); ASCII
// alone when the Unicode library cannot be opened.
bool SamePlaylistName(const std::string& a, const std::string& b);

// Finds or makes the destination playlist and inserts the portions' handles,
// selected. name names a specific playlist (mode 2); title names a new
// playlist ("New Playlist", "New Playlist (2)", ... when empty). Sets mode
// to 1 when it made a playlist. The destination's index, or none when no
// playlist carries the id or none could be made (nothing inserted).
std::optional<std::size_t> PlaceEntries(Placement& request, const std::string& name, const std::string& title,
                                        const std::vector<Portion>& portions);

} // namespace zu::feed
