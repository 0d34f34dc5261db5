// Small functions that the plug-in's panels, menus and video windows share:
// the name of a panel, whether media is a live HLS stream, and a background
// refresh of one track's info. Main thread, except IsLiveHls (any thread).
#pragma once

#include <string>

#include "plugins/video/core/ctx.h"
#include "sdk/metadb/metadb_io.h"

namespace album {

// The string-table text of number in the user's language: 442 "Activity",
// 424 "Analysis Cache", 425 "Search (Integrated)". Empty for a number the
// table lacks.
std::string ElementName(int number);

// True when the media's boolean properties "live" and "hls" are both present
// and true. Otherwise whether its "url" parses and the last segment of the
// URL's path ends in ".m3u8" exactly (case-sensitive); false without a
// parsable "url" or with no context.
bool IsLiveHls(const ctx::Context* context);

// Asks the player's track-info service to read the track's info again in
// the background (load type 0, operation flags 7), owned by parent; nothing
// waits for the end. Nothing without the service or a track.
void RefreshTrackInfo(const metadb_handle_ptr& track, platform::window_handle parent);

} // namespace album
