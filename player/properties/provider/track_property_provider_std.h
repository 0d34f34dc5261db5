// The program's own track property provider: the Location, General and
// ReplayGain rows of the Properties dialog's details, each summing up every
// selected track. Registered as a single static service; callable from any
// thread, and from several at once for a large selection.
#pragma once

#include "sdk/filesystem/file.h"
#include "sdk/metadb/track_property.h"

#include <cstddef>

namespace MultiProperties {

// Section names of the built-in rows, as the dialog shows them.
inline constexpr const char* section_location = "Location";
inline constexpr const char* section_general = "General";
inline constexpr const char* section_replaygain = "ReplayGain";

// File statistics of the track at an index, for sources that have them. An
// info source that also derives from this gives the Location rows their
// sizes, times and attributes; without it the handles' statistics are used.
using track_property_stats_source = track_property_provider_v3_stats_source;

// How many threads an enumeration uses: 1 unless parallel work is allowed and
// there are more than 100 tracks; then hardwareThreads, at most 6, and 1 when
// it is 0.
std::size_t enumerate_thread_count(std::size_t trackCount, bool parallel, unsigned hardwareThreads);

// Hands every row to callback on the calling thread before it returns.
// Throws exception_aborted when abort is set (no row delivered then in a
// parallel run) and rethrows a task's failure. hardwareThreads is the
// machine's count as the thread library reports it (a parameter for tests).
void enumerate_properties_impl(const metadb_handle_list_t& tracks,
                               track_property_provider_v3_info_source& source,
                               track_property_callback_v2& callback, tamberlyne_io::abort_callback& abort,
                               bool parallel, unsigned hardwareThreads);
void enumerate_properties_impl(const metadb_handle_list_t& tracks,
                               track_property_provider_v3_info_source& source,
                               track_property_callback_v2& callback, tamberlyne_io::abort_callback& abort,
                               bool parallel);

// "4.5 MB (4 718 592 bytes)", or the plain size text for sizes under 1 KB.
std::string size_with_bytes(uint64_t bytes);
// Digits with a space before each group of three from the right.
std::string grouped_digits(uint64_t value);

} // namespace MultiProperties
