// The decisions of the bit-compare command that depend only on the
// selection: when the item shows, which tracks would be compared with
// themselves, whether the selection looks like chapters of whole files, and
// the job's progress and pair durations.
//
// Threads: plain functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sdk/metadb/metadb_handle.h"

namespace bitcompare {

// The item shows for index 0 and an even, non-zero number of tracks.
bool bitcompare_item_shown(uint32_t index, std::size_t trackCount);

// The information message for pairs whose two sides are the same location,
// each named once in the order found, as display writes it; empty when there
// are none. a and b are the two halves of the selection. By default a
// location is its path between double quotes, then " / index: " and the
// subsong when it is not 0.
using location_display_function = std::function<std::string(const playable_location&)>;
std::string self_compare_message(const std::vector<playable_location>& a,
                                 const std::vector<playable_location>& b,
                                 const location_display_function& display = {});

// The whole files (subsong 0) of each half, in order, when the selection looks
// like chapters of multi-chapter files and the user is to be asked whether to
// compare them instead; none otherwise. Chapters of ".cue" sheets and of MP4,
// M4A and Ogg files never ask, nor do pairs with different subsongs.
struct whole_file_lists {
    std::vector<playable_location> a, b;
};
std::optional<whole_file_lists> detect_chapters(const std::vector<playable_location>& selection);

// The progress bar's value (0 to 5000) for a fraction; negative and NaN give 0.
uint32_t bitcompare_progress_value(double fraction);

// A pair's duration: the longer of its tracks, at least 0.
double bitcompare_pair_duration(double lengthA, double lengthB);

} // namespace bitcompare
