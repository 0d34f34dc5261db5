// A portion of a feed: one page of its results as a feed job fetched it,
// the entries in the order the loader callback received them, and the hint
// list that holds their information until they are placed.
//
// Threads: a portion is filled on the job's worker and handed, once the job
// has ended, to the main thread, which commits its hint list and places
// its entries.
#pragma once

#include <vector>

#include "plugins/video/core/text/url.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_handle.h"

namespace zu::feed {

struct Portion {
    // Where the portion was fetched from.
    util::Url url;
    // The track database's hint list for the entries' information; null
    // where the player has no track database to give it to.
    service_ptr_t<metadb_hint_list> hints;
    metadb_handle_list_t handles;
};

// A new hint list of the track database; null when the player has none or
// the database refuses to make one (logged). Any thread.
service_ptr_t<metadb_hint_list> NewHintList();

// Commits the portions' hint lists in portion order, so that the track
// database holds the entries' information before they appear in a
// playlist. A database that refuses is logged: the entries matter more than
// what their rows show first. Main thread.
void CommitHints(const std::vector<Portion>& portions);

// Whether any portion holds an entry.
bool AnyEntries(const std::vector<Portion>& portions);

} // namespace zu::feed
