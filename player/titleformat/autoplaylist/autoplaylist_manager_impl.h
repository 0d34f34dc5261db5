// The autoplaylist manager's own entry points for the instances and the
// tests: storing a binding, the start-up settle state, the library's
// activity. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/metadb/autoplaylist.h"

namespace autoplaylist {

// Writes the binding into the playlist's property under autoplaylist_key.
void store_binding(std::size_t playlist, autoplaylist_client& client, uint32_t flags);

// Whether the start-up restore has settled: three idle library ticks in a
// row after the first restore. Stays true once set.
bool autoplaylists_settled();

// Whether the library is starting folders, indexing or reading tags; false
// when the program has no library.
bool library_is_busy();

// Seconds between the settle timer's ticks.
inline constexpr double settle_tick_seconds = 1.0;

// Forgets the settle state and its timer, for tests that start over.
void settle_reset_for_tests();

} // namespace autoplaylist
